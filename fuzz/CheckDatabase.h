// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every database reader keeps for any input: every signal fits the 64
// bits a value holds, decoding any frame by what it read stays inside the
// frame and round-trips, every error names a line, and written as a DBC
// that reads back without a fault, it decodes the frame alike.

#include "database/Database.h"
#include "database/DbcReader.h"
#include "database/DbcWriter.h"

#include <cstdint>
#include <cstdlib>

inline void CheckDatabase(const TDatabase &db) {
  const uint8_t frame[8] = {0xA5, 0x5A, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78};
  for (const TDbMessage &m : db.Messages) {
    for (const TSignal &s : m.Signals) {
      if (s.Length < 1 || s.Length > 64 || s.StartBit < 0 || s.StartBit > 511)
        abort();
      if (s.Switch >= static_cast<int>(m.Signals.size()))
        abort();
      uint8_t copy[8] = {};
      uint64_t raw = 0;
      if (RawBits(s, frame, 8, raw)) {
        PutRawBits(s, raw, copy);
        uint64_t again = 0;
        if (!RawBits(s, copy, 8, again) || again != raw)
          abort();
      }
      (void)RawFromPhysical(s, Physical(s, raw));
      (void)ValueText(s, raw);
    }
    (void)DecodedLines(db, m.Id, m.Extended, frame, 8);
    if (db.Find(m.Id, m.Extended) == nullptr)
      abort();
  }
  if (db.Errors.size() > TDatabase::KeptErrors || db.Errors.size() > db.ErrorCount)
    abort();
  for (const TDbError &e : db.Errors)
    if (e.Line < 1)
      abort();
  std::vector<std::string> said;
  const TDatabase again = ReadDbc(WriteDbc(db, said));
  if (!said.empty() || again.ErrorCount > 0 || db.ErrorCount > 0)
    return;
  if (again.Messages.size() != db.Messages.size())
    abort();
  for (const TDbMessage &m : db.Messages)
    if (DecodedLines(again, m.Id, m.Extended, frame, 8) != DecodedLines(db, m.Id, m.Extended, frame, 8))
      abort();
}
