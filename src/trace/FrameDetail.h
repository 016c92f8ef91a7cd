// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The selected frame in detail: its message's signals as the frame carries
// them (raw and physical values, units, value names, the multiplexer's
// page), and its bits, each with the signal it belongs to and whether it
// changed since the identifier's frame before. No window code: the detail
// panes of both windows show what this says.

#include "database/Database.h"

#include <cstdint>
#include <string>
#include <vector>

struct TFrameDetail {
  struct TSignalRow {
    int Index;         // in the message's signals
    std::string Name;
    uint64_t Raw;
    std::string Value; // physical, with its unit
    std::string Meaning; // the value table's name, or empty
    std::string Page;    // "page 2" of its multiplexer, "multiplexer", or empty
  };
  std::vector<TSignalRow> Signals;
  std::vector<uint8_t> Bytes; // the payload
  // Per bit of the payload (byte p / 8, bit p % 8): the row of the signal
  // that holds it (-1: none), whether it changed since the frame before.
  std::vector<int> BitRow;
  std::vector<bool> BitChanged;
  bool HasPrevious = false;
  // Per bit: the share of the identifier's frames it changed in (empty
  // where not counted).
  std::vector<double> ChangeRate;
};

// message may be null (then no signals); previous null where there is no
// frame before of that identifier.
TFrameDetail DescribeFrame(const TDbMessage *message, const uint8_t *data, int length, const uint8_t *previous,
                           int previousLength);
