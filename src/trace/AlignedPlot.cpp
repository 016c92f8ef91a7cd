// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlignedPlot.h"

#include "database/BusDatabases.h"
#include "database/SymText.h"

#include <limits>

using symtext::Trim;

bool FindPlotSignals(std::string_view names, const TBusDatabases &dbs, std::vector<TPlotSignal> &found,
                     std::string &why) {
  found.clear();
  while (!names.empty()) {
    const size_t comma = names.find(',');
    const std::string_view name = Trim(names.substr(0, comma));
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    if (name.empty())
      continue;
    const size_t dot = name.rfind('.');
    const std::string_view message = dot == std::string_view::npos ? std::string_view{} : name.substr(0, dot);
    const std::string_view signal = dot == std::string_view::npos ? name : name.substr(dot + 1);
    const size_t before = found.size();
    for (const TDatabase *db : dbs.All())
      for (const TDbMessage &m : db->Messages)
        if (message.empty() || m.Name == message)
          if (const int s = m.SignalIndex(signal); s >= 0)
            found.push_back({m, static_cast<size_t>(s), db->J1939, static_cast<uint8_t>(dbs.BusOf(db))});
    if (found.size() == before) {
      why = "no database has a signal \"" + std::string(name) + "\"";
      return false;
    }
  }
  if (found.empty())
    why = "no signal named";
  return !found.empty();
}

TAlignedTrace::TAlignedTrace(const std::vector<TPlotSignal> &plotted, TCondition *event)
    : FValues(std::numeric_limits<size_t>::max()), FEvent(event) {
  for (const TPlotSignal &s : plotted)
    FValues.Add(s.Message, s.Signal, s.Message.Id, s.ByGroup, s.Channel);
  if (FEvent)
    FEvent->Reset();
}

void TAlignedTrace::Add(const TLogLine &line, const uint8_t *payload) {
  if (!payload)
    payload = line.Data;
  if (!FFound && (FEvent ? FEvent->Turns(TFrameRef::Of(line, payload)) : true)) {
    FFound = true;
    FEventUs = line.TimeUs;
  }
  for (size_t c = 0; c < FValues.Curves().size(); ++c)
    FValues.TakeFor(static_cast<int>(c), line, line.TimeUs, payload);
}

void TAlignedTrace::MoveInto(TPlotData &plot, const std::string &tag) {
  if (!FFound)
    return;
  for (TCurve &curve : FValues.Release()) {
    curve.Tag = tag;
    curve.Points.Shift(-FEventUs);
    plot.Adopt(std::move(curve));
  }
}
