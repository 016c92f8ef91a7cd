// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two traces' signals on one time axis: each trace's values at their times
// less the time of an event in that trace (a condition first turning true,
// or the trace's first frame), so that "the door opened" is zero in both.

#include "analysis/Condition.h"

#include "PlotData.h"
#include "database/Database.h"
#include "frame/LogLine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TBusDatabases;

struct TPlotSignal {
  TDbMessage Message; // a copy: the curves keep it
  size_t Signal = 0;
  bool ByGroup = false; // J1939: by parameter group and source
  uint8_t Channel = 0;  // the bus of the database that has it; 0: every bus
};

// The signals named in a list ("EngineSpeed, Body.DoorOpen": by name, or
// as Message.Signal), each in every message that has it. False with the
// name none has.
bool FindPlotSignals(std::string_view names, const TBusDatabases &dbs, std::vector<TPlotSignal> &found,
                     std::string &why);

class TAlignedTrace {
public:
  // The event's condition must outlive this; null: the trace's first frame.
  TAlignedTrace(const std::vector<TPlotSignal> &plotted, TCondition *event);
  // The trace's frames in time order; payload where the trace keeps it apart.
  void Add(const TLogLine &line, const uint8_t *payload = nullptr);
  bool EventFound() const { return FFound; }
  // The event's time on the trace's clock.
  int64_t EventUs() const { return FEventUs; }
  // A curve per signal into the plot, tagged, its values at their times
  // less the event's; none when the event never came. The values move.
  void MoveInto(TPlotData &plot, const std::string &tag);

private:
  TPlotData FValues;
  TCondition *FEvent;
  bool FFound = false;
  int64_t FEventUs = 0;
};
