// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's plot: signals ticked in the overview, their values from
// what the log holds and every frame after, and the plot window shown.

#include "UnitMain.h"

#include "widgets/DatabaseLoader.h"
#include "LogPane.h"
#include "plot/UnitPlot.h"
#include "database/Database.h"
#include "trace/PlotData.h"

void TFormMain::PlotTicked(quint32 id, bool extended, int signal, bool plotted) {
  const TDbMessage *m = Database() ? Database()->Find(id, extended) : nullptr;
  if (!m || signal < 0 || signal >= static_cast<int>(m->Signals.size()))
    return;
  const int curve = FPlotData->Find(id, extended, m->Signals[static_cast<size_t>(signal)].Name);
  if (plotted && curve < 0)
    FLog->FeedCurve(*FPlotData, FPlotData->Add(*m, static_cast<size_t>(signal), id, Database()->J1939));
  else if (!plotted)
    FPlotData->Remove(curve);
  FormPlot->CurvesChanged();
  // Shown beside the overview without taking the keyboard from it, so that
  // more signals can be ticked.
  if (plotted && !FormPlot->isVisible())
    FormPlot->ShowBeside(false);
}

void TFormMain::mv_PlotClick(bool shown) {
  if (shown)
    FormPlot->ShowBeside(true);
  else
    FormPlot->close();
}
