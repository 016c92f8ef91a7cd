// SPDX-License-Identifier: GPL-3.0-or-later
// Takes a picture of every window of Molvar, connected to the simulated
// adapter with some traffic, for the README. Run by scripts/screenshots.

#include "session/Session.h"
#include "dialogs/UnitDeviceConfig.h"
#include "dialogs/UnitFilter.h"
#include "dialogs/UnitAbout.h"
#include "dialogs/UnitDeviceInformation.h"
#include "dialogs/UnitEditMsg.h"
#include "mainwindow/Application.h"
#include "diagnosticswindow/DiagnosticsWindow.h"
#include "mainwindow/UnitConnect.h"
#include "mainwindow/OverviewPane.h"
#include "dbeditor/DatabaseEditor.h"
#include "tracewindow/CompareWindow.h"
#include "tracewindow/InferWindow.h"
#include "tracewindow/TraceWindow.h"
#include "tracewindow/TraceModel.h"
#include "widgets/FrameLogView.h"
#include "formats/LogFormats.h"
#include "transportview/TransportWindow.h"
#include "mainwindow/UnitMain.h"
#include "plot/UnitPlot.h"
#include "dialogs/LimitedEdit.h"
#include "simcontrol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QListView>
#include <QTimer>

#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>

namespace {

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Save(QWidget *w, const QString &dir, const char *name) {
  w->show();
  w->raise();
  Pump(300);
  const QString path = dir + "/" + name + ".png";
  if (!w->grab().save(path))
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? argv[1] : "docs/screenshots";
  QDir().mkpath(dir);
  sim_add_adapter("VN000417");
  sim_add_adapter("VN000523");
  sim_set_info("VN000417", 0, 0x0105);
  sim_set_demo_traffic(1);
  CreateForms();
  FormMain->show();
  Pump(300);

  // The selection dialog, as it shows with two adapters plugged in.
  FormConnect->ListBox1->clear();
  FormConnect->ListBox1->addItems({"VN000417", "VN000523"});
  FormConnect->ListBox1->setCurrentRow(0);
  Save(FormConnect, dir, "connect");
  FormConnect->hide();

  QTimer::singleShot(50, [] { FormConnect->accept(); });
  FormMain->SpeedButtonConnectClick();
  Pump(1500);
  if (FormMain->ListBoxTx->model()->rowCount() > 0) {
    FormMain->ListBoxTx->setCurrentIndex(FormMain->ListBoxTx->model()->index(0, 0));
    FormMain->BitBtnTxAllClick();
  }
  Pump(800);
  Save(FormMain, dir, "main");

  // The optional extras: the time column, rates and bus load, a cycle.
  FormMain->mv_TimeStamps->trigger();
  if (!FormMain->BitBtnTxCyclic->isHidden())
    FormMain->BitBtnTxCyclic->click();
  Pump(2300);
  Save(FormMain, dir, "main-extras");
  if (FormMain->BitBtnTxCyclic->isChecked())
    FormMain->BitBtnTxCyclic->click();
  FormMain->mv_TimeStamps->trigger();

  // The overview, a recording under way and a replay of it.
  QTemporaryDir files;
  const QString recording = files.filePath("drive.log");
  FormMain->StartRecording(recording);
  FormMain->mv_Overview->trigger();
  Pump(4000);
  // The first message unfolded into its signals.
  FormMain->TableOverview->expand(FormMain->TableOverview->model()->index(0, 0));
  Pump(1000);
  Save(FormMain, dir, "overview");
  // The plotted signals of the settings, running.
  Save(FormMain->FormPlot, dir, "plot");
  FormMain->mv_Overview->trigger();
  FormMain->StopRecording();
  FormMain->StartRecording(files.filePath("second.log"));
  Pump(1200);
  Save(FormMain, dir, "recording");
  FormMain->StopRecording();
  FormMain->StartReplay(recording);
  Pump(1200);
  Save(FormMain, dir, "replay");
  FormMain->StopReplay();

  // The recording opened in a trace window, a signal of it plotted.
  TFormTrace *trace = FormMain->OpenLog({recording});
  trace->resize(1270, 640);
  while (!trace->Finished())
    Pump(100);
  for (int i = 0; i < trace->TableTraceOverview->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = trace->TableTraceOverview->topLevelItem(i);
    if (row->text(1) != "EngineData" || row->childCount() == 0)
      continue;
    row->setExpanded(true);
    row->child(0)->setCheckState(0, Qt::Checked);
    trace->TableTraceOverview->setCurrentItem(row->child(0));
  }
  trace->EditTraceMessage->setText("Engine");
  Pump(800);
  // A frame of the message in detail: its signals and bits.
  if (trace->Model().rowCount() > 12)
    trace->TableTrace->setCurrentIndex(trace->Model().index(12));
  Pump(300);
  Save(trace, dir, "trace");
  // Two cursors on the plot, its table of values and figures.
  {
    int64_t first = 0, last = 0;
    if (trace->Plot().Span(first, last)) {
      trace->FormTracePlot->SetCursor(0, first + (last - first) / 4);
      trace->FormTracePlot->SetCursor(1, first + (last - first) * 3 / 4);
    }
  }
  Pump(300);
  Save(trace->FormTracePlot, dir, "trace-plot");
  // The recording compared with a copy of it where one message comes half
  // as often with its first byte changed, and one message is missing.
  const QString changed = files.filePath("changed.log");
  {
    QFile in(recording), out(changed);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QString error;
    const auto reader = OpenLogReader(in, recording, error);
    const auto writer = LogFormatForKey("candump")->Writer();
    QByteArray bytes;
    TLogRecord r;
    bool begun = false;
    for (int n = 0; reader && reader->Next(r); ++n) {
      if (!begun) {
        bytes += writer->Begin(r.WallUs - r.Frame.TimeUs);
        begun = true;
      }
      if (r.Frame.ID == 0x3E8 || (r.Frame.ID == 0xC8 && n % 2))
        continue;
      if (r.Frame.ID == 0xC8)
        r.Frame.Data[0] ^= 0x5A;
      writer->Append(r, bytes);
    }
    bytes += writer->End();
    out.write(bytes);
  }
  TFormCompare *compare = trace->CompareWith(changed);
  compare->resize(1000, 440);
  while (!compare->Done())
    Pump(100);
  // The first row that differs gives its signals, plotted from both logs.
  if (QTreeWidgetItem *first = compare->TableCompare->topLevelItem(0))
    compare->TableCompare->setCurrentItem(first);
  Save(compare, dir, "compare");
  if (compare->PlotBoth()) {
    while (compare->Plotting())
      Pump(100);
    compare->FormComparePlot->resize(900, 480);
    Pump(300);
    Save(compare->FormComparePlot, dir, "compare-plot");
    compare->FormComparePlot->close();
  }
  compare->close();
  // The recording taken apart as if nobody had documented it: the first
  // identifier's findings unfolded, its bits as a heat map.
  TFormInfer *infer = trace->InferSignals();
  infer->resize(1100, 560);
  while (!infer->Done())
    Pump(100);
  if (QTreeWidgetItem *first = infer->TableInfer->topLevelItem(0)) {
    first->setExpanded(true);
    infer->TableInfer->setCurrentItem(first);
  }
  Pump(300);
  Save(infer, dir, "infer");
  infer->close();
  // The database in the editor, at the chosen frame's message, its second
  // signal chosen: its bits framed in the grid, the frame's values decoded.
  TFormDatabaseEditor *editor = trace->EditDatabase();
  editor->resize(1200, 620);
  if (editor->TableEditorSignals->topLevelItemCount() > 1)
    editor->TableEditorSignals->setCurrentItem(editor->TableEditorSignals->topLevelItem(1));
  Pump(300);
  Save(editor, dir, "editor");
  editor->close();
  trace->close();

  // A diagnostic session's log in a trace window, its transport view open.
  const QString diagnosis = files.filePath("diagnosis.log");
  {
    QFile f(diagnosis);
    f.open(QIODevice::WriteOnly);
    f.write("(1700000000.000000) can0 7E0#0210030000000000\n"
            "(1700000000.008000) can0 7E8#065003003201F400\n"
            "(1700000000.100000) can0 7E0#0322F19000000000\n"
            "(1700000000.110000) can0 7E8#101462F190574442\n"
            "(1700000000.111000) can0 7E0#3000050000000000\n"
            "(1700000000.116000) can0 7E8#2131323334354142\n"
            "(1700000000.121000) can0 7E8#2243444546474849\n"
            "(1700000000.300000) can0 7E0#03190209CCCCCCCC\n"
            "(1700000000.310000) can0 7E8#075902FF01230009\n"
            "(1700000000.400000) can0 7E0#0211010000000000\n"
            "(1700000000.410000) can0 7E8#037F117800000000\n"
            "(1700000000.900000) can0 7E8#0251010000000000\n"
            "(1700000001.000000) can0 7DF#0201050000000000\n"
            "(1700000001.010000) can0 7E8#0341057B00000000\n"
            "(1700000001.100000) can0 7DF#0103000000000000\n"
            "(1700000001.110000) can0 7E8#0643020123045600\n"
            "(1700000001.200000) can0 7E8#101462F190574442\n"
            "(1700000001.210000) can0 7E8#2331323334354142\n"
            "(1700000002.100000) can0 1CECFF00#200A000200CAFE00\n"
            "(1700000002.150000) can0 1CEBFF00#0101020304050607\n"
            "(1700000002.200000) can0 1CEBFF00#0208090AFFFFFFFF\n");
  }
  trace = FormMain->OpenLog({diagnosis});
  while (!trace->Finished())
    Pump(100);
  TFormTransport *transport = trace->ShowTransport();
  Pump(300);
  Save(transport, dir, "transport");
  trace->close();

  // The diagnostics window asking the simulated engine controller, and the
  // live bus's transport view beside it.
  FormMain->mv_TransportClick();
  FormMain->FormTransport->move(FormMain->x() + 40, FormMain->y() + 40);
  FormMain->mi_DiagnosticsClick();
  TFormDiagnostics *diagnostics = FormMain->FormDiagnostics;
  diagnostics->ButtonDiagVin->click();
  Pump(600);
  diagnostics->ButtonDiagSession->click();
  Pump(300);
  diagnostics->ButtonDiagReadDtcs->click();
  Pump(300);
  diagnostics->EditDiagDid->setText("F187");
  diagnostics->ButtonDiagReadDid->click();
  Pump(300);
  diagnostics->EditDiagRequest->setText("31 01 FF 00");
  diagnostics->ButtonDiagSend->click();
  Pump(2500);
  Save(diagnostics, dir, "diagnostics");
  diagnostics->hide();
  Save(FormMain->FormTransport, dir, "transport-live");
  FormMain->FormTransport->hide();

  // The frame editor's signals page for a message of the database.
  FormEditMsg->SetDatabase(FormMain->Database());
  FormEditMsg->RadioStandard->setChecked(true);
  FormEditMsg->LabeledEditID->setText("0C8");
  const char *engine[] = {"40", "1F", "30", "03", "00", "00", "05", "AB"};
  for (int i = 0; i < 8; ++i)
    FormEditMsg->DataEdits[i]->setText(engine[i]);
  FormEditMsg->TabbedNotebook1->setCurrentIndex(2);
  Save(FormEditMsg, dir, "editmsg-signals");
  FormEditMsg->hide();
  FormEditMsg->TabbedNotebook1->setCurrentIndex(0);
  FormEditMsg->SetDatabase(nullptr);

  FormEditMsg->RadioExtended->setChecked(true);
  FormEditMsg->LabeledEditID->setText("18DAF110");
  const char *bytes[] = {"03", "22", "F1", "90"};
  for (int i = 0; i < 4; ++i)
    FormEditMsg->DataEdits[i]->setText(bytes[i]);
  Save(FormEditMsg, dir, "editmsg");
  FormEditMsg->hide();

  FormDeviceConfig->ComboBoxSpeed->setCurrentIndex(FormMain->DevConfig().Speed);
  FormDeviceConfig->CheckBoxTermination->setChecked(true);
  FormDeviceConfig->CheckBoxRetransmission->setChecked(true);
  Save(FormDeviceConfig, dir, "deviceconfig");
  FormDeviceConfig->hide();

  FormFilter->WorkingTable = FormMain->Filters();
  FormFilter->TabControl1Change();
  Save(FormFilter, dir, "filter");
  FormFilter->hide();

  FormDeviceInfo->FillDeviceInfo(FormMain->Session()->AdapterInfo());
  Save(FormDeviceInfo, dir, "deviceinfo");
  FormDeviceInfo->hide();

  Save(FormAbout, dir, "about");
  FormAbout->hide();

  FormMain->Disconnect();
  DestroyForms();
  return 0;
}
