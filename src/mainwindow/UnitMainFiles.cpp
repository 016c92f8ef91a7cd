// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's files: set-up files (device configuration, filter table
// and transmit list), the CAN database, the log's export, recording and
// replay.

#include "UnitMain.h"
#include "dbeditor/DatabaseEditor.h"

#include "LogPane.h"
#include "TransmitPane.h"
#include "database/BusDatabases.h"
#include "dialogs/Messages.h"
#include "dialogs/RecordTrigger.h"
#include "files/IniFile.h"
#include "files/SetupFile.h"
#include "formats/LogFormats.h"
#include "formats/MergedLog.h"
#include "session/Session.h"
#include "trace/FrameLog.h"
#include "trace/Recorder.h"
#include "trace/Replay.h"
#include "trace/TransmitList.h"
#include "tracewindow/CompareWindow.h"
#include "tracewindow/InferWindow.h"
#include "tracewindow/TraceWindow.h"
#include "widgets/DatabaseLoader.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameLogView.h"
#include "widgets/LogExport.h"

#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

void TFormMain::LoadSetup(TIniFile &ini) {
  TSetupRead read = ReadSetup(ini);
  FDevConfig = read.Setup.DevConfig;
  FFilter = read.Setup.Filters;
  if (!read.HasMessages)
    return;
  const TSetup &s = read.Setup;
  std::vector<TTransmitEntry> entries(s.Messages.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Frame = s.Messages[i];
    entries[i].Line = s.Lines[static_cast<qsizetype>(i)];
    entries[i].CycleMs = i < s.Cycles.size() ? s.Cycles[i] : 0;
  }
  FTransmit->SetEntries(std::move(entries));
  FTransmit->SetItemIndex(static_cast<int>(s.Messages.size()) - 1);
}

void TFormMain::SaveSetup(TIniFile &ini) {
  TSetup s;
  s.DevConfig = FDevConfig;
  s.Filters = FFilter;
  s.Lines = FTransmit->List().Lines();
  s.Cycles = FTransmit->List().Cycles();
  WriteSetup(ini, s);
}

void TFormMain::mf_LoadClick() {
  const QString path = ChooseFile(OpenDialog1);
  if (!path.isEmpty())
    LoadSetupFile(path);
}

bool TFormMain::LoadSetupFile(const QString &path) {
  TIniFile ini(path);
  // A file that cannot be read changes nothing: read as empty, it would
  // reset the configuration, the filters and the list.
  const QString error = ini.ReadError();
  if (!error.isEmpty() || !QFileInfo::exists(path)) {
    Tell(this, QMessageBox::Critical, "MessageFileError",
         QString("The set-up file \"%1\" could not be read: %2.")
             .arg(path, error.isEmpty() ? QString("No such file or directory") : error));
    return false;
  }
  if (!HoldsSetup(ini)) {
    Tell(this, QMessageBox::Critical, "MessageFileError",
         QString("The file \"%1\" is no set-up file: it holds none of a set-up's sections.").arg(path));
    return false;
  }
  FLoadedFile = path;
  LoadSetup(ini);
  return true;
}

// A file named on the command line, handed over or dropped: a set-up file
// is loaded, a database loaded, a log opened in a trace window.
void TFormMain::OpenFile(const QString &path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "vni")
    LoadSetupFile(path);
  else if (suffix == "dbc" || suffix == "kcd" || suffix == "sym")
    FDatabase->LoadLater(path);
  else
    OpenLog({path});
}

// Writes the set-up into the file, keeping its other lines; on failure the
// user is told, naming the file, and the file is left as it was.
bool TFormMain::SaveSetupTo(const QString &path) {
  try {
    TIniFile ini(path);
    SaveSetup(ini);
    ini.UpdateFile();
    return true;
  } catch (const EIniFileError &e) {
    Tell(this, QMessageBox::Critical, "MessageFileError", QString::fromStdString(e.what()));
    return false;
  }
}

void TFormMain::mf_SaveClick() {
  if (!FLoadedFile.isEmpty())
    SaveSetupTo(FLoadedFile);
  else
    mf_SaveAsClick();
}

void TFormMain::mf_SaveAsClick() {
  const QString path = ChooseFile(SaveDialog1);
  if (path.isEmpty())
    return;
  if (QFileInfo::exists(path) &&
      Tell(this, QMessageBox::Question, "MessageOverwrite", "The file\n" + path + "\nexists! Overwrite?",
           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // Save then writes the file saved last.
  if (SaveSetupTo(path))
    FLoadedFile = path;
}

void TFormMain::mf_LoadDatabaseClick() {
  const QString path = ChooseFile(DatabaseDialog1);
  if (!path.isEmpty())
    FDatabase->LoadLater(path);
}

bool TFormMain::LoadDatabase(const QString &path, QStringList &problems) { return FDatabase->Load(path, problems); }

bool TFormMain::ReadingDatabase() const { return FDatabase->Reading(); }

bool TFormMain::ExportLog(const QString &path, const QString &chosenFilter) {
  QString error;
  if (ExportLogFile(this, *FLog->Model, path, error, chosenFilter))
    return true;
  if (!error.isEmpty())
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
  return false;
}

void TFormMain::mf_ExportLogClick() {
  const QString path = ChooseFile(ExportDialog1);
  if (!path.isEmpty())
    ExportLog(path, ExportDialog1->selectedNameFilter());
}

bool TFormMain::StartRecording(const QString &path, const QString &chosenFilter) {
  QString error;
  const bool started = FSession->StartRecording(path, error, chosenFilter);
  if (!started)
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
  return started;
}

void TFormMain::StopRecording() {
  QString error;
  if (!FSession->StopRecording(error))
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
}

void TFormMain::mf_RecordClick() {
  if (FSession->Recorder().Recording()) {
    StopRecording();
    return;
  }
  const QString path = ChooseFile(RecordDialog1);
  if (!path.isEmpty())
    StartRecording(path, RecordDialog1->selectedNameFilter());
}

// The condition and spans first, then the file, as Record... asks for it.
void TFormMain::mf_RecordTriggerClick() {
  TBusDatabases dbs;
  dbs.AddKept(TBusDatabases::EveryBus, FDatabase->Database());
  // The recording keeps its own copy: another database may be loaded
  // while it waits.
  dbs = dbs.Owned();
  TFormRecordTrigger dialog(this);
  if (!dialog.Ask(dbs))
    return;
  const QString path = ChooseFile(RecordDialog1);
  if (path.isEmpty())
    return;
  FSession->SetRecordingTrigger(dialog.TakeCondition(), std::move(dbs), dialog.BeforeUs(), dialog.AfterUs());
  StartRecording(path, RecordDialog1->selectedNameFilter());
}

bool TFormMain::StartReplay(const QString &path) {
  if (!FSession->IsOpen()) {
    Tell(this, QMessageBox::Critical, "MessageNotConnected", "A replay needs a connection to an adapter.");
    return false;
  }
  QString error;
  FReplayOptions->Fast = mf_ReplayFast->isChecked();
  FReplayOptions->Loop = mf_ReplayLoop->isChecked();
  if (!FSession->StartReplay(path, *FReplayOptions, error)) {
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
    return false;
  }
  return true;
}

void TFormMain::StopReplay() { FSession->StopReplay(); }

void TFormMain::TimerReplayTimer() { FSession->ReplayTick(); }

void TFormMain::mf_ReplayClick() {
  if (FSession->Replay().Running()) {
    StopReplay();
    return;
  }
  const QString path = ChooseFile(ReplayDialog1);
  if (!path.isEmpty())
    StartReplay(path);
}

void TFormMain::mf_OpenLogClick() {
  const QStringList paths = ChooseFiles(OpenLogDialog1);
  if (!paths.isEmpty())
    OpenLog(paths);
}

void TFormMain::mf_OpenLogFolderClick() {
  const QString path = ChooseFile(OpenLogFolderDialog1);
  if (!path.isEmpty())
    OpenLog({path});
}

void TFormMain::mf_CompareLogClick() {
  const QString path = ChooseFile(CompareDialog1);
  if (path.isEmpty())
    return;
  // The frames the log keeps now, against the file's, by the database.
  TBusDatabases dbs;
  if (Database())
    dbs.AddKept(TBusDatabases::EveryBus, Database());
  auto *compare = new TFormCompare(FLog->Model->Store(), "the live log", path, dbs, this);
  compare->FollowTrace([this] { return &FLog->Model->Store(); }); // Clear makes a new store
  compare->show();
}

TFormDatabaseEditor *TFormMain::EditDatabase() {
  if (findChild<TFormDatabaseEditor *>())
    return TFormDatabaseEditor::OpenFor(this, FDatabase, Database(), {});
  const TFrameLogModel &log = *FLog->Model;
  TFormDatabaseEditor::TFrames frames;
  frames.Chosen = [this]() -> std::optional<TFrame> {
    const QModelIndex current = FLog->ListBoxRx->currentIndex();
    if (!current.isValid())
      return std::nullopt;
    return FLog->Model->Store().Frame(FLog->Model->LineOfRow(current.row()));
  };
  // The chosen line when it is of the identifier, else the newest before
  // it (the newest of all without one), looked for not too far back.
  frames.Nearest = [this, &log](uint32_t id, bool extended) -> std::optional<TFrame> {
    const TTraceStore &store = log.Store();
    const size_t count = store.Count();
    const QModelIndex current = FLog->ListBoxRx->currentIndex();
    const size_t from = current.isValid() ? log.LineOfRow(current.row()) + 1 : count;
    constexpr size_t Reach = 1u << 20;
    for (size_t i = std::min(from, count); i-- > 0 && from - i <= Reach;) {
      const TLogLine &l = store.At(i);
      if (!IsErrorFrame(l) && !IsRemote(l) && IsExtended(l) == extended && MaskId(l.ID, extended) == id)
        return store.Frame(i);
    }
    return std::nullopt;
  };
  auto *editor = TFormDatabaseEditor::OpenFor(this, FDatabase, Database(), std::move(frames));
  connect(FLog->ListBoxRx->selectionModel(), &QItemSelectionModel::currentChanged, editor,
          &TFormDatabaseEditor::FrameChosen);
  return editor;
}

TFormInfer *TFormMain::InferSignals() {
  if (auto *open = findChild<TFormInfer *>()) {
    open->raise();
    open->activateWindow();
    return open;
  }
  TBusDatabases dbs;
  if (Database())
    dbs.AddKept(TBusDatabases::EveryBus, Database());
  auto *infer = new TFormInfer(FLog->Model->Store(), "the live log", dbs, this, true);
  infer->FollowStore([this]() -> const TTraceStore & { return FLog->Model->Store(); }); // Clear makes a new store
  infer->show();
  infer->activateWindow();
  return infer;
}

TFormTrace *TFormMain::OpenLog(const QStringList &paths) {
  // What cannot be read, or holds no frame of a format that can, is said;
  // no window opens empty.
  QString error;
  const QStringList files = LogFilesOf(paths, error);
  if (files.isEmpty()) {
    Tell(this, QMessageBox::Warning, "MessageLogFile", error, QMessageBox::Ok);
    return nullptr;
  }
  for (const QString &file : files)
    if (!ProbeLogFile(file, error)) {
      Tell(this, QMessageBox::Warning, "MessageLogFile", error, QMessageBox::Ok);
      return nullptr;
    }
  auto *trace = new TFormTrace(paths, FDatabase->Database(), this);
  connect(FDatabase, &TDatabaseLoader::Changed, trace, &TFormTrace::SetDatabase);
  trace->show();
  trace->activateWindow();
  return trace;
}

void TFormMain::dragEnterEvent(QDragEnterEvent *event) {
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TFormMain::dropEvent(QDropEvent *event) {
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      OpenFile(url.toLocalFile());
  event->acceptProposedAction();
}
