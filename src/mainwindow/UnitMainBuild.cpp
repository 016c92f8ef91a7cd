// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's making: its widgets, panes, menus and file dialogs, and
// what each of them is connected to.

#include "UnitMain.h"
#include "UnitMainLayout.h"

#include "widgets/DatabaseLoader.h"
#include "DeviceMonitor.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameLogView.h"
#include "widgets/LineModels.h"
#include "LogPane.h"
#include "OverviewPane.h"
#include "PaneParts.h"
#include "StatusPanels.h"
#include "TransmitPane.h"
#include "plot/UnitPlot.h"
#include "transportview/TransportWindow.h"
#include "adapter/Vni_if.h"
#include "files/Unitconfig.h"
#include "dialogs/Messages.h"
#include "formats/LogFormats.h"
#include "session/Session.h"
#include "trace/PlotData.h"
#include "trace/Recorder.h"
#include "trace/Replay.h"
#include "dialogs/ReplayOptions.h"
#include "trace/TransmitList.h"

#include <QComboBox>
#include <QPointer>
#include <QFileDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

using namespace mainlayout;

TFormMain *FormMain = nullptr;

TFormMain::TFormMain(QWidget *parent) : QMainWindow(parent) {
  BuildWindow();
  BuildMenus();
  BuildDialogs();
  ConnectPanes();
  OpenSettingsFile();
  FVNI = new TVNI;
  FormCreate();
}

TFormMain::~TFormMain() { FormDestroy(); }

void TFormMain::BuildWindow() {
  setObjectName("FormMain");
  setWindowTitle("Varnell-Interface Molvar");
  setAcceptDrops(true);
  auto *client = new QWidget(this);
  client->setObjectName("Client");
  auto *v = new QVBoxLayout(client);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  PanelFunction = new QWidget(client);
  PanelFunction->setObjectName("PanelFunction");
  PanelFunction->setFixedHeight(ToolBarHeight);
  SpeedButtonConnect = PaneButton(PanelFunction, "SpeedButtonConnect", "&Connect", "connection to device");
  SpeedButtonSetup = PaneButton(PanelFunction, "SpeedButtonSetup", "&Setup...", "setup device");
  // Alt+F belongs to the File menu, as on every desktop; the Filter button
  // keeps its caption and answers to Alt+R.
  SpeedButtonFilter = PaneButton(PanelFunction, "SpeedButtonFilter", "Filte&r...", "configure CAN filters");
  SpeedButtonExit = PaneButton(PanelFunction, "SpeedButtonExit", "E&xit", "terminate program");
  int x = 0;
  for (QPushButton *b : {SpeedButtonConnect, SpeedButtonSetup, SpeedButtonFilter, SpeedButtonExit}) {
    b->setGeometry(x, 0, ToolButtonWidth, ToolBarHeight);
    b->setFlat(true);
    x += ToolButtonWidth;
  }

  Splitter1 = new QSplitter(Qt::Vertical, client);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(SplitterHeight);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setOpaqueResize(false); // only a line while dragging
  PanelRx = FLog = new TLogPane(Splitter1);
  ComboBoxView = FLog->ComboBoxView;
  EditIdFilter = FLog->EditIdFilter;
  BitBtnRxClear = FLog->BitBtnRxClear;
  ListBoxRx = FLog->ListBoxRx;
  TableOverview = FLog->TableOverview;
  PanelTx = FTransmit = new TTransmitPane(Splitter1);
  PanelTxFunctionLeft = FTransmit->PanelTxFunctionLeft;
  PanelTxFunctionRight = FTransmit->PanelTxFunctionRight;
  BitBtnNew = FTransmit->BitBtnNew;
  BitBtnTxEdit = FTransmit->BitBtnTxEdit;
  BitBtnDelete = FTransmit->BitBtnDelete;
  BitBtnTx = FTransmit->BitBtnTx;
  BitBtnTxAll = FTransmit->BitBtnTxAll;
  BitBtnTxCyclic = FTransmit->BitBtnTxCyclic;
  ListBoxTx = FTransmit->ListBoxTx;
  Splitter1->addWidget(PanelRx);
  Splitter1->addWidget(PanelTx);
  // The transmit area keeps its height when the window is resized.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);

  StatusBar1 = FStatus = new TStatusPanels(client);
  v->addWidget(PanelFunction);
  v->addWidget(Splitter1, 1);
  v->addWidget(StatusBar1);
  setCentralWidget(client);

  FSession = new TSession(this);
  TimerReceive = FSession->ReceiveTimer();
  TimerCyclic = FSession->CycleTimer();
  TimerReplay = FSession->ReplayTimer();
  TimerRates = new QTimer(this);
  TimerRates->setObjectName("TimerRates");
  TimerRates->setInterval(1000);
  FDatabase = new TDatabaseLoader(this);
  FPlotData = std::make_unique<TPlotData>();
  FReplayOptions = std::make_unique<TReplayOptions>();
  TableOverview->SetPlot(FPlotData.get());
  FormPlot = new TFormPlot(*FPlotData, this);
  FormPlot->SetSource([this] { return Database(); }, [this](int curve) { FLog->FeedCurve(*FPlotData, curve); });
  // The live bus's transport messages from the first connection on (the
  // newest of them kept), shown by View > Transport Messages.
  FormTransport = new TFormTransport(*FLog->Model, "live bus", this);
  FDeviceMonitor = new TDeviceMonitor(this);
}

void TFormMain::BuildMenus() {
  auto menu = [this](const char *name, const char *caption) {
    QMenu *m = menuBar()->addMenu(caption);
    m->setObjectName(name);
    return m;
  };
  auto item = [](QMenu *menu, const char *name, const char *caption, bool checkable = false) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
  };
  mm_File = menu("mm_File", "&File");
  mf_Load = item(mm_File, "mf_Load", "&Load...");
  mf_Save = item(mm_File, "mf_Save", "&Save...");
  mf_SaveAs = item(mm_File, "mf_SaveAs", "Save &as...");
  mf_ExportLog = item(mm_File, "mf_ExportLog", "&Export Log...");
  mf_ExportLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  mf_LoadDatabase = item(mm_File, "mf_LoadDatabase", "Load &Database...");
  mf_EditDatabase = item(mm_File, "mf_EditDatabase", "Edit Data&base...");
  mm_File->addSeparator();
  mf_OpenLog = item(mm_File, "mf_OpenLog", "Open Lo&g...");
  mf_OpenLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mf_OpenLogFolder = item(mm_File, "mf_OpenLogFolder", "Open Log &Folder...");
  mf_CompareLog = item(mm_File, "mf_CompareLog", "&Compare the Log With...");
  mf_Record = item(mm_File, "mf_Record", "&Record...");
  mf_RecordTrigger = item(mm_File, "mf_RecordTrigger", "Record on a &Trigger...");
  mf_RecordPoll = item(mm_File, "mf_RecordPoll", "As&k the Car for Its Speeds While Recording", true);
  mf_RecordPoll->setToolTip("OBD-II vehicle speed and engine speed asked for in turn every 100 ms while recording: a "
                            "reference to find undocumented signals against (obd:0D, obd:0C)");
  mf_Replay = item(mm_File, "mf_Replay", "Re&play...");
  mf_ReplayOptions = mm_File->addMenu("Replay &Options");
  mf_ReplayOptions->setObjectName("mf_ReplayOptions");
  mf_ReplayFast = item(mf_ReplayOptions, "mf_ReplayFast", "As &Fast as the Adapter Takes Frames", true);
  mf_ReplayLoop = item(mf_ReplayOptions, "mf_ReplayLoop", "&Loop", true);
  mf_ReplaySpan = item(mf_ReplayOptions, "mf_ReplaySpan", "&Speed, Identifiers and Span...");
  mm_File->addSeparator();
  mf_Exit = item(mm_File, "mf_Exit", "E&xit");
  mm_View = menu("mm_View", "&View");
  mv_TimeStamps = item(mm_View, "mv_TimeStamps", "&Time Stamps", true);
  mv_Rates = item(mm_View, "mv_Rates", "&Rates and Bus Load", true);
  mv_Rates->setChecked(true);
  mv_Overview = item(mm_View, "mv_Overview", "&Overview", true);
  mv_OverviewJ1939 = item(mm_View, "mv_OverviewJ1939", "Overview by &J1939 Group", true);
  mv_OverviewJ1939->setToolTip("a row for each parameter group and source of the 29-bit frames");
  mv_Detail = item(mm_View, "mv_Detail", "Frame &Detail", true);
  mv_Detail->setToolTip("the current frame's signals and bits beside the log");
  mv_Plot = item(mm_View, "mv_Plot", "P&lot", true);
  mv_Pause = item(mm_View, "mv_Pause", "&Pause", true);
  mv_Transport = item(mm_View, "mv_Transport", "Tra&nsport Messages...");
  mv_Find = item(mm_View, "mv_Find", "&Find in the Log...");
  mv_Find->setShortcut(QKeySequence::Find);
  mv_Find->setToolTip("a frame among those the log shows, by identifier, message, data or condition");
  // The Pause key, and Ctrl+P for keyboards without one.
  mv_Pause->setShortcuts({QKeySequence(Qt::Key_Pause), QKeySequence(Qt::CTRL | Qt::Key_P)});
  mm_Info = menu("mm_Info", "&Info");
  mi_DeviceInfo = item(mm_Info, "mi_DeviceInfo", "&Device Information...");
  mi_Diagnostics = item(mm_Info, "mi_Diagnostics", "Dia&gnostics...");
  mi_InferSignals = item(mm_Info, "mi_InferSignals", "&Infer Signals...");
  mi_InferSignals->setToolTip("the live bus's undocumented frames taken apart as they come");
  mi_About = item(mm_Info, "mi_About", "&About this Program...");
  connect(mf_Exit, &QAction::triggered, this, &TFormMain::SpeedButtonExitClick);
  connect(mf_Load, &QAction::triggered, this, &TFormMain::mf_LoadClick);
  connect(mf_Save, &QAction::triggered, this, &TFormMain::mf_SaveClick);
  connect(mf_SaveAs, &QAction::triggered, this, &TFormMain::mf_SaveAsClick);
  connect(mf_ExportLog, &QAction::triggered, this, &TFormMain::mf_ExportLogClick);
  connect(mf_Record, &QAction::triggered, this, &TFormMain::mf_RecordClick);
  connect(mf_LoadDatabase, &QAction::triggered, this, &TFormMain::mf_LoadDatabaseClick);
  connect(mf_Replay, &QAction::triggered, this, &TFormMain::mf_ReplayClick);
  connect(mf_ReplaySpan, &QAction::triggered, this, [this] {
    if (!FReplayDialog)
      FReplayDialog = new TFormReplayOptions(this);
    FReplayDialog->Edit(*FReplayOptions);
  });
  connect(mf_OpenLog, &QAction::triggered, this, &TFormMain::mf_OpenLogClick);
  connect(mf_RecordTrigger, &QAction::triggered, this, &TFormMain::mf_RecordTriggerClick);
  connect(mv_Detail, &QAction::toggled, FLog, &TLogPane::SetDetailShown);
  connect(FLog, &TLogPane::SignalChosen, this, [this](quint32 id, bool extended, int signal) {
    PlotTicked(id, extended, signal, true);
  });
  connect(mf_OpenLogFolder, &QAction::triggered, this, &TFormMain::mf_OpenLogFolderClick);
  connect(mf_CompareLog, &QAction::triggered, this, &TFormMain::mf_CompareLogClick);
  connect(mf_EditDatabase, &QAction::triggered, this, &TFormMain::EditDatabase);
  connect(mi_DeviceInfo, &QAction::triggered, this, &TFormMain::mi_DeviceInfoClick);
  connect(mi_Diagnostics, &QAction::triggered, this, &TFormMain::mi_DiagnosticsClick);
  connect(mi_InferSignals, &QAction::triggered, this, &TFormMain::InferSignals);
  connect(mf_RecordPoll, &QAction::toggled, FSession, &TSession::SetReferencePolling);
  connect(mv_Transport, &QAction::triggered, this, &TFormMain::mv_TransportClick);
  connect(mv_Find, &QAction::triggered, this, [this] {
    // The log, not the overview in its place, is what is looked through.
    if (mv_Overview->isChecked())
      mv_Overview->trigger();
    FLog->ShowFind();
  });
  connect(mi_About, &QAction::triggered, this, &TFormMain::mi_AboutClick);
  connect(mv_TimeStamps, &QAction::toggled, this, &TFormMain::mv_TimeStampsClick);
  connect(mv_Rates, &QAction::toggled, this, &TFormMain::mv_RatesClick);
  connect(mv_Pause, &QAction::toggled, this, &TFormMain::mv_PauseClick);
  connect(mv_Overview, &QAction::toggled, this, &TFormMain::mv_OverviewClick);
  connect(mv_OverviewJ1939, &QAction::toggled, this, &TFormMain::mv_OverviewJ1939Click);
  connect(mv_Plot, &QAction::triggered, this, &TFormMain::mv_PlotClick);
}

void TFormMain::BuildDialogs() {
  const char *filter = "Varnell Interface Files (*.vni)";
  OpenDialog1 = ReadFileDialog(this, "OpenDialog1", "Load Varnell Interface Configuration", filter);
  OpenDialog1->setDefaultSuffix("vni");
  SaveDialog1 = SaveFileDialog(this, "SaveDialog1", "Save Varnell Interface Configuration", filter, "vni");
  SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
  ExportDialog1 = LogFileDialog(this, "ExportDialog1", "Export Log");
  RecordDialog1 = LogFileDialog(this, "RecordDialog1", "Record to File");
  ReplayDialog1 = ReadFileDialog(this, "ReplayDialog1", "Replay File", ReadableLogFilters().toLatin1().constData());
  OpenLogDialog1 = ReadFileDialog(this, "OpenLogDialog1", "Open Log", ReadableLogFilters().toLatin1().constData());
  CompareDialog1 =
      ReadFileDialog(this, "CompareDialog1", "Compare the Log With", ReadableLogFilters().toLatin1().constData());
  OpenLogDialog1->setFileMode(QFileDialog::ExistingFiles); // several: one trace
  OpenLogFolderDialog1 = ReadFileDialog(this, "OpenLogFolderDialog1", "Open Log Folder", "");
  OpenLogFolderDialog1->setFileMode(QFileDialog::Directory);
  DatabaseDialog1 =
      ReadFileDialog(this, "DatabaseDialog1", "Load Database", "CAN Databases (*.dbc *.kcd *.sym);;All Files (*)");
}

// What each control, pane, timer and notification runs.
void TFormMain::ConnectPanes() {
  connect(SpeedButtonConnect, &QPushButton::clicked, this, &TFormMain::SpeedButtonConnectClick);
  connect(SpeedButtonSetup, &QPushButton::clicked, this, &TFormMain::SpeedButtonSetupClick);
  connect(SpeedButtonFilter, &QPushButton::clicked, this, &TFormMain::SpeedButtonFilterClick);
  connect(SpeedButtonExit, &QPushButton::clicked, this, &TFormMain::SpeedButtonExitClick);
  connect(BitBtnRxClear, &QPushButton::clicked, this, &TFormMain::BitBtnRxClearClick);
  connect(TimerRates, &QTimer::timeout, this, &TFormMain::TimerRatesTimer);
  connect(Splitter1, &QSplitter::splitterMoved, this, &TFormMain::Splitter1Moved);
  connect(FDeviceMonitor, &TDeviceMonitor::DeviceChanged, this, &TFormMain::WMDeviceChange);
  connect(TableOverview, &TOverviewPane::PlotTicked, this, &TFormMain::PlotTicked);
  connect(FormPlot, &TFormPlot::ShownChanged, mv_Plot, &QAction::setChecked);
  // The session's news to the panes.
  connect(FSession, &TSession::Received, this, [this](const std::vector<TLogLine> &lines) {
    FLog->AddReceived(lines);
    TableOverview->Refresh(FSession->TimeBase().NowUs(), false);
  });
  connect(FSession, &TSession::Sent, FLog, &TLogPane::AddSent);
  connect(FSession, &TSession::Accepted, FLog, &TLogPane::Accepted);
  connect(FSession, &TSession::CountersChanged, this, &TFormMain::ShowCounters);
  connect(FSession, &TSession::CyclesStopped, FTransmit, [this] { FTransmit->SetCycling(false); });
  connect(FStatus, &TStatusPanels::ReplayDetailWanted, this, [this](const QString &detail) {
    Tell(this, QMessageBox::Information, "MessageReplay", detail, QMessageBox::Ok);
  });
  connect(FSession, &TSession::ReplayChanged, this, [this] {
    mf_Replay->setText(FSession->Replay().Running() ? "Stop Re&play" : "Re&play...");
    FStatus->ShowReplay(FSession->Replay(), mf_ReplayLoop->isChecked());
  });
  connect(FSession, &TSession::RecordingChanged, this, [this] {
    mf_Record->setText(FSession->Recorder().Recording() ? "Stop &Recording" : "&Record...");
    mf_RecordTrigger->setEnabled(!FSession->Recorder().Recording());
    FStatus->ShowRecording(FSession->Recorder());
  });
  // Told once the session's tick has returned: a message box opened inside
  // it would hold the log and the counters still for as long as it is open.
  connect(FSession, &TSession::RecordingFailed, this, [this](const QString &error) {
    QTimer::singleShot(0, this, [this, error] { Tell(this, QMessageBox::Critical, "MessageFileError", error); });
  });
  // Every frame the bus carried, whatever the log shows: the overview and
  // the plot.
  FSession->AddSink([this](const TLogLine &line, int64_t) {
    TableOverview->Add(line);
    if (FPlotData->Take(line))
      FormPlot->PointsAdded();
  });
  // The transmit pane's frames and cycles go to the session.
  connect(FTransmit, &TTransmitPane::SendEntries, this, [this](const std::vector<size_t> &rows) {
    if (!FSession->IsOpen())
      return;
    std::vector<TFrame> frames;
    for (size_t i : rows)
      frames.push_back(FTransmit->List().At(i).Frame);
    FSession->Transmit(frames);
    FTransmit->List().CountSent(rows);
  });
  connect(FTransmit, &TTransmitPane::CyclesWanted, this, [this](bool start) {
    if (start && FSession->IsOpen())
      FSession->StartCycles(&FTransmit->List());
    else
      FSession->StopCycles();
    FTransmit->SetCycling(FSession->Cycling());
  });
  FTransmit->SetCycleClock([this] { return FSession->CycleNowMs(); });
  // The database to the views, which let go of the old one first.
  connect(FDatabase, &TDatabaseLoader::Changed, this, [this](const TDatabase *db) {
    FLog->SetDatabase(db);
    FTransmit->SetDatabase(db);
  });
  connect(FDatabase, &TDatabaseLoader::News, FStatus, &TStatusPanels::ShowDatabase);
  connect(FDatabase, &TDatabaseLoader::Used, FormPlot, &TFormPlot::DatabaseUsed);
  connect(FDatabase, &TDatabaseLoader::RememberedRead, this,
          [this] { FormPlot->ApplySettings(Database(), [this](int curve) { FLog->FeedCurve(*FPlotData, curve); }); });
  connect(FDatabase, &TDatabaseLoader::Problems, this,
          [this](const QString &path, bool loaded, const QStringList &problems, size_t unread) {
            TellDatabaseProblems(this, path, loaded, problems, unread);
          });
}
