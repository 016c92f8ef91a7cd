// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log file in a window of its own: its frames as a trace (read in the
// background, shown and searched as they come), narrowed by identifier,
// direction and message name, searched by identifier, message or data
// pattern, gone through by time, summed up per identifier, and exported in
// any format, whole or a span; its signals plotted over the whole file, by
// the main window's database or one of its own. The live session in the
// main window goes on untouched.

#include "trace/TraceStatistics.h"
#include "trace/PlotData.h"
#include "database/BusDatabases.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TDatabase;
class TDatabaseLoader;
class TFormPlot;
class TFormTransport;
class TFrameLogView;
class TTraceFile;
class TTraceModel;
class TFormCompare;
class TFormDatabaseEditor;
class TFormInfer;
class TFrameDetailPane;

class TFormTrace : public QMainWindow {
  Q_OBJECT
public:
  // One log file, or several (a folder as its log files) as one trace.
  TFormTrace(const QStringList &paths, const TDatabase *db, QWidget *parent);
  ~TFormTrace() override;
  // The main window's database: the names, the message filter and the
  // signals come from it unless the window has loaded one of its own. The
  // window does not own it.
  void SetDatabase(const TDatabase *db);
  const TDatabase *Database() const { return FDatabase; }
  const TPlotData &Plot() const { return FPlot; }
  // Shows in the log the frame of that identifier at that time (or the
  // nearest line after the time).
  void ShowFrameAt(int64_t timeUs, uint32_t id, bool extended);
  // The messages the trace's transport protocols carry, in a window of
  // their own (made when first asked for).
  TFormTransport *ShowTransport();
  // This trace (A) compared with another log (B), in a window of its own.
  TFormCompare *CompareWith(const QString &path);
  // The window's database in the editor (the one open, if any); saved, it
  // is this window's database.
  TFormDatabaseEditor *EditDatabase();
  // This trace's undocumented traffic taken apart, in a window of its own.
  TFormInfer *InferSignals();
  // Whether the file has been read to its end, and all of it shown.
  bool Finished() const;
  const TTraceModel &Model() const { return *FModel; }

  QLineEdit *EditTraceIds, *EditTraceMessage, *EditFind, *EditGoTo, *EditTraceBitRates, *EditTraceCondition;
  QComboBox *ComboTraceDirection, *ComboTraceTime, *ComboFindKind, *ComboTraceBus;
  QPushButton *ButtonFindNext, *ButtonFindPrevious, *ButtonTraceExport, *ButtonTraceExportTrigger, *ButtonTraceDatabase,
      *ButtonTraceTransport;
  QCheckBox *CheckTraceSignals, *CheckTraceJ1939, *CheckTraceFollow;
  QPushButton *ButtonTraceReload, *ButtonTraceCompare, *ButtonTraceInfer;
  QPushButton *ButtonTraceEditDatabase; // Ctrl+E
  QLabel *LabelTraceHeading, *LabelTraceState, *LabelTraceNote, *LabelTraceBuses;
  TFrameLogView *TableTrace;
  QTreeWidget *TableTraceOverview;
  TFrameDetailPane *FormTraceDetail = nullptr; // the current frame's signals and bits
  QProgressBar *ProgressTrace;
  QFileDialog *TraceExportDialog, *TraceDatabaseDialog, *TraceCompareDialog;
  TFormPlot *FormTracePlot;
  TFormTransport *FormTraceTransport = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  // Not while an editor of its database keeps changes the user wants.
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  enum TOverviewColumn { OvId, OvMessage, OvCount, OvPeriod, OvShortest, OvLongest, OvExpected, OvColumns };
  void Build();
  void Tick();
  void ApplyFilter();
  void ShowBuses();
  void ShowBusLoad();
  void Follow(bool on);
  void Reload();
  void ShowOverview();
  void FitPanes();
  void Find(bool forward);
  void GoTo();
  void OverviewChosen();
  void Export();
  // The frames the trace shows around each time a condition turns true,
  // each occurrence into a file of its own.
  void ExportOnTrigger();
  void Copy();
  void Select(int row);
  // The reading's state (the frame count), and what the user's last action
  // found or did.
  void Say(const QString &text, bool error);
  void Note(const QString &text, bool error);
  void ShowHeading();
  int RowAtTime(int64_t us, bool wall) const;
  // The signals: rows under their message in the overview, ticked for the
  // plot, which takes every frame of the file.
  void BuildPlot();
  // An overview row's key: the identifier (or J1939's group and source), its
  // kind, and from this bit on its bus.
  static constexpr int KeyChannelShift = 40;
  static qulonglong OverviewKey(uint32_t id, bool extended, bool group, uint8_t channel);
  static uint32_t OverviewFrameId(qulonglong key);
  // A message's signals under its row; ticked, those of the bus's curves
  // (0: every bus's).
  void AddSignalRows(QTreeWidgetItem *row, const TDbMessage &message, uint8_t curveBus);
  void ShowFrameWhere(int64_t timeUs, const std::function<bool(uint32_t id, bool extended)> &wanted);
  const std::vector<double> &ChangeRates(uint8_t channel, uint32_t id, uint8_t flags);
  // Each identifier's bits' change rates, and how many lines they counted.
  std::map<std::tuple<uint8_t, uint32_t, uint8_t>, std::pair<size_t, std::vector<double>>> FChangeRates;
  void SignalTicked(QTreeWidgetItem *item);
  // The overview's signal rows ticked as the plot's curves are.
  void ShowTicks();
  // The current line in the detail pane; its message's signal plotted.
  void WatchCurrent();
  void ShowDetail();
  void PlotSignalOfCurrent(int signal);
  void FeedPlot(size_t from, size_t to, int onlyCurve);
  void PlotTimeChosen(qint64 timeUs);
  void UseDatabase(const TDatabase *db);
  // The databases by bus made anew from the window's choices, and told to
  // every part that decodes.
  void UseDatabases();
  void LoadDatabase();
  // Data&base... names the bus its database will be for.
  void ShowDatabaseButton();
  TDatabaseLoader *BusDatabase(int bus);

  std::unique_ptr<TTraceFile> FFile;
  TTraceModel *FModel;
  const TDatabase *FDatabase; // for every bus: the window's own or the main window's
  const TDatabase *FMainDatabase;
  TDatabaseLoader *FOwnDatabase;
  std::map<int, TDatabaseLoader *> FBusLoaders; // each for one bus
  std::map<int, const TDatabase *> FBusDatabases; // what each gave
  TBusDatabases FDatabases;
  TPlotData FPlot{SIZE_MAX};
  size_t FPlotted = 0; // lines the plot has taken
  TTraceStatistics FStatistics;
  size_t FCounted = 0; // lines the statistics have taken
  int FWidestShown = 0; // the widest payload the heading was made for
  QSplitter *FSplitter = nullptr;
  bool FFitPanes = true; // the panes follow the lines' width
  bool FOverviewDirty = false;
  int FOverviewTicks = 0;
  bool FDone = false;
  QTimer *FTimer;
};
