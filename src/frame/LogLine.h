// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame as a trace keeps it: the frame's fields with the first eight bytes
// of its payload in place. Compact, because a trace holds millions of them;
// a trace that holds longer FD payloads keeps them beside its lines.

#include "frame/Frame.h"

#include <cstdint>
#include <cstring>

struct TLogLine {
  // Whether a frame's payload fits in place: a trace keeps longer FD
  // payloads beside its lines, or does not take the frame.
  static bool Holds(const TFrame &f) { return PayloadLength(f) <= MaxDataLength; }

  uint32_t ID;
  uint8_t Flags;
  uint8_t DLC;
  uint8_t Channel;
  TDirection Direction;
  uint8_t Data[MaxDataLength];
  int64_t TimeUs;

  static TLogLine From(const TFrame &f) {
    TLogLine l;
    l.ID = f.ID;
    l.Flags = f.Flags;
    l.DLC = f.DLC;
    l.Channel = f.Channel;
    l.Direction = f.Direction;
    std::memcpy(l.Data, f.Data, sizeof l.Data);
    l.TimeUs = f.TimeUs;
    return l;
  }
  // The frame as it went one way at a time.
  static TLogLine From(TDirection direction, TFrame f, int64_t timeUs = 0) {
    f.Direction = direction;
    f.TimeUs = timeUs;
    return From(f);
  }
  TFrame Frame() const {
    TFrame f;
    f.ID = ID;
    f.Flags = Flags;
    f.DLC = DLC;
    f.Channel = Channel;
    f.Direction = Direction;
    f.TimeUs = TimeUs;
    std::memcpy(f.Data, Data, sizeof Data);
    return f;
  }
};
static_assert(sizeof(TLogLine) == 24);
