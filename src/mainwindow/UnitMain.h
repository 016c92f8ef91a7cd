// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the tool bar, the log pane and the transmit pane on
// either side of the splitter, the status bar, the menus; the session they
// show and work on. Its handlers are the specified names, forwarding to the
// panes and the session; the files of the window each hold their own part.

#include "files/AdapterSetup.h"
#include "FormMainControls.h"
#include "files/SetupFile.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>
#include <optional>

class TDatabase;
class TDatabaseLoader;
class TDevComm;
class TFormDatabaseEditor;
class TFormInfer;
class TFormReplayOptions;
class TFormTrace;
struct TReplayOptions;
class TDeviceMonitor;
class TIniFile;
class TLogPane;
class TPlotData;
class TSession;
class TStatusPanels;
class TTransmitPane;
class TVNI;

class TFormMain : public QMainWindow, public TFormMainControls {
  Q_OBJECT
public:
  explicit TFormMain(QWidget *parent = nullptr);
  ~TFormMain() override;
  // The window's life: its settings read, written, and its end.
  void FormCreate();
  void FormClose();
  void FormDestroy();

  // Connection and the adapter's settings and information.
  void SpeedButtonConnectClick();
  void Disconnect();
  void WMDeviceChange();
  void SpeedButtonExitClick();
  void SpeedButtonSetupClick();
  void SpeedButtonFilterClick();
  void mi_DeviceInfoClick();
  void mi_DiagnosticsClick();
  void mv_TransportClick();
  void mi_AboutClick();
  // Frame log and transmit list.
  void ShowCounters();
  void TimerReceiveTimer();
  void BitBtnRxClearClick();
  void BitBtnNewClick();
  void BitBtnTxEditClick();
  void BitBtnDeleteClick();
  void BitBtnTxClick();
  void BitBtnTxAllClick();
  void BitBtnTxCyclicClick(bool start);
  void TimerCyclicTimer();
  // View.
  void mv_TimeStampsClick(bool show);
  void mv_RatesClick(bool show);
  void mv_PauseClick(bool paused);
  void mv_OverviewClick(bool shown);
  void mv_OverviewJ1939Click(bool byGroup);
  void mv_PlotClick(bool shown);
  void TimerRatesTimer();
  // A signal's row in the overview was ticked or cleared: plotted or not.
  void PlotTicked(quint32 id, bool extended, int signal, bool plotted);
  // Files: set-ups, the database, export, recording, replay.
  void Splitter1Moved();
  void LoadSetup(TIniFile &ini);
  // A set-up file loaded as File > Load does; false, said, when it is none.
  bool LoadSetupFile(const QString &path);
  // A file by its kind: a set-up file (.vni) loaded, a database (.dbc, .kcd,
  // .sym) loaded, anything else opened as a log.
  void OpenFile(const QString &path);
  void SaveSetup(TIniFile &ini);
  void mf_LoadClick();
  void mf_SaveClick();
  void mf_SaveAsClick();
  void mf_LoadDatabaseClick();
  // Reads and uses a database file at once (false: it holds none); one
  // chosen in the menu, and the last run's, are read in the background.
  bool LoadDatabase(const QString &path, QStringList &problems);
  bool ReadingDatabase() const;
  void mf_ExportLogClick();
  // Writes the log to the file in the format its name asks for; false (and
  // the file as it was) when it could not be written or was cancelled.
  bool ExportLog(const QString &path, const QString &chosenFilter = {});
  void mf_RecordClick();
  bool StartRecording(const QString &path, const QString &chosenFilter = {});
  void StopRecording();
  void mf_OpenLogClick();
  void mf_OpenLogFolderClick();
  // The live log (A) compared with a log file (B).
  void mf_CompareLogClick();
  // The database in the editor over the live log's frames (the one open,
  // if any); saved, it is the window's database.
  TFormDatabaseEditor *EditDatabase();
  // The live log's frames taken apart as they come (the window open, if
  // any).
  TFormInfer *InferSignals();
  void mf_RecordTriggerClick();
  // A log file in a trace window of its own (the window's title names it).
  // One log, or several (a folder as its log files) as one trace.
  TFormTrace *OpenLog(const QStringList &paths);
  void mf_ReplayClick();
  bool StartReplay(const QString &path);
  void StopReplay();
  void TimerReplayTimer();

  // The connection and the set-up the dialogs edit.
  TVNI *Adapter() const { return FVNI; }
  TDevComm *DevComm() const;
  TSession *Session() const { return FSession; }
  TBusConfig &DevConfig() { return FDevConfig; }
  TFilterBanks &Filters() { return FFilter; }
  const TDatabase *Database() const;

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  // Log files dropped on the window open as traces.
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void BuildWindow();
  void BuildMenus();
  void BuildDialogs();
  void ConnectPanes();
  int ApplyVertical(int vertical);
  void SetMinimumHeightFromLayout(int txHeight);
  void PlaceOnScreen(int x, int y, int width, int height);
  int VerticalPos() const;
  bool SaveSetupTo(const QString &path);

  TSession *FSession;
  TLogPane *FLog;
  TTransmitPane *FTransmit;
  TStatusPanels *FStatus;
  TDatabaseLoader *FDatabase;
  std::unique_ptr<TPlotData> FPlotData;
  std::unique_ptr<TReplayOptions> FReplayOptions; // the next replay's speed, identifiers and span
  TFormReplayOptions *FReplayDialog = nullptr;
  TDeviceMonitor *FDeviceMonitor;
  TVNI *FVNI = nullptr;
  TBusConfig FDevConfig{};
  TFilterBanks FFilter{};
  QElapsedTimer FRatesClock;
  QString FLoadedFile; // the target of Save: the set-up file loaded or saved last
  // The boundary read at start for a maximised window, until it has been
  // placed in the maximised client area.
  std::optional<int> FRestoredVertical;
};

extern TFormMain *FormMain;
