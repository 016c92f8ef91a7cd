// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameDetail.h"

#include "frame/Numbers.h"

#include <algorithm>

TFrameDetail DescribeFrame(const TDbMessage *message, const uint8_t *data, int length, const uint8_t *previous,
                           int previousLength) {
  TFrameDetail d;
  d.Bytes.assign(data, data + length);
  d.BitRow.assign(static_cast<size_t>(length) * 8, -1);
  d.BitChanged.assign(static_cast<size_t>(length) * 8, false);
  d.HasPrevious = previous != nullptr;
  if (previous)
    for (int p = 0; p < length * 8; ++p) {
      const int now = data[p / 8] >> (p % 8) & 1;
      // A byte the frame before did not have changed from nothing.
      const int then = p / 8 < previousLength ? previous[p / 8] >> (p % 8) & 1 : -1;
      d.BitChanged[static_cast<size_t>(p)] = now != then;
    }
  if (!message)
    return d;
  for (const TSignalValue &v : DecodeFrame(*message, data, length)) {
    const TSignal &s = *v.Signal;
    TFrameDetail::TSignalRow row;
    row.Index = static_cast<int>(&s - message->Signals.data());
    row.Name = s.Name;
    row.Raw = v.Raw;
    row.Value = FormatDouble(v.Value) + (s.Unit.empty() ? "" : " " + s.Unit);
    if (const std::string *name = ValueText(s, v.Raw))
      row.Meaning = *name;
    if (s.IsMultiplexer)
      row.Page = "multiplexer";
    else if (s.Switch >= 0) {
      uint64_t page = 0;
      RawBits(message->Signals[static_cast<size_t>(s.Switch)], data, length, page);
      row.Page = "page " + std::to_string(page);
    }
    for (int p : SignalBitPositions(s, length))
      d.BitRow[static_cast<size_t>(p)] = static_cast<int>(d.Signals.size());
    d.Signals.push_back(std::move(row));
  }
  return d;
}
