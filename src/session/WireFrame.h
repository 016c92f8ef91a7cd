// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where frames meet the adapter: its wire record made a frame and back. The
// only place that knows what the record's IDType and RTR codes mean.

#include "adapter/Records.h"
#include "frame/Frame.h"

#include <cstring>

// A received (or echoed) record as a frame; the adapter has one bus.
inline TFrame FromWire(const TCanMessage &msg, TDirection direction = TDirection::Rx, int64_t timeUs = 0) {
  TFrame f;
  f.ID = msg.ID;
  f.Flags = KindFlags(msg.IDType != 0, msg.RTR != 0);
  f.DLC = msg.DLC;
  f.Direction = direction;
  f.TimeUs = timeUs;
  std::memcpy(f.Data, msg.Data, sizeof msg.Data);
  return f;
}

// A frame as the adapter takes it, its identifier masked to its kind's
// width. Only a classic frame (IsClassic) has a record.
inline TCanMessage ToWire(const TFrame &f) {
  TCanMessage m{};
  m.IDType = IsExtended(f) ? 4 : 0;
  m.RTR = IsRemote(f) ? 2 : 0;
  m.DLC = f.DLC;
  m.ID = MaskedId(f);
  std::memcpy(m.Data, f.Data, sizeof m.Data);
  return m;
}
