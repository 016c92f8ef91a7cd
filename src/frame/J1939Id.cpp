// SPDX-License-Identifier: GPL-3.0-or-later
#include "J1939Id.h"

TJ1939Id SplitJ1939Id(uint32_t id) {
  TJ1939Id j;
  j.Priority = static_cast<uint8_t>(id >> 26 & 7);
  j.Source = static_cast<uint8_t>(id);
  const uint32_t pf = id >> 16 & 0xFF, ps = id >> 8 & 0xFF, page = id >> 24 & 3;
  // PDU1 (PF below 240) names a destination in PS; PDU2 extends the group.
  if (pf < 240) {
    j.Pgn = page << 16 | pf << 8;
    j.Destination = static_cast<uint8_t>(ps);
  } else {
    j.Pgn = page << 16 | pf << 8 | ps;
  }
  return j;
}
