// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log reader on any bytes: it ends, every frame it gives is one a frame can
// be (a length code of 0 to 15, known flags, an identifier within its kind,
// a bus from 1), and reading again from the start gives the same frames.

#include "frame/Frame.h"
#include "formats/LogFormat.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

inline void CheckLog(std::unique_ptr<TLogReader> (*make)(QIODevice &), const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  const std::unique_ptr<TLogReader> reader = make(in);
  std::vector<TFrame> first;
  TLogRecord r;
  for (int pass = 0; pass < 2; ++pass) {
    size_t count = 0;
    while (reader->Next(r)) {
      const TFrame &m = r.Frame;
      constexpr uint8_t known = frameflag::Extended | frameflag::Remote | frameflag::Error | frameflag::Fd |
                                frameflag::BitRateSwitch | frameflag::ErrorStateIndicator | frameflag::ErrorClass;
      if (m.DLC > 15 || (m.Flags & ~known) != 0 || (!IsErrorFrame(m) && m.ID != MaskedId(m)) || r.Frame.Channel < 1)
        abort();
      if (pass == 0)
        first.push_back(m);
      else if (count >= first.size() || std::memcmp(&first[count], &m, sizeof m) != 0)
        abort();
      ++count;
    }
    if (pass == 1 && count != first.size())
      abort();
    if (!reader->Rewind())
      break;
  }
}
