// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two logs compared in a window: a trace window's (A) and another file
// (B), a row per bus and identifier with both counts and mean periods and
// what differs, those that differ first. The other file is read, and both
// counted, on a thread of its own; the window says when it is done. Chosen
// signals of both are plotted on one time axis, each trace's times counted
// from an event in it (a condition first turning true, or its start).

#include "analysis/Compare.h"
#include "database/BusDatabases.h"
#include "trace/PlotData.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class TAlignedTrace;
class TCondition;
class TFormPlot;
class TTraceStore;
struct TLogRecord;

class TFormCompare : public QWidget {
  Q_OBJECT
public:
  // The trace (A) is read as far as it is published; the window keeps its
  // own copy of the databases. The trace must outlive the window, or be
  // let go of first (TraceGone).
  TFormCompare(const TTraceStore &a, const QString &nameA, const QString &pathB, const TBusDatabases &dbs,
               QWidget *parent);
  ~TFormCompare() override;
  bool Done() const { return FDone; }
  // A's trace is no more (its window read the file again): the comparison
  // stays, A's signals can no longer be plotted.
  void TraceGone() {
    FStoreA = nullptr;
    FStoreOfA = nullptr;
  }
  // A live trace whose store may be replaced (the live log cleared): A's
  // frames for a plot are taken from the one it has then.
  void FollowTrace(std::function<const TTraceStore *()> store) { FStoreOfA = std::move(store); }
  // Plots the signals of the signals box from both traces, aligned at the
  // event of the align box; false (said in the window) for a mistake.
  bool PlotBoth();
  bool Plotting() const { return FPlotThread.joinable(); }
  const TPlotData &Plot() const { return FPlot; }

  QLabel *LabelCompare;
  QCheckBox *CheckCompareDiffering;
  QTreeWidget *TableCompare;
  QLineEdit *EditCompareSignals, *EditCompareAlign;
  QPushButton *ButtonComparePlot;
  QLabel *LabelComparePlot;
  TFormPlot *FormComparePlot = nullptr; // made when first plotted

private:
  void Finish();
  void Show();
  void RowChosen();
  void FinishPlot();
  // B's frames, each to the function; why it could not be read further.
  QString ReadB(const std::function<void(const TLogRecord &)> &each);

  const TTraceStore *FStoreA;
  std::function<const TTraceStore *()> FStoreOfA;
  QString FPathB;
  TBusDatabases FDbs;
  TTraceFigures FA, FB;
  QString FError;
  std::atomic<bool> FStop{false}, FReady{false};
  bool FDone = false;
  std::vector<TComparisonRow> FRows;
  QTimer *FTimer;
  std::thread FThread;

  TPlotData FPlot{std::numeric_limits<size_t>::max()};
  std::unique_ptr<TCondition> FEventA, FEventB;
  std::unique_ptr<TAlignedTrace> FAlignedA, FAlignedB;
  QString FPlotError;
  std::atomic<bool> FPlotReady{false};
  std::thread FPlotThread;
};
