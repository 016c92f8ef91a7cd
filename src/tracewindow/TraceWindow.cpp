// SPDX-License-Identifier: GPL-3.0-or-later
// The trace window: its controls, the reading's progress, the filter and the
// overview per identifier.
#include "TraceWindow.h"

#include "widgets/FileDialogs.h"
#include "CompareWindow.h"
#include "InferWindow.h"
#include "dbeditor/DatabaseEditor.h"
#include "widgets/FrameDetailPane.h"
#include "widgets/FrameLogView.h"
#include "widgets/LineModels.h"
#include "widgets/DatabaseLoader.h"
#include "TraceModel.h"
#include "formats/LogFormats.h"
#include "trace/FrameDetail.h"
#include "analysis/Condition.h"
#include "plot/UnitPlot.h"
#include "transportview/TransportWindow.h"
#include "widgets/WindowPlacement.h"
#include "database/Database.h"
#include "frame/ErrorFrame.h"
#include "frame/Frame.h"
#include "frame/IdFilter.h"
#include "protocol/J1939.h"
#include "dialogs/Messages.h"
#include "session/TraceFile.h"
#include "trace/TraceStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unordered_set>

namespace {
constexpr int TickMs = 100;
// The overview's width where there is room, and the least it is given.
constexpr int OverviewWidth = 420, NarrowestOverview = 320;
// Lines the overview's figures take per tick, so that a tick stays short.
constexpr size_t CountPerTick = 1000000;

QString Ms(int64_t us) { return QString::number(us / 1000.0, 'f', 3); }
} // namespace

TFormTrace::TFormTrace(const QStringList &paths, const TDatabase *db, QWidget *parent)
    : QMainWindow(parent, Qt::Window), FFile(std::make_unique<TTraceFile>(paths)), FDatabase(db), FMainDatabase(db),
      FOwnDatabase(new TDatabaseLoader(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormTrace");
  setWindowTitle(FFile->Name() + " - " + ApplicationTitle);
  FModel = new TTraceModel(FFile->Store(), this);
  FDatabases.AddKept(TBusDatabases::EveryBus, db);
  FModel->SetDatabases(&FDatabases);
  Build();
  FTimer = new QTimer(this);
  connect(FTimer, &QTimer::timeout, this, &TFormTrace::Tick);
  FTimer->start(TickMs);
  // Wide enough for the lines' data and the overview's figures, within the
  // main window's screen.
  const QWidget *main = parent ? parent->window() : nullptr;
  PlaceBeside(this, main, QSize(TableTrace->WidthForCharacters(FModel->DataEndCharacters()) + OverviewWidth + 40, 640),
              640);
  // Until the user moves the panes' border, they follow the lines' width.
  connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FFitPanes = false; });
}

// The log as wide as its lines up to their data, the overview beside it with
// the rest where that leaves it room for its figures, else below the log.
void TFormTrace::FitPanes() {
  if (!FFitPanes || !FSplitter->isVisible())
    return;
  const int total = FSplitter->width();
  const int log = TableTrace->WidthForCharacters(FModel->DataEndCharacters());
  if (total - FSplitter->handleWidth() - log >= NarrowestOverview) {
    FSplitter->setOrientation(Qt::Horizontal);
    FSplitter->setSizes({log, total - log});
  } else {
    FSplitter->setOrientation(Qt::Vertical);
    const int height = FSplitter->height();
    FSplitter->setSizes({height * 3 / 5, height - height * 3 / 5});
  }
}

// Space ticks the current signal row for the plot, whichever of its cells
// is current.
bool TFormTrace::eventFilter(QObject *watched, QEvent *event) {
  if (watched == TableTraceOverview && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
    if (QTreeWidgetItem *item = TableTraceOverview->currentItem(); item && (item->flags() & Qt::ItemIsUserCheckable))
      item->setCheckState(OvId, item->checkState(OvId) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormTrace::closeEvent(QCloseEvent *event) {
  for (TFormDatabaseEditor *editor : findChildren<TFormDatabaseEditor *>())
    if (!editor->close()) {
      event->ignore();
      return;
    }
  QMainWindow::closeEvent(event);
}

void TFormTrace::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  FitPanes();
}

void TFormTrace::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  FitPanes();
}

// The reading stops before the window's parts go; the windows that read
// the trace on threads of their own go before it.
TFormTrace::~TFormTrace() {
  for (TFormInfer *infer : findChildren<TFormInfer *>())
    delete infer;
  FFile.reset();
}

bool TFormTrace::Finished() const { return FDone; }

void TFormTrace::Build() {
  auto *central = new QWidget(this);
  auto *column = new QVBoxLayout(central);
  auto *controls = new QGridLayout;
  column->addLayout(controls);
  auto labelled = [&](int row, int col, const char *caption, QWidget *w, const char *name) {
    w->setObjectName(name);
    auto *label = new QLabel(caption, central);
    label->setBuddy(w);
    controls->addWidget(label, row, col);
    controls->addWidget(w, row, col + 1);
  };
  EditTraceIds = new QLineEdit(central);
  EditTraceIds->setPlaceholderText("100-1FF, 7E8, !7DF");
  labelled(0, 0, "&Identifiers:", EditTraceIds, "EditTraceIds");
  ComboTraceDirection = new QComboBox(central);
  ComboTraceDirection->addItems({"All frames", "Received", "Transmitted"});
  labelled(0, 2, "&Direction:", ComboTraceDirection, "ComboTraceDirection");
  EditTraceMessage = new QLineEdit(central);
  EditTraceMessage->setPlaceholderText("a part of its name");
  labelled(0, 4, "&Message:", EditTraceMessage, "EditTraceMessage");
  ComboTraceTime = new QComboBox(central);
  ComboTraceTime->addItems({"Since the start", "Date and time", "Gap by identifier"});
  labelled(0, 6, "&Time:", ComboTraceTime, "ComboTraceTime");
  ComboFindKind = new QComboBox(central);
  ComboFindKind->setObjectName("ComboFindKind");
  ComboFindKind->addItems({"Identifier", "Message", "Data", "Condition"});
  EditFind = new QLineEdit(central);
  EditFind->setPlaceholderText("7E8, a name, data: 11 ?? 3?, or a condition: changes(Gear)");
  labelled(1, 0, "&Find:", EditFind, "EditFind");
  controls->addWidget(ComboFindKind, 1, 2);
  ButtonFindNext = new QPushButton("&Next", central);
  ButtonFindNext->setObjectName("ButtonFindNext");
  ButtonFindPrevious = new QPushButton("Pre&vious", central);
  ButtonFindPrevious->setObjectName("ButtonFindPrevious");
  controls->addWidget(ButtonFindNext, 1, 3);
  controls->addWidget(ButtonFindPrevious, 1, 4);
  EditGoTo = new QLineEdit(central);
  EditGoTo->setPlaceholderText("12.5 or 2024-01-31T12:00:00");
  labelled(1, 5, "&Go to:", EditGoTo, "EditGoTo");
  ButtonTraceExport = new QPushButton("&Export...", central);
  ButtonTraceExport->setObjectName("ButtonTraceExport");
  controls->addWidget(ButtonTraceExport, 1, 7);
  CheckTraceSignals = new QCheckBox("Signa&ls", central);
  CheckTraceSignals->setObjectName("CheckTraceSignals");
  CheckTraceSignals->setToolTip("each frame's decoded signals at the end of its line");
  controls->addWidget(CheckTraceSignals, 0, 8);
  CheckTraceJ1939 = new QCheckBox("&J1939", central);
  CheckTraceJ1939->setObjectName("CheckTraceJ1939");
  CheckTraceJ1939->setToolTip("the PGN, source and destination address and priority of 29-bit identifiers");
  controls->addWidget(CheckTraceJ1939, 0, 9);
  // The buses the file has carried so far, filled as they come.
  ComboTraceBus = new QComboBox(central);
  ComboTraceBus->addItem("All buses", 0);
  labelled(0, 10, "B&us:", ComboTraceBus, "ComboTraceBus");
  // The buses' bit rates, for their load: nominal, and FD's data rate.
  EditTraceBitRates = new QLineEdit("500k/2M", central);
  EditTraceBitRates->setToolTip("the nominal bit rate and CAN FD's data rate, as 500k/2M, for each bus's load;\n"
                                "a bus's own as 2=250k/1M; a file that times its frames fills them in");
  labelled(1, 10, "Bit r&ates:", EditTraceBitRates, "EditTraceBitRates");
  ButtonTraceDatabase = new QPushButton("Data&base...", central);
  ButtonTraceDatabase->setObjectName("ButtonTraceDatabase");
  ButtonTraceDatabase->setToolTip("a database of this window's own, in place of the main window's");
  controls->addWidget(ButtonTraceDatabase, 1, 8);
  // Frames by what they say: a condition over their fields and signals.
  EditTraceCondition = new QLineEdit(central);
  EditTraceCondition->setPlaceholderText("EngineSpeed > 3000 && Gear == 4, id == 7E8 && data[1] == 0x62, changes(DoorOpen)");
  EditTraceCondition->setToolTip("only the frames that meet the condition: signals by name, the frame's id, channel, "
                                 "dlc, len, time, data[i], ext, remote, fd, error, tx, rx; && || ! and comparisons");
  labelled(2, 0, "&Condition:", EditTraceCondition, "EditTraceCondition");
  controls->addWidget(EditTraceCondition, 2, 1, 1, 7);
  ButtonTraceCompare = new QPushButton("Com&pare...", central);
  ButtonTraceCompare->setObjectName("ButtonTraceCompare");
  ButtonTraceCompare->setToolTip("this log compared with another: identifiers in one only, periods, bytes and signals "
                                 "whose ranges differ");
  controls->addWidget(ButtonTraceCompare, 2, 8);
  ButtonTraceInfer = new QPushButton("Infer &Signals...", central);
  ButtonTraceInfer->setObjectName("ButtonTraceInfer");
  ButtonTraceInfer->setToolTip("what undocumented frames hold: constant bits, how often each bit changes, counters, "
                               "checksums, multiplexers, candidate signals, fields that follow a reference");
  controls->addWidget(ButtonTraceInfer, 2, 9);
  ButtonTraceExportTrigger = new QPushButton("E&xport on a Trigger...", central);
  ButtonTraceExportTrigger->setObjectName("ButtonTraceExportTrigger");
  ButtonTraceExportTrigger->setToolTip("the frames shown around each time a condition turns true, each time into a "
                                       "file of its own (out.log, out-2.log, ...)");
  controls->addWidget(ButtonTraceExportTrigger, 2, 10, 1, 2);
  ButtonTraceEditDatabase = new QPushButton("Edit Database...", central);
  ButtonTraceEditDatabase->setObjectName("ButtonTraceEditDatabase");
  ButtonTraceEditDatabase->setToolTip("the window's database edited: messages and signals, placed over the bits of the "
                                      "frame chosen (Ctrl+E)");
  ButtonTraceEditDatabase->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  controls->addWidget(ButtonTraceEditDatabase, 1, 10, 1, 2);
  ButtonTraceTransport = new QPushButton("T&ransport...", central);
  ButtonTraceTransport->setObjectName("ButtonTraceTransport");
  ButtonTraceTransport->setToolTip("the ISO-TP, UDS, OBD-II and J1939 messages the frames carry");
  controls->addWidget(ButtonTraceTransport, 1, 9);

  auto *splitter = FSplitter = new QSplitter(Qt::Horizontal, central);
  column->addWidget(splitter, 1);
  auto *logPane = new QWidget(splitter);
  auto *logColumn = new QVBoxLayout(logPane);
  logColumn->setContentsMargins(0, 0, 0, 0);
  LabelTraceHeading = new QLabel(logPane);
  LabelTraceHeading->setObjectName("LabelTraceHeading");
  // As narrow as the lines below it may be: the heading is cut, not the
  // overview beside it.
  LabelTraceHeading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  logColumn->addWidget(LabelTraceHeading);
  TableTrace = new TFrameLogView(logPane);
  TableTrace->setObjectName("TableTrace");
  SetUpFrameListView(TableTrace);
  // The lines as the model pads them, in the frame list's font.
  TableTrace->setItemDelegate(new QStyledItemDelegate(TableTrace));
  TableTrace->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TableTrace->setModel(FModel);
  WatchCurrent();
  LabelTraceHeading->setFont(TableTrace->font());
  logColumn->addWidget(TableTrace, 1);
  // Beside the log: the overview, and the current frame in detail under it.
  auto *side = new QSplitter(Qt::Vertical, splitter);
  TableTraceOverview = new QTreeWidget(side);
  TableTraceOverview->setObjectName("TableTraceOverview");
  // Rows that unfold (a message into its signals) show that they do.
  TableTraceOverview->setRootIsDecorated(true);
  TableTraceOverview->setAllColumnsShowFocus(true);
  TableTraceOverview->installEventFilter(this);
  TableTraceOverview->setHeaderLabels(
      {"ID", "Message", "Count", "Period (ms)", "Shortest (ms)", "Longest (ms)", "Expected (ms)"});
  TableTraceOverview->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  FormTraceDetail = new TFrameDetailPane("Trace", side);
  side->setStretchFactor(0, 3);
  side->setStretchFactor(1, 2);
  // A wider window widens the log; the overview keeps its figures' room.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  setCentralWidget(central);

  LabelTraceState = new QLabel(this);
  LabelTraceState->setObjectName("LabelTraceState");
  ProgressTrace = new QProgressBar(this);
  ProgressTrace->setObjectName("ProgressTrace");
  ProgressTrace->setRange(0, 1000);
  CheckTraceFollow = new QCheckBox("Follo&w", this);
  CheckTraceFollow->setObjectName("CheckTraceFollow");
  CheckTraceFollow->setToolTip("read on as the file grows, as tail -f does");
  CheckTraceFollow->setEnabled(FFile->Paths().size() == 1 && !QFileInfo(FFile->Path()).isDir());
  ButtonTraceReload = new QPushButton("Rel&oad", this);
  ButtonTraceReload->setObjectName("ButtonTraceReload");
  ButtonTraceReload->setToolTip("read the file again from its start");
  // What the user's last action found or did, beside the frame count.
  LabelTraceNote = new QLabel(this);
  LabelTraceNote->setObjectName("LabelTraceNote");
  statusBar()->addWidget(LabelTraceState);
  statusBar()->addWidget(LabelTraceNote, 1);
  LabelTraceBuses = new QLabel(this);
  LabelTraceBuses->setObjectName("LabelTraceBuses");
  statusBar()->addPermanentWidget(LabelTraceBuses);
  statusBar()->addPermanentWidget(ProgressTrace);
  statusBar()->addPermanentWidget(CheckTraceFollow);
  statusBar()->addPermanentWidget(ButtonTraceReload);
  TraceExportDialog = LogFileDialog(this, "TraceExportDialog", "Export Trace");
  TraceCompareDialog =
      ReadFileDialog(this, "TraceCompareDialog", "Compare With", ReadableLogFilters().toLatin1().constData());

  // A filter is applied a moment after the typing stops: each application
  // goes through every frame of the file.
  auto *filterDelay = new QTimer(this);
  filterDelay->setSingleShot(true);
  filterDelay->setInterval(250);
  connect(filterDelay, &QTimer::timeout, this, &TFormTrace::ApplyFilter);
  auto later = [filterDelay] { filterDelay->start(); };
  connect(EditTraceIds, &QLineEdit::textChanged, this, later);
  connect(EditTraceMessage, &QLineEdit::textChanged, this, later);
  connect(EditTraceCondition, &QLineEdit::returnPressed, this, &TFormTrace::ApplyFilter);
  connect(EditTraceCondition, &QLineEdit::textChanged, this, [this] {
    if (EditTraceCondition->text().trimmed().isEmpty())
      ApplyFilter();
  });
  connect(ComboTraceDirection, &QComboBox::currentIndexChanged, this, &TFormTrace::ApplyFilter);
  connect(ComboTraceBus, &QComboBox::currentIndexChanged, this, &TFormTrace::ApplyFilter);
  connect(EditTraceBitRates, &QLineEdit::textChanged, this, &TFormTrace::ShowBusLoad);
  connect(ComboTraceTime, &QComboBox::currentIndexChanged, this, [this](int i) {
    FModel->SetTime(i == 1 ? TTraceModel::TTime::Wall : i == 2 ? TTraceModel::TTime::Gap : TTraceModel::TTime::SinceStart);
    ShowHeading();
    FFitPanes = true;
    FitPanes();
    TableTrace->viewport()->update();
  });
  connect(CheckTraceSignals, &QCheckBox::toggled, this, [this](bool on) {
    FModel->SetSignals(on);
    ShowHeading();
  });
  connect(CheckTraceJ1939, &QCheckBox::toggled, this, [this](bool on) {
    FModel->SetJ1939(on);
    ShowHeading();
    FFitPanes = true;
    FitPanes();
    FOverviewDirty = true;
    ShowOverview();
  });
  connect(ButtonFindNext, &QPushButton::clicked, this, [this] { Find(true); });
  connect(ButtonFindPrevious, &QPushButton::clicked, this, [this] { Find(false); });
  connect(EditFind, &QLineEdit::returnPressed, this, [this] { Find(true); });
  auto *next = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(next, &QShortcut::activated, this, [this] { Find(true); });
  auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
  connect(previous, &QShortcut::activated, this, [this] { Find(false); });
  connect(EditGoTo, &QLineEdit::returnPressed, this, &TFormTrace::GoTo);
  connect(ButtonTraceExport, &QPushButton::clicked, this, &TFormTrace::Export);
  connect(ButtonTraceExportTrigger, &QPushButton::clicked, this, &TFormTrace::ExportOnTrigger);
  connect(CheckTraceFollow, &QCheckBox::toggled, this, &TFormTrace::Follow);
  connect(ButtonTraceReload, &QPushButton::clicked, this, &TFormTrace::Reload);
  connect(ButtonTraceTransport, &QPushButton::clicked, this, &TFormTrace::ShowTransport);
  connect(TableTraceOverview, &QTreeWidget::itemClicked, this, &TFormTrace::OverviewChosen);
  connect(TableTraceOverview, &QTreeWidget::itemActivated, this, &TFormTrace::OverviewChosen);
  connect(FormTraceDetail, &TFrameDetailPane::SignalChosen, this, &TFormTrace::PlotSignalOfCurrent);
  connect(ButtonTraceInfer, &QPushButton::clicked, this, &TFormTrace::InferSignals);
  connect(ButtonTraceEditDatabase, &QPushButton::clicked, this, &TFormTrace::EditDatabase);
  connect(ButtonTraceCompare, &QPushButton::clicked, this, [this] {
    const QString path = ChooseFile(TraceCompareDialog);
    if (!path.isEmpty())
      CompareWith(path);
  });
  auto *copy = new QShortcut(QKeySequence::Copy, TableTrace, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, &TFormTrace::Copy);
  // The heading goes sideways with the lines.
  connect(TableTrace->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TFormTrace::ShowHeading);
  ShowHeading();
  BuildPlot();
  TableTrace->setFocus();
}

void TFormTrace::ShowHeading() {
  TableTrace->SetLineCharacters(FModel->LineCharacters());
  LabelTraceHeading->setText(FModel->Heading().mid(TableTrace->horizontalScrollBar()->value()));
}

void TFormTrace::SetDatabase(const TDatabase *db) {
  FMainDatabase = db;
  if (!FOwnDatabase->Database())
    UseDatabase(db);
}

void TFormTrace::UseDatabase(const TDatabase *db) {
  FDatabase = db;
  UseDatabases();
}

void TFormTrace::UseDatabases() {
  FDatabases.Clear();
  for (const auto &[bus, db] : FBusDatabases)
    FDatabases.AddKept(bus, db);
  FDatabases.AddKept(TBusDatabases::EveryBus, FDatabase);
  FModel->SetDatabases(&FDatabases);
  if (!EditTraceCondition->text().trimmed().isEmpty())
    ApplyFilter(); // its signals found again, in these databases
  ShowHeading();
  FFitPanes = true;
  FitPanes();
  FOverviewDirty = true;
  ShowOverview();
}

void TFormTrace::Tick() {
  // Taken once, first: a reader that finishes during this tick is seen
  // finished at the next, never with a count from before its last lines.
  const TTraceStore &store = FFile->Store();
  const auto [count, complete] = store.Published();
  const bool hadRows = FModel->rowCount() > 0;
  FModel->Refresh();
  if (!hadRows && FModel->rowCount() > 0 && !TableTrace->currentIndex().isValid())
    Select(0);
  for (size_t end = std::min(count, FCounted + CountPerTick); FCounted < end; ++FCounted) {
    FStatistics.Add(store.At(FCounted));
    FOverviewDirty = true;
  }
  if (count > FPlotted) {
    FeedPlot(FPlotted, count, -1);
    FPlotted = count;
  }
  ShowBuses();
  // Longer payloads widen the data column.
  if (store.WidestPayload() != FWidestShown) {
    FWidestShown = store.WidestPayload();
    ShowHeading();
  }
  const bool finished = complete && FCounted == count;
  // The overview a few times a second while the file comes, and once at
  // its end.
  static constexpr int OverviewEveryTicks = 5;
  if (finished || ++FOverviewTicks % OverviewEveryTicks == 0) {
    ShowOverview();
    ShowBusLoad();
  }
  const qint64 size = FFile->Size();
  // A file still being written can be read past the size it had at first.
  ProgressTrace->setValue(size > 0 ? static_cast<int>(std::min(FFile->Position(), size) * 1000 / size) : 0);
  QString state = QString("%1 frames").arg(count);
  if (FModel->rowCount() != static_cast<int>(count))
    state += QString(", %1 shown").arg(FModel->rowCount());
  if (!finished) {
    Say(state + (FFile->Following() ? ", following the file..." : ", reading..."), false);
    return;
  }
  FTimer->stop();
  ProgressTrace->hide();
  const TTraceFile::TOutcome outcome = FFile->Outcome();
  if (outcome.Skipped > 0) {
    // Why, by reason, where it is seen; where, in the tool tip.
    QStringList reasons;
    for (const auto &[reason, n] : outcome.SkippedByReason)
      reasons << QString("%1 %2").arg(n).arg(QString::fromLatin1(reason));
    state += QString(", %1 lines or objects skipped (%2)").arg(outcome.Skipped).arg(reasons.join("; "));
    LabelTraceState->setToolTip(outcome.SkippedFirst.join('\n'));
  }
  if (!outcome.Error.isEmpty())
    state = QString("\"%1\" could not be read: %2. ").arg(FFile->Name(), outcome.Error) + state;
  Say(state, !outcome.Error.isEmpty());
  // The file's own bit rates, unless some were typed; the ones in the box
  // stay for the buses it did not time.
  if (!outcome.BitRates.empty() && !EditTraceBitRates->isModified()) {
    QString rates = QString::fromStdString(TTraceStatistics::BusRatesText(outcome.BitRates));
    const int timed = static_cast<int>(outcome.BitRates.size());
    if (timed < static_cast<int>(FStatistics.ByChannel().size()) && !EditTraceBitRates->text().contains('='))
      rates += ", " + EditTraceBitRates->text();
    EditTraceBitRates->setText(rates);
  }
  FDone = true;
}

// Following, the window takes what is written as it comes; stopped, it
// settles on what the file holds.
void TFormTrace::Follow(bool on) {
  FFile->SetFollowing(on);
  if (on && FDone) {
    FDone = false;
    ProgressTrace->show();
    FTimer->start();
  }
}

// The file read again from its start, with the window's choices as they are.
void TFormTrace::Reload() {
  const QStringList paths = FFile->Paths();
  delete FormTraceTransport; // it follows the old reading
  FormTraceTransport = nullptr;
  for (TFormCompare *compare : findChildren<TFormCompare *>())
    compare->TraceGone();
  // The windows that read the trace on threads of their own go before it.
  for (TFormInfer *infer : findChildren<TFormInfer *>())
    delete infer;
  auto *old = FModel;
  FFile = std::make_unique<TTraceFile>(paths, CheckTraceFollow->isChecked());
  FModel = new TTraceModel(FFile->Store(), this);
  FModel->SetDatabases(&FDatabases);
  FModel->SetSignals(CheckTraceSignals->isChecked());
  FModel->SetJ1939(CheckTraceJ1939->isChecked());
  const int time = ComboTraceTime->currentIndex();
  FModel->SetTime(time == 1 ? TTraceModel::TTime::Wall : time == 2 ? TTraceModel::TTime::Gap : TTraceModel::TTime::SinceStart);
  TableTrace->setModel(FModel);
  WatchCurrent();
  delete old;
  FStatistics = {};
  FCounted = FPlotted = 0;
  FWidestShown = 0;
  FPlot.ClearPoints();
  FormTracePlot->CurvesChanged();
  TableTraceOverview->clear();
  FOverviewDirty = true;
  FDone = false;
  ApplyFilter();
  ProgressTrace->show();
  FTimer->start();
}

// Each bus's mean load over the trace, at the bit rates given.
void TFormTrace::ShowBusLoad() {
  const std::optional<TTraceStatistics::TBusRates> rates =
      TTraceStatistics::ParseBusRates(EditTraceBitRates->text().toStdString());
  if (!rates) {
    LabelTraceBuses->setText("Load: bit rates as 500k/2M or 1=500k/2M, 2=250k");
    return;
  }
  QStringList loads;
  int nominal = 0, data = 0;
  for (const TTraceStatistics::TChannel &c : FStatistics.ByChannel()) {
    if (!rates->Of(c.Channel, nominal, data))
      continue; // a bus whose rate is not known has no load to tell
    if (const std::optional<double> load = TTraceStatistics::LoadPercent(c, nominal, data))
      loads << QString("bus %1 %2 %").arg(c.Channel).arg(*load, 0, 'f', 1);
  }
  LabelTraceBuses->setText(loads.isEmpty() ? QString() : "Load: " + loads.join(", "));
}

// A bus to choose for each the file has carried, in their order.
void TFormTrace::ShowBuses() {
  const std::vector<TTraceStatistics::TChannel> buses = FStatistics.ByChannel();
  if (static_cast<int>(buses.size()) == ComboTraceBus->count() - 1)
    return;
  const QSignalBlocker quiet(ComboTraceBus);
  const int chosen = ComboTraceBus->currentData().toInt();
  while (ComboTraceBus->count() > 1)
    ComboTraceBus->removeItem(1);
  for (const TTraceStatistics::TChannel &c : buses)
    ComboTraceBus->addItem(QString("Bus %1").arg(c.Channel), c.Channel);
  ComboTraceBus->setCurrentIndex(std::max(0, ComboTraceBus->findData(chosen)));
}

void TFormTrace::ApplyFilter() {
  std::string why;
  std::optional<TIdFilter> ids = TIdFilter::Parse(EditTraceIds->text().toStdString(), why);
  if (!ids) {
    Note(QString("Identifiers: %1").arg(QString::fromStdString(why)), true);
    return;
  }
  // A condition is applied when Return takes it: a half-typed one is a
  // mistake, and each application reads every frame.
  std::unique_ptr<TCondition> condition;
  const bool conditionGiven = !EditTraceCondition->text().trimmed().isEmpty();
  if (const QString text = EditTraceCondition->text().trimmed(); !text.isEmpty()) {
    condition = TCondition::Parse(text.toStdString(), &FDatabases, why);
    if (!condition) {
      Note(QString("Condition: %1").arg(QString::fromStdString(why)), true);
      return;
    }
  }
  const size_t keep = TableTrace->currentIndex().isValid() ? FModel->Line(TableTrace->currentIndex().row()) : 0;
  const int direction = ComboTraceDirection->currentIndex();
  FModel->SetCondition(std::move(condition));
  FModel->SetFilter(std::move(ids),
                    direction == 1   ? TTraceModel::TDirections::Received
                    : direction == 2 ? TTraceModel::TDirections::Transmitted
                                     : TTraceModel::TDirections::All,
                    EditTraceMessage->text(), ComboTraceBus->currentData().toInt());
  if (conditionGiven)
    Note(QString("%1 frames meet the condition").arg(FModel->rowCount()), false);
  // Where the user was, or the nearest line after it.
  const int row = FModel->RowAtOrAfter(keep);
  Select(row >= 0 ? row : FModel->rowCount() - 1);
  if (!FTimer->isActive())
    Tick();
}

void TFormTrace::ShowOverview() {
  if (!FOverviewDirty)
    return;
  FOverviewDirty = false;
  const QTreeWidgetItem *current = TableTraceOverview->currentItem();
  // A message's row, or its signal's.
  const QVariant chosen = current ? current->data(OvId, Qt::UserRole) : QVariant();
  const QVariant chosenSignal = current ? current->data(OvMessage, Qt::UserRole) : QVariant();
  std::unordered_set<qulonglong> expanded;
  for (int i = 0; i < TableTraceOverview->topLevelItemCount(); ++i)
    if (TableTraceOverview->topLevelItem(i)->isExpanded())
      expanded.insert(TableTraceOverview->topLevelItem(i)->data(OvId, Qt::UserRole).toULongLong());
  const QSignalBlocker quiet(TableTraceOverview);
  TableTraceOverview->setUpdatesEnabled(false);
  TableTraceOverview->clear();
  // By J1939's parameter group and source, 29-bit frames whatever their
  // priority and destination; or by identifier.
  const bool byGroup = CheckTraceJ1939->isChecked();
  const bool severalBuses = FStatistics.ByChannel().size() > 1;
  for (const TLogStatistics::TEntry &e : FStatistics.Entries(byGroup)) {
    auto *item = new QTreeWidgetItem(TableTraceOverview);
    const bool group = byGroup && e.Extended;
    // A group's frames as the database names them: with the default
    // priority, to the first address.
    const qulonglong key = OverviewKey(e.Id, e.Extended, group, e.Channel);
    const uint32_t id = OverviewFrameId(key);
    const TBusDatabases::TFound found = FDatabases.Lookup(e.Channel, id, e.Extended);
    const TDbMessage *m = found.Message;
    // A log of several buses: each row's bus before its identifier ("2:123").
    const QString bus = severalBuses ? QString("%1:").arg(e.Channel) : QString();
    item->setText(OvId, bus + (group ? QString("%1 SA %2").arg(e.Id >> 8, 5, 16, QChar('0')).arg(e.Id & 0xFF, 2, 16, QChar('0')).toUpper()
                                     : QString("%1").arg(e.Id, e.Extended ? 8 : 3, 16, QChar('0')).toUpper()));
    item->setData(OvId, Qt::UserRole, QVariant::fromValue(key));
    QString name = m ? QString::fromStdString(m->Name) : QString();
    if (group && name.isEmpty())
      name = QString::fromStdString(J1939GroupName(e.Id >> 8));
    item->setText(OvMessage, name);
    item->setText(OvCount, QString::number(e.Count));
    double period = 0;
    if (TLogStatistics::PeriodUs(e, period)) {
      item->setText(OvPeriod, QString::number(period / 1000.0, 'f', 3));
      item->setText(OvShortest, Ms(e.ShortestUs));
      item->setText(OvLongest, Ms(e.LongestUs));
    }
    if (m && m->CycleTimeMs > 0)
      item->setText(OvExpected, QString::number(m->CycleTimeMs));
    for (int c = OvCount; c < OvColumns; ++c)
      item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    if (m)
      AddSignalRows(item, *m, static_cast<uint8_t>(found.Bus));
    item->setExpanded(expanded.count(item->data(OvId, Qt::UserRole).toULongLong()) != 0);
    if (chosen.isValid() && item->data(OvId, Qt::UserRole) == chosen) {
      const int signal = chosenSignal.isValid() ? chosenSignal.toInt() : -1;
      TableTraceOverview->setCurrentItem(signal >= 0 && signal < item->childCount() ? item->child(signal) : item);
    }
  }
  TableTraceOverview->setUpdatesEnabled(true);
}

void TFormTrace::Say(const QString &text, bool error) {
  LabelTraceState->setText(text);
  LabelTraceState->setStyleSheet(error ? "color: #b00000" : "");
}

void TFormTrace::Note(const QString &text, bool error) {
  LabelTraceNote->setText(text);
  LabelTraceNote->setStyleSheet(error ? "color: #b00000" : "");
}

// A new model brings a new selection model: the detail follows its current
// line.
void TFormTrace::WatchCurrent() {
  connect(TableTrace->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFormTrace::ShowDetail);
  if (FormTraceDetail)
    FormTraceDetail->Clear();
}

void TFormTrace::ShowDetail() {
  const QModelIndex current = TableTrace->currentIndex();
  if (!current.isValid())
    return FormTraceDetail->Clear();
  const TTraceStore &store = FFile->Store();
  const size_t line = FModel->Line(current.row());
  const TLogLine &l = store.At(line);
  const bool extended = IsExtended(l);
  const uint32_t id = MaskId(l.ID, extended);
  const TDbMessage *m = IsErrorFrame(l) ? nullptr : FDatabases.Find(l.Channel, id, extended);
  // The identifier's frame before on its bus, looked for not too far back.
  const uint8_t *previous = nullptr;
  int previousLength = 0;
  constexpr size_t LookBack = 1u << 20;
  for (size_t i = line; i-- > 0 && line - i <= LookBack;) {
    const TLogLine &p = store.At(i);
    if (p.Channel == l.Channel && p.ID == l.ID && p.Flags == l.Flags) {
      previous = store.Payload(i);
      previousLength = PayloadLength(p);
      break;
    }
  }
  const QString idText = IsErrorFrame(l) ? QString::fromStdString(ErrorText(l))
                                         : QString("%1").arg(id, extended ? 8 : 3, 16, QChar('0')).toUpper();
  const QString title = QString("%1 on bus %2: %3%4")
                            .arg(idText)
                            .arg(l.Channel)
                            .arg(m ? QString::fromStdString(m->Name) : QString("no message of the databases"),
                                 previous ? QString() : QString(", the first of its identifier"));
  TFrameDetail detail = DescribeFrame(m, store.Payload(line), PayloadLength(l), previous, previousLength);
  detail.ChangeRate = ChangeRates(l.Channel, l.ID, l.Flags);
  FormTraceDetail->Show(title, detail);
  if (auto *editor = findChild<TFormDatabaseEditor *>())
    editor->FrameChosen();
}

// How often each bit of the identifier's frames changes, counted over the
// trace as far as it is read (again once more has been read).
const std::vector<double> &TFormTrace::ChangeRates(uint8_t channel, uint32_t id, uint8_t flags) {
  const TTraceStore &store = FFile->Store();
  const size_t count = store.Count();
  auto &[counted, rates] = FChangeRates[std::make_tuple(channel, id, flags)];
  if (counted == count && !rates.empty())
    return rates;
  std::vector<uint64_t> changes(MaxFdDataLength * 8, 0);
  const uint8_t *last = nullptr;
  int lastLength = 0;
  uint64_t steps = 0;
  for (size_t i = 0; i < count; ++i) {
    const TLogLine &l = store.At(i);
    if (l.ID != id || l.Channel != channel || l.Flags != flags)
      continue;
    const uint8_t *data = store.Payload(i);
    const int length = PayloadLength(l);
    if (last) {
      ++steps;
      for (int b = 0; b < std::min(length, lastLength); ++b)
        for (unsigned x = data[b] ^ last[b]; x; x &= x - 1)
          ++changes[static_cast<size_t>(b * 8 + __builtin_ctz(x))];
    }
    last = data;
    lastLength = length;
  }
  rates.assign(changes.size(), 0);
  for (size_t p = 0; p < changes.size() && steps > 0; ++p)
    rates[p] = static_cast<double>(changes[p]) / static_cast<double>(steps);
  counted = count;
  return rates;
}

// Ticks the signal's row in the overview, as Space there does.
void TFormTrace::PlotSignalOfCurrent(int signal) {
  const QModelIndex current = TableTrace->currentIndex();
  if (!current.isValid())
    return;
  const TLogLine &l = FFile->Store().At(FModel->Line(current.row()));
  const bool extended = IsExtended(l);
  const qulonglong key = OverviewKey(MaskId(l.ID, extended), extended, false, l.Channel);
  for (int i = 0; i < TableTraceOverview->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = TableTraceOverview->topLevelItem(i);
    if (row->data(OvId, Qt::UserRole).toULongLong() != key)
      continue;
    for (int c = 0; c < row->childCount(); ++c)
      if (row->child(c)->data(OvMessage, Qt::UserRole).toInt() == signal)
        row->child(c)->setCheckState(OvId, Qt::Checked);
    return;
  }
  Note("That frame's row is not in the overview yet", true);
}

TFormCompare *TFormTrace::CompareWith(const QString &path) {
  auto *compare = new TFormCompare(FFile->Store(), FFile->Name(), path, FDatabases, this);
  compare->show();
  compare->activateWindow();
  return compare;
}

TFormInfer *TFormTrace::InferSignals() {
  auto *infer = new TFormInfer(FFile->Store(), FFile->Name(), FDatabases, this);
  infer->show();
  infer->activateWindow();
  return infer;
}
