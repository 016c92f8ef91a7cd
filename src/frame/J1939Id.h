// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a 29-bit identifier says under SAE J1939: priority, parameter group
// number, source and destination.

#include <cstdint>

constexpr uint8_t J1939Global = 0xFF;

struct TJ1939Id {
  uint8_t Priority = 0;
  uint32_t Pgn = 0;
  uint8_t Source = 0;
  uint8_t Destination = J1939Global; // the global address for PDU2 groups
};

TJ1939Id SplitJ1939Id(uint32_t id);

// A 29-bit frame's parameter group and source as one number (the group
// shifted past the source's byte): what an overview counts a group by,
// whatever the frame's priority and destination.
inline uint32_t J1939GroupSource(uint32_t id) {
  const TJ1939Id j = SplitJ1939Id(id);
  return j.Pgn << 8 | j.Source;
}
