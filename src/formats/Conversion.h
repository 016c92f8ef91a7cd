// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log's frames from one format into another, with the identifier filter
// and bounds in time: what molvar-convert does, apart from its command
// line.

#include "LogFormat.h"

#include "frame/IdFilter.h"

#include <QString>

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

class QIODevice;
class TInputFile;

// A bound in time: wall-clock microseconds since the epoch, or microseconds
// since the trace's start.
struct TTimeBound {
  int64_t Us = 0;
  bool Wall = false;
};
// "12.5" (seconds since the trace's start) or "2024-01-31T12:00:00.250"
// (the local time); false on anything else.
bool ParseTimeBound(std::string_view text, TTimeBound &bound);

// The buses a conversion keeps, each with the number it is written as: "2",
// "1,3", "2=1,3=2" (bus 2 written as bus 1, ...). Buses not named are left
// out.
struct TChannelMap {
  std::array<uint8_t, MaxChannel + 1> To{}; // 0: left out
};
// False, with why, on anything else.
bool ParseChannelMap(std::string_view text, TChannelMap &map, std::string &why);

struct TConversion {
  std::optional<TIdFilter> Ids;
  std::optional<TChannelMap> Channels;
  std::optional<TTimeBound> From, To; // From inclusive, To exclusive
  // A condition of the caller's (over signals, say), on the frame as read:
  // its bus before renumbering.
  std::function<bool(const TLogRecord &)> Where;
};
// Whether the conversion keeps the frame; the frame renumbered to its bus
// as written (its interface's name dropped, where that changes); both.
bool KeepsRecord(const TConversion &conversion, const TLogRecord &record);
void RenumberRecord(const TConversion &conversion, TLogRecord &record);
bool TakeRecord(const TConversion &conversion, TLogRecord &record);
struct TConversionCounts {
  uint64_t Read = 0;
  uint64_t Written = 0;
  uint64_t LeftOut = 0; // by the filter or the bounds
};

// Reads every frame, writes those that pass to out; the written file's
// stamps count from the trace's start the reader gives. False, with the
// reason, when out refused bytes or the reader could not go on.
// Converts what the reader gives into out. With the input it reads from,
// what was made so far goes out whenever the input pauses (a live pipe).
bool Convert(TLogReader &reader, TLogWriter &writer, QIODevice &out, const TConversion &conversion,
             TConversionCounts &counts, QString &error, TInputFile *in = nullptr);
