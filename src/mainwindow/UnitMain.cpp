// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's life (creation, layout, settings, closing), the
// connection to an adapter, and the adapter's settings and information.

#include "UnitMain.h"

#include "diagnosticswindow/DiagnosticsWindow.h"
#include "transportview/TransportWindow.h"

#include <QPointer>
#include "UnitMainLayout.h"

#include "widgets/DatabaseLoader.h"
#include "widgets/FrameLogView.h"
#include "LogPane.h"
#include "Overview.h"
#include "OverviewPane.h"
#include "StatusPanels.h"
#include "TransmitPane.h"
#include "UnitConnect.h"
#include "plot/UnitPlot.h"
#include "files/IniFile.h"
#include "dialogs/UnitDeviceConfig.h"
#include "dialogs/UnitFilter.h"
#include "files/Unitconfig.h"
#include "dialogs/Messages.h"
#include "dialogs/UnitAbout.h"
#include "dialogs/UnitDeviceInformation.h"
#include "session/Session.h"
#include "trace/FrameLog.h"
#include "trace/PlotData.h"
#include "adapter/Vni_if.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <climits>

using namespace mainlayout;

TDevComm *TFormMain::DevComm() const { return FSession->Comm(); }
const TDatabase *TFormMain::Database() const { return FDatabase->Database(); }

// ---- geometry --------------------------------------------------------------

int TFormMain::VerticalPos() const { return PanelTx->mapTo(centralWidget(), QPoint(0, 0)).y(); }

int TFormMain::ApplyVertical(int vertical) {
  const int client = centralWidget()->height();
  const int splitterHeight = client - ToolBarHeight - StatusBarHeight;
  int txHeight = client - vertical - StatusBarHeight;
  // A stored boundary that leaves either area less than its minimum is
  // brought back into the window.
  txHeight = std::clamp(txHeight, SplitterMinSize, std::max(SplitterMinSize, splitterHeight - SplitterHeight - SplitterMinSize));
  Splitter1->setSizes({splitterHeight - SplitterHeight - txHeight, txHeight});
  return txHeight;
}

// The panes' minimums: the tool bar, the log at its least, the splitter, the
// transmit area as it is and the status bar, with the menu bar above them
// (the part of the window's height that the panes leave out; the title bar
// is not part of it).
void TFormMain::SetMinimumHeightFromLayout(int txHeight) {
  setMinimumHeight(menuBar()->sizeHint().height() + ToolBarHeight + SplitterMinSize + SplitterHeight + txHeight +
                   StatusBarHeight);
}

// A saved place from another screen set-up (or a damaged file) must not put
// the window where nobody sees it, nor make it larger than any screen: it is
// brought onto the screen nearest to it and fitted into that.
void TFormMain::PlaceOnScreen(int x, int y, int width, int height) {
  // Any integer may stand in the file: the centre is taken in 64 bits.
  const auto centre = [](int from, int length) {
    return static_cast<int>(std::clamp<int64_t>(int64_t(from) + length / 2, INT_MIN / 2, INT_MAX / 2));
  };
  QScreen *screen = QGuiApplication::screenAt(QPoint(centre(x, width), centre(y, height)));
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen) {
    move(x, y);
    resize(width, height);
    return;
  }
  const QRect area = screen->availableGeometry();
  width = std::clamp(width, 1, area.width());
  height = std::clamp(height, 1, area.height());
  move(std::clamp(x, area.left(), area.left() + area.width() - width),
       std::clamp(y, area.top(), area.top() + area.height() - height));
  resize(width, height);
}

void TFormMain::FormCreate() {
  TIniFile &ini = *SettingsFile;
  PlaceOnScreen(ini.ReadInteger("Main", "LeftPos", 10), ini.ReadInteger("Main", "TopPos", 10),
                ini.ReadInteger("Main", "Width", 800), ini.ReadInteger("Main", "Height", 600));
  const int state = ini.ReadInteger("Main", "State", 0);
  if (state == 1)
    setWindowState(Qt::WindowMinimized);
  else if (state == 2)
    setWindowState(Qt::WindowMaximized);
  // Lay the window out at its restored size so that the client area has
  // its real height before the boundary is placed.
  layout()->activate();
  QApplication::processEvents();
  const int defaultVertical = centralWidget()->height() / 2 - ToolBarHeight - StatusBarHeight;
  const int vertical = ini.ReadInteger("Main", "Vertical", defaultVertical);
  const int txHeight = ApplyVertical(vertical);
  // A boundary saved in a maximised window belongs to the maximised client
  // area, which the window reaches only once shown: it is placed again at
  // each size the window takes while it stays maximised, until the user
  // moves the splitter.
  if (state == 2)
    FRestoredVertical = vertical;
  setMinimumWidth(SpeedButtonExit->geometry().right() + 1 + 20);
  SetMinimumHeightFromLayout(txHeight);
  ComboBoxView->setCurrentIndex(ini.ReadInteger("Main", "n", 0));
  mv_TimeStamps->setChecked(ini.ReadInteger("Main", "TimeStamps", 0) == 1);
  {
    // Counted so from the start, without opening the overview.
    const QSignalBlocker quiet(mv_OverviewJ1939);
    mv_OverviewJ1939->setChecked(ini.ReadInteger("Main", "OverviewJ1939", 0) == 1);
    TableOverview->Model()->SetByGroup(mv_OverviewJ1939->isChecked());
  }
  mv_Rates->setChecked(ini.ReadInteger("Main", "Rates", 1) != 0);
  // At least a screenful, at most what a 64-bit address space would hold.
  FLog->Model->SetLimit(static_cast<size_t>(std::clamp<int64_t>(
      ini.ReadInteger("Main", "LogLines", static_cast<int>(TFrameLogModel::DefaultLimit)), 100, 2000000000)));
  LoadSetup(ini);
  FormPlot->LoadSettings(ini);
  FDatabase->LoadRemembered(ini);
  // A settings file that exists but cannot be read is said at once, not
  // when the window closes: the run goes on with the defaults and leaves
  // the file as it is.
  if (const QString error = ini.ReadError(); !error.isEmpty())
    QTimer::singleShot(0, this, [this, error] {
      Tell(this, QMessageBox::Warning, "MessageSettings",
           QString("The settings file \"%1\" could not be read (%2). Molvar starts with its defaults and leaves that "
                   "file as it is.")
               .arg(SettingsFile ? SettingsFile->FileName() : QString(), error),
           QMessageBox::Ok);
    });
}

void TFormMain::Splitter1Moved() {
  FRestoredVertical.reset();
  SetMinimumHeightFromLayout(PanelTx->height());
}

void TFormMain::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  if (!FRestoredVertical)
    return;
  if (!(windowState() & Qt::WindowMaximized)) {
    if (isVisible())
      FRestoredVertical.reset();
    return;
  }
  if (isVisible())
    SetMinimumHeightFromLayout(ApplyVertical(*FRestoredVertical));
}

void TFormMain::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept(); // closing is always allowed
}

void TFormMain::FormClose() {
  if (!SettingsFile)
    return;
  TIniFile &ini = *SettingsFile;
  const Qt::WindowStates ws = windowState();
  const int state = (ws & Qt::WindowMinimized) ? 1 : (ws & Qt::WindowMaximized) ? 2 : 0;
  ini.WriteInteger("Main", "State", state);
  if (state == 0) {
    ini.WriteInteger("Main", "LeftPos", x());
    ini.WriteInteger("Main", "TopPos", y());
    ini.WriteInteger("Main", "Width", width());
    ini.WriteInteger("Main", "Height", height());
  }
  ini.WriteInteger("Main", "Vertical", VerticalPos());
  ini.WriteInteger("Main", "n", ComboBoxView->currentIndex());
  // Written once they differ from their defaults, so that the settings of a
  // user who never changes them stay as they always were.
  if (mv_TimeStamps->isChecked() || ini.ReadInteger("Main", "TimeStamps", -1) != -1)
    ini.WriteInteger("Main", "TimeStamps", mv_TimeStamps->isChecked() ? 1 : 0);
  if (mv_OverviewJ1939->isChecked() || ini.ReadInteger("Main", "OverviewJ1939", -1) != -1)
    ini.WriteInteger("Main", "OverviewJ1939", mv_OverviewJ1939->isChecked() ? 1 : 0);
  if (!mv_Rates->isChecked() || ini.ReadInteger("Main", "Rates", -1) != -1)
    ini.WriteInteger("Main", "Rates", mv_Rates->isChecked() ? 1 : 0);
  FDatabase->Remember(ini);
  FormPlot->SaveSettings(ini);
  FormPlot->KeepDatabaseLayout();
  SaveSetup(ini);
  try {
    FlushSettingsFile();
  } catch (const EIniFileError &e) {
    // The window closes all the same; the user learns what was not saved
    // (a file that could not be read was said at the start).
    if (ini.ReadError().isEmpty())
      Tell(this, QMessageBox::Critical, "MessageFileError", QString::fromStdString(e.what()));
  }
}

void TFormMain::FormDestroy() {
  // A recording keeps every frame it was given, even when the window goes
  // without a disconnection.
  FSession->Close();
  QString unwritten;
  FSession->StopRecording(unwritten);
  // The views let go of the database, the plot window of the data, before
  // they go.
  delete FDatabase;
  FDatabase = nullptr;
  FLog->SetDatabase(nullptr);
  FTransmit->SetDatabase(nullptr);
  TableOverview->SetPlot(nullptr);
  delete FormPlot;
  FormPlot = nullptr;
  delete FSession;
  FSession = nullptr;
  delete FVNI;
  FVNI = nullptr;
  CloseSettingsFile();
}

// ---- connection ------------------------------------------------------------

void TFormMain::SpeedButtonConnectClick() {
  if (FSession->IsOpen()) {
    Disconnect();
    return;
  }
  const std::string serial = FormConnect->SelectDevice(FVNI, x() + 20, y() + 20);
  if (serial.empty())
    return;
  if (!FSession->Open(FVNI, serial)) {
    Tell(this, QMessageBox::Critical, "MessageConnectFailed", "Establish connection to selected device failed!");
    return;
  }
  SpeedButtonConnect->setText("Dis&connect");
  FStatus->SetConnected(true);
  FLog->BeginConnection(FSession->TimeBase().OriginWallUs());
  FPlotData->BeginConnection(FSession->TimeBase().OriginWallUs());
  ShowCounters();
  FRatesClock.start();
  FStatus->ShowRates(RatesText(TRates{}));
  TimerRates->start();
  FSession->SendSetUp(FDevConfig, FFilter);
  FSession->StartTicking();
}

void TFormMain::Disconnect() {
  if (!FSession->IsOpen())
    return;
  FSession->Close();
  SpeedButtonConnect->setText("&Connect");
  FStatus->SetConnected(false);
  TimerRates->stop();
  FStatus->ShowRates(QString());
}

void TFormMain::WMDeviceChange() {
  if (FVNI && FVNI->IsOpen() && FVNI->CheckRemoved())
    Disconnect();
}

void TFormMain::SpeedButtonExitClick() { close(); }

// Disconnected, the dialogs edit the block and the filter table that the
// next connection sends: the bit rate is set before the adapter joins a bus,
// so that it never joins at the wrong one.
void TFormMain::SpeedButtonSetupClick() {
  if (FormDeviceConfig->EditDeviceConfig(FDevConfig, x() + 20, y() + 20))
    FSession->SendBusConfig(FDevConfig);
}

void TFormMain::SpeedButtonFilterClick() {
  if (FormFilter->EditFilters(FFilter, x() + 20, y() + 20))
    FSession->SendFilters(FFilter);
}

void TFormMain::mi_DeviceInfoClick() { FormDeviceInfo->ShowDeviceInfo(FSession->AdapterInfo(), x() + 20, y() + 20); }

void TFormMain::mi_DiagnosticsClick() {
  if (!FormDiagnostics) {
    FormDiagnostics = new TFormDiagnostics(
        [this](const std::vector<TFrame> &frames) {
          if (!FSession->IsOpen())
            return false;
          FSession->Transmit(frames);
          return true;
        },
        [this] { return FSession->TimeBase().NowUs(); }, this);
    // Every frame of the bus, for the answers; the window lives as long as
    // the main window and its session.
    FSession->AddSink([diagnostics = QPointer<TFormDiagnostics>(FormDiagnostics)](const TLogLine &line, int64_t) {
      if (diagnostics)
        diagnostics->Take(line);
    });
  }
  FormDiagnostics->show();
  FormDiagnostics->raise();
  FormDiagnostics->activateWindow();
}

void TFormMain::mv_TransportClick() {
  FormTransport->show();
  FormTransport->raise();
  FormTransport->activateWindow();
}

void TFormMain::mi_AboutClick() { FormAbout->ShowAbout(x() + 20, y() + 20); }
