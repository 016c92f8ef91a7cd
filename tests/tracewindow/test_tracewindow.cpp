// SPDX-License-Identifier: GPL-3.0-or-later
// A log file opened in a trace window of its own: by the menu and by a drop,
// read in the background; narrowed, searched, gone through by time and by
// the overview, exported in part; a damaged file and a window closed while
// its file is read.

#include "GuiHelpers.h"
#include "formats/LogFormats.h"
#include "widgets/FrameDetailPane.h"
#include "widgets/FrameLogView.h"
#include "dbeditor/DatabaseEditor.h"
#include "tracewindow/CompareWindow.h"
#include "tracewindow/InferWindow.h"
#include "database/DatabaseFile.h"
#include "tracewindow/TraceModel.h"
#include "tracewindow/TraceWindow.h"
#include "transportview/TransportWindow.h"
#include "mainwindow/UnitMain.h"
#include "plot/UnitPlot.h"
#include "trace/PlotData.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

class TraceWindow : public GuiTest {
protected:
  QTemporaryDir dir;
  // Frames of 100, 200 and 300 in turn, 10 ms apart, received, but every
  // tenth transmitted; the data count the frames.
  QString WriteLog(const char *name, int frames, const char *key = "candump") {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const auto writer = LogFormatForKey(key)->Writer();
    QByteArray bytes = writer->Begin(1700000000000000);
    for (int i = 0; i < frames; ++i) {
      TLogRecord r;
      r.Frame.ID = static_cast<uint32_t>(0x100 * (1 + i % 3));
      r.Frame.DLC = 2;
      r.Frame.Data[0] = static_cast<uint8_t>(i >> 8);
      r.Frame.Data[1] = static_cast<uint8_t>(i);
      r.Frame.Direction = i % 10 == 9 ? TDirection::Tx : TDirection::Rx;
      r.Frame.TimeUs = int64_t{i} * 10000;
      r.WallUs = 1700000000000000 + r.Frame.TimeUs;
      writer->Append(r, bytes);
    }
    bytes += writer->End();
    f.write(bytes);
    return path;
  }
  // Count, half the number of a frame of 200 (its two data bytes), in
  // rpm; more statements after it where a test needs them.
  QString WriteCountDbc(const QByteArray &more = {}) {
    const QString path = dir.filePath("count.dbc");
    WriteFile(path, "VERSION \"\"\nBU_: X\nBO_ 512 Counted: 2 X\n SG_ Count : 7|16@0+ (0.5,0) [0|40000] \"rpm\" X\n" + more);
    return path;
  }
  static TFormTrace *Trace() {
    const QList<TFormTrace *> all = FormMain->findChildren<TFormTrace *>();
    return all.isEmpty() ? nullptr : all.back();
  }
  static TFormTrace *WaitForTrace() {
    EXPECT_TRUE(WaitUntil([] { return Trace() && Trace()->Finished(); }));
    return Trace();
  }
  static QString Current(TFormTrace *t) { return t->Model().Text(t->TableTrace->currentIndex().row()); }
};

TEST_F(TraceWindow, TheMenuOpensALogInAWindowOfItsOwn) {
  const QString path = WriteLog("drive.log", 30);
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_G); // File > Open Log...
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d.Seen, QStringList{"OpenLogDialog1"});
  EXPECT_TRUE(t->windowTitle().startsWith("drive.log"));
  EXPECT_EQ(t->Model().rowCount(), 30);
  ASSERT_TRUE(WaitUntil([t] { return t->TableTrace->hasFocus(); }));
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 0);
  // Transmitted frames in a colour of their own; the time column as asked.
  EXPECT_FALSE(t->Model().data(t->Model().index(0), Qt::ForegroundRole).isValid());
  EXPECT_TRUE(t->Model().data(t->Model().index(9), Qt::ForegroundRole).isValid());
  EXPECT_TRUE(t->Model().Text(9).contains("Tx    1  100               2  00 09")) << t->Model().Text(9).toStdString();
  EXPECT_TRUE(t->Model().Text(3).startsWith("     0.030000")) << t->Model().Text(3).toStdString();
  t->ComboTraceTime->setCurrentIndex(2); // the gap to the frame before of the same identifier
  EXPECT_TRUE(t->Model().Text(0).startsWith("            -"));
  EXPECT_TRUE(t->Model().Text(3).startsWith("     0.030000"));
  // The main window's session goes on: it connects as ever.
  sim_add_adapter("A1");
  Connect();
}

// The filter narrows the whole trace; search by data forward and back, go
// to a time, an overview row to its next frame, and the export of a span.
TEST_F(TraceWindow, FilterFindGoToOverviewAndExport) {
  FormMain->OpenLog({WriteLog("big.blf", 3000, "blf")});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  // A selected line the filter passes stays selected; one it leaves out
  // gives way to the nearest line after it.
  t->TableTrace->setCurrentIndex(t->Model().index(4));
  const QString line4 = Current(t);
  ASSERT_TRUE(line4.contains(" 200 ")) << line4.toStdString();
  QTest::keyClicks(t->EditTraceIds, "200-2FF");
  ASSERT_TRUE(WaitUntil([t] { return t->Model().rowCount() == 1000; }));
  EXPECT_EQ(Current(t), line4);
  t->ComboTraceDirection->setCurrentIndex(2); // transmitted
  EXPECT_EQ(t->Model().rowCount(), 100);
  t->ComboTraceDirection->setCurrentIndex(0);
  t->EditTraceIds->clear();
  ASSERT_TRUE(WaitUntil([t] { return t->Model().rowCount() == 3000; }));

  // Data "?? 2A": frames 0x02A, 0x12A, ...; F3 and Shift+F3.
  t->ComboFindKind->setCurrentIndex(2);
  QTest::keyClicks(t->EditFind, "?? 2A");
  QTest::keyClick(t->EditFind, Qt::Key_Return);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 0x2A);
  EXPECT_EQ(t->LabelTraceNote->text(), "Match 1 of 12");
  QTest::keyClick(t->TableTrace, Qt::Key_F3);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 0x12A);
  EXPECT_EQ(t->LabelTraceNote->text(), "Match 2 of 12");
  QTest::keyClick(t->TableTrace, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 0x2A);
  QTest::keyClick(t->TableTrace, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 0xB2A);
  EXPECT_EQ(t->LabelTraceNote->text(), "Match 12 of 12, from the end again");
  // The frame count stays in sight.
  EXPECT_TRUE(t->LabelTraceState->text().startsWith("3000 frames")) << t->LabelTraceState->text().toStdString();
  t->EditFind->clear();
  QTest::keyClicks(t->EditFind, "?? 2A 2A");
  QTest::keyClick(t->EditFind, Qt::Key_Return);
  EXPECT_EQ(t->LabelTraceNote->text(), "No frame shown matches \"?? 2A 2A\"");
  t->EditFind->clear();
  QTest::keyClicks(t->EditFind, "zz");
  QTest::keyClick(t->EditFind, Qt::Key_Return);
  EXPECT_TRUE(t->LabelTraceNote->text().contains("no data pattern"));

  // Go to 12.345 s: the first frame at or after it.
  QTest::keyClicks(t->EditGoTo, "12.345");
  QTest::keyClick(t->EditGoTo, Qt::Key_Return);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 1235);
  EXPECT_TRUE(t->TableTrace->hasFocus());

  // The overview: a row per identifier, with the file's period; a click
  // shows its next frame.
  ASSERT_EQ(t->TableTraceOverview->topLevelItemCount(), 3);
  QTreeWidgetItem *item = t->TableTraceOverview->topLevelItem(2);
  EXPECT_EQ(item->text(0), "300");
  EXPECT_EQ(item->text(2), "1000");
  EXPECT_EQ(item->text(3), "30.000");
  const QRect rect = t->TableTraceOverview->visualItemRect(item);
  QTest::mouseClick(t->TableTraceOverview->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 1238);

  // Rows 10 to 19 selected, exported as ASC through the dialog.
  t->TableTrace->selectionModel()->select(QItemSelection(t->Model().index(10), t->Model().index(19)),
                                          QItemSelectionModel::ClearAndSelect);
  const QString out = dir.filePath("span.asc");
  ModalDriver d;
  d.Then(TypeFileName(out));
  QTest::keyClick(t, Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && !QApplication::activeModalWidget(); }));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QString error;
  const auto reader = OpenLogReader(f, out, error);
  ASSERT_NE(reader, nullptr);
  TLogRecord r;
  std::vector<TLogRecord> got;
  while (reader->Next(r))
    got.push_back(r);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0].Frame.Data[1], 10);
  EXPECT_EQ(got[0].WallUs, 1700000000100000);
  EXPECT_EQ(got[9].Frame.Direction, TDirection::Tx);
}

// A file dropped on the main window opens; what a damaged file cannot give
// is said; a window closed while its file is read stops the reading.
TEST_F(TraceWindow, ADropADamagedFileAndAWindowClosedMidRead) {
  const QString damaged = dir.filePath("damaged.log");
  WriteFile(damaged, "(1.000000) can0 123#11\nnot a frame\n(2.000000) can0 124#22\n(3.000000) can0 125##1000102030405060708090A0B\n"
          "(4.000000) can0 126#R3\n");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(damaged)});
  // As the window system hands a drag and its drop to the window.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(FormMain, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(FormMain, &drop);
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Model().rowCount(), 4);
  // An FD frame with its bit-rate switch and all of its twelve bytes.
  EXPECT_TRUE(t->Model().Text(2).endsWith("125       FD B   12  00 01 02 03 04 05 06 07 08 09 0A 0B")) << t->Model().Text(2).toStdString();
  EXPECT_TRUE(t->Model().Text(3).endsWith("126               3  remote request")) << t->Model().Text(3).toStdString();
  EXPECT_TRUE(t->LabelTraceState->text().contains("1 lines or objects skipped (1 not a candump frame line)"))
      << t->LabelTraceState->text().toStdString();
  EXPECT_TRUE(t->LabelTraceState->toolTip().contains("line 2: not a candump frame line"));
  t->close();
  ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; }));

  // What cannot be read, or holds no frame, is said plainly; no window
  // opens empty.
  const QString garbage = dir.filePath("notes.log");
  WriteFile(garbage, QByteArray("just some notes\n").repeated(500));
  const QString wide = dir.filePath("wide.log");
  const QString text = "(1.000000) can0 123#11\n";
  WriteFile(wide, QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
  const std::pair<QString, QString> bad[] = {
      {dir.filePath("missing.log"), "\"missing.log\" could not be read: No such file or directory"},
      {garbage, "\"notes.log\" is in no log format that can be read: none of its first 500 lines or objects is a "
                "frame (line 1: not a candump frame line).\n\nMolvar reads candump"},
      {wide, "\"wide.log\" is UTF-16 text"}};
  for (const auto &[path, said] : bad) {
    QString told;
    ModalDriver d;
    d.Then(PressMessageButton(QMessageBox::Ok, &told));
    EXPECT_EQ(FormMain->OpenLog({path}), nullptr);
    EXPECT_TRUE(told.startsWith(said)) << told.toStdString();
    EXPECT_EQ(d.Seen, QStringList{"MessageLogFile"});
    EXPECT_EQ(Trace(), nullptr);
  }

  const QString big = WriteLog("big.log", 200000);
  t = FormMain->OpenLog({big});
  t->close();
  ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; }));
}

// A logger's split files, chosen together or as their folder, make one
// trace in time order; the folder's other files are passed over.
TEST_F(TraceWindow, SeveralFilesOrAFolderMakeOneTrace) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("logger"));
  const QString folder = dir.filePath("logger");
  WriteFile(folder + "/00000001.LOG", "(1.000000) can0 100#01\n(3.000000) can0 100#03\n(5.000000) can0 100#05\n");
  WriteFile(folder + "/00000002.log", "(2.000000) can1 200#02\n(4.000000) can1 200#04\n");
  WriteFile(folder + "/notes.txt", "not a log\n");
  auto rows = [](TFormTrace *t) {
    QStringList ids;
    for (int i = 0; i < t->Model().rowCount(); ++i)
      ids << t->Model().Text(i).section("  ", -1).trimmed();
    return ids;
  };
  {
    ModalDriver d;
    d.Then(TypeFileName(folder + "/\"00000002.log\" \"00000001.LOG\""));
    ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_G); // File > Open Log...
    TFormTrace *t = WaitForTrace();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->windowTitle().startsWith("00000002.log and 1 more")) << t->windowTitle().toStdString();
    EXPECT_EQ(rows(t), (QStringList{"01", "02", "03", "04", "05"}));
    EXPECT_FALSE(t->CheckTraceFollow->isEnabled());
    t->close();
    ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; }));
  }
  ModalDriver d;
  d.Then(TypeFileName(folder));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_F); // File > Open Log Folder...
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d.Seen, QStringList{"OpenLogFolderDialog1"});
  EXPECT_EQ(rows(t), (QStringList{"01", "02", "03", "04", "05"}));
  EXPECT_TRUE(t->Model().Text(1).contains("   2  200")) << t->Model().Text(1).toStdString(); // can1: bus 2
  t->close();
  ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; }));
  // A folder of no logs is said, and no window opens.
  QString told;
  QDir(dir.path()).mkdir("empty");
  ModalDriver empty;
  empty.Then(PressMessageButton(QMessageBox::Ok, &told));
  EXPECT_EQ(FormMain->OpenLog({dir.filePath("empty")}), nullptr);
  EXPECT_TRUE(told.contains("holds no log files")) << told.toStdString();
}

// A writer that holds its FIFO open after its last line holds the reader at
// the end: when it closes, every frame reaches the rows and the overview,
// whenever the reader's last lines come between the window's looks. A FIFO
// without a writer and an endless device never hold the window's close.
TEST_F(TraceWindow, AReaderHeldAtTheEndGivesEveryFrameAndNoInputHoldsAClose) {
  const QString fifo = dir.filePath("held.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const int frames : {4097, 70001, 131073}) {
    const QByteArray text = [&] {
      const QString path = WriteLog("lines.log", frames);
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      return f.readAll();
    }();
    std::atomic<bool> written{false}, release{false};
    std::thread writer([&] {
      QFile out(fifo);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
      out.write(text);
      written = true;
      while (!release)
        std::this_thread::yield();
    });
    TFormTrace *t = FormMain->OpenLog({fifo});
    ASSERT_TRUE(WaitUntil([&] { return written.load() && t->LabelTraceState->text().contains("reading"); }));
    Settle();
    release = true;
    writer.join();
    ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
    EXPECT_EQ(t->Model().rowCount(), frames);
    EXPECT_TRUE(t->LabelTraceState->text().startsWith(QString("%1 frames").arg(frames)))
        << t->LabelTraceState->text().toStdString();
    qulonglong overview = 0;
    for (int i = 0; i < t->TableTraceOverview->topLevelItemCount(); ++i)
      overview += t->TableTraceOverview->topLevelItem(i)->text(2).toULongLong();
    EXPECT_EQ(overview, static_cast<qulonglong>(frames));
    t->close();
    ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; }));
  }
  // Nobody writes the FIFO; the link reads zeros for ever.
  const QString zeros = dir.filePath("z.log");
  ASSERT_TRUE(QFile::link("/dev/zero", zeros));
  for (const QString &path : {fifo, zeros}) {
    TFormTrace *t = FormMain->OpenLog({path});
    Settle();
    EXPECT_FALSE(t->Finished());
    t->close();
    ASSERT_TRUE(WaitUntil([] { return Trace() == nullptr; })) << path.toStdString();
  }
}

// A file that another program still writes: Reload (Alt+O) reads it again
// from its start, Follow (Alt+W) reads on as it grows until it is unticked.
TEST_F(TraceWindow, ReloadAndFollowAFileThatGrows) {
  const QString path = WriteLog("growing.log", 300);
  const QByteArray all = [&] {
    QFile f(WriteLog("all.log", 600));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }();
  const QList<QByteArray> lines = all.split('\n');
  auto append = [&](int from, int to) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    for (int i = from; i < to; ++i)
      f.write(lines[i] + '\n');
  };
  TFormTrace *t = FormMain->OpenLog({path});
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  append(300, 400);
  QTest::keyClick(t, Qt::Key_O, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->Finished() && t->Model().rowCount() == 400; }));
  EXPECT_TRUE(t->LabelTraceState->text().startsWith("400 frames")) << t->LabelTraceState->text().toStdString();
  QTest::keyClick(t, Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->CheckTraceFollow->isChecked(); }));
  append(400, 550);
  ASSERT_TRUE(WaitUntil([t] { return t->Model().rowCount() == 550; }));
  EXPECT_FALSE(t->Finished());
  EXPECT_TRUE(t->LabelTraceState->text().contains("following")) << t->LabelTraceState->text().toStdString();
  QTest::keyClick(t, Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return !t->CheckTraceFollow->isChecked() && t->Finished(); }));
  EXPECT_TRUE(t->LabelTraceState->text().startsWith("550 frames")) << t->LabelTraceState->text().toStdString();
  EXPECT_EQ(t->Model().Text(549), [&] {
    TFormTrace *fresh = FormMain->OpenLog({dir.filePath("all.log")});
    EXPECT_TRUE(WaitUntil([fresh] { return fresh->Finished(); }));
    const QString text = fresh->Model().Text(549);
    fresh->close();
    return text;
  }());
}

// A database of the window's own (Data&base...), which the main window's
// does not replace; a signal ticked in the overview is plotted over the
// whole file, and a click on the plot shows the nearest of its frames; the
// decoded signals at the end of each line.
// Frames by what their signals say: a condition as the filter, typed and
// taken by Return, a mistake named by its place, and found by F3 and
// Shift+F3 with the count of matches.
TEST_F(TraceWindow, ConditionsFilterAndFind) {
  const QString dbc = WriteCountDbc();
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(dbc, problems));
  FormMain->OpenLog({WriteLog("count.log", 3000)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  // Count is half the frame's number, in the frames of 200 (every third).
  QTest::keyClick(t, Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(t->EditTraceCondition->hasFocus());
  QTest::keyClicks(t->EditTraceCondition, "Count > 100 && Count <= 105");
  QTest::keyClick(t->EditTraceCondition, Qt::Key_Return);
  ASSERT_EQ(t->Model().rowCount(), 3);
  EXPECT_TRUE(t->Model().Text(0).endsWith("00 CA")) << t->Model().Text(0).toStdString(); // frame 202
  EXPECT_EQ(t->LabelTraceNote->text(), "3 frames meet the condition");
  QTest::keyClicks(t->EditTraceCondition, " &&");
  QTest::keyClick(t->EditTraceCondition, Qt::Key_Return);
  EXPECT_EQ(t->LabelTraceNote->text(), "Condition: position 31: the condition ends where a value should follow");
  EXPECT_EQ(t->Model().rowCount(), 3);
  t->EditTraceCondition->selectAll();
  QTest::keyClick(t->EditTraceCondition, Qt::Key_Delete);
  EXPECT_EQ(t->Model().rowCount(), 3000);

  QTest::keyClick(t, Qt::Key_F, Qt::AltModifier);
  QTest::keyClicks(t->EditFind, "Count >= 450 && rx");
  t->ComboFindKind->setFocus();
  QTest::keyClick(t->ComboFindKind, Qt::Key_End);
  ASSERT_EQ(t->ComboFindKind->currentText(), "Condition");
  t->TableTrace->setFocus();
  QTest::keyClick(t->TableTrace, Qt::Key_Home);
  QTest::keyClick(t->TableTrace, Qt::Key_F3);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 901);
  EXPECT_EQ(t->LabelTraceNote->text(), "Match 1 of 630");
  QTest::keyClick(t->TableTrace, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 2998);
  EXPECT_EQ(t->LabelTraceNote->text(), "Match 630 of 630, from the end again");
}

// The current frame in detail beside the log: its signals, its bits in
// their signal's colour, those changed since its identifier's frame before
// in bold red; a click on a signal plots it.
TEST_F(TraceWindow, TheCurrentFrameInDetail) {
  const QString dbc = WriteCountDbc("VAL_ 512 Count 4 \"Four\" ;\n");
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(dbc, problems));
  FormMain->OpenLog({WriteLog("detail.log", 30)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  t->TableTrace->setFocus();
  QTest::keyClick(t->TableTrace, Qt::Key_Home);
  for (int i = 0; i < 4; ++i)
    QTest::keyClick(t->TableTrace, Qt::Key_Down); // frame 4: 200 with 00 04
  TFrameDetailPane *pane = t->FormTraceDetail;
  EXPECT_EQ(pane->Label->text(), "200 on bus 1: Counted");
  ASSERT_EQ(pane->Signals->topLevelItemCount(), 1);
  QTreeWidgetItem *count = pane->Signals->topLevelItem(0);
  EXPECT_EQ(count->text(0), "Count");
  EXPECT_EQ(count->text(1), "4");
  EXPECT_EQ(count->text(2), "2 rpm");
  EXPECT_EQ(count->text(3), "Four");
  QTableWidget *bits = pane->Bits;
  ASSERT_EQ(bits->rowCount(), 2);
  // Byte 1 went from 01 to 04: its bits 0 and 2 changed (columns 7 and 5).
  auto changed = [bits](int row, int column) { return bits->item(row, column)->font().bold(); };
  EXPECT_EQ(bits->item(1, 5)->text(), "1");
  EXPECT_TRUE(changed(1, 5));
  EXPECT_TRUE(changed(1, 7));
  EXPECT_FALSE(changed(1, 6));
  EXPECT_FALSE(changed(0, 0));
  EXPECT_EQ(bits->item(0, 0)->background(), count->background(0)); // Count's bits in its colour
  // The first frame of 200 has none before it.
  QTest::keyClick(t->TableTrace, Qt::Key_Up);
  QTest::keyClick(t->TableTrace, Qt::Key_Up);
  QTest::keyClick(t->TableTrace, Qt::Key_Up);
  EXPECT_EQ(pane->Label->text(), "200 on bus 1: Counted, the first of its identifier");
  ASSERT_TRUE(WaitUntil([t] { return t->TableTraceOverview->topLevelItemCount() == 3; }));
  const QTreeWidgetItem *first = pane->Signals->topLevelItem(0);
  QTest::mouseClick(pane->Signals->viewport(), Qt::LeftButton, {}, pane->Signals->visualItemRect(first).center());
  ASSERT_EQ(t->Plot().Curves().size(), 1u);
  EXPECT_EQ(t->Plot().Curves()[0].Title(), "Counted.Count");
}

// A plot layout opened in a trace window's plot: its signal plotted over
// the whole file from the window's database, ticked in the overview.
TEST_F(TraceWindow, APlotLayoutOpenedOverTheFile) {
  const QString dbc = WriteCountDbc();
  const QString layout = dir.filePath("count.plot");
  WriteFile(layout, "[Layout]\r\nSignals=Counted.Count\r\nSteps=0\r\n");
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(dbc, problems));
  FormMain->OpenLog({WriteLog("layout.log", 30)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(WaitUntil([t] { return t->TableTraceOverview->topLevelItemCount() == 3; }));
  QString error;
  ASSERT_TRUE(t->FormTracePlot->OpenLayout(layout, error)) << error.toStdString();
  ASSERT_EQ(t->Plot().Curves().size(), 1u);
  EXPECT_EQ(t->Plot().Curves()[0].Points.Size(), 10u);
  const QTreeWidgetItem *row = t->TableTraceOverview->topLevelItem(1);
  ASSERT_EQ(row->text(1), "Counted");
  ASSERT_EQ(row->childCount(), 1);
  EXPECT_EQ(row->child(0)->checkState(0), Qt::Checked);
  EXPECT_FALSE(t->FormTracePlot->CheckPlotSteps->isChecked());
}

// This log compared with another chosen in a file dialog: a row per bus
// and identifier, both counts and periods, what differs in words.
TEST_F(TraceWindow, TwoLogsCompared) {
  const QString b = dir.filePath("b.log");
  WriteFile(b, "(1700000000.000000) can0 100#0000\n(1700000000.060000) can0 100#0001\n"
               "(1700000000.120000) can0 100#0002\n(1700000000.010000) can1 7E8#0641\n");
  FormMain->OpenLog({WriteLog("a.log", 30)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  ModalDriver d;
  d.Then(TypeFileName(b));
  QTest::keyClick(t, Qt::Key_P, Qt::AltModifier);
  TFormCompare *compare = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    compare = t->findChild<TFormCompare *>();
    return compare && compare->Done();
  }));
  EXPECT_EQ(d.Seen, QStringList{"TraceCompareDialog"});
  QTreeWidget *table = compare->TableCompare;
  QStringList rows;
  for (int i = 0; i < table->topLevelItemCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
      cells << table->topLevelItem(i)->text(c);
    rows << cells.join('|');
  }
  EXPECT_EQ(rows, (QStringList{"1|100||10|3|30.000|60.000|period 30.0 -> 60.0 ms; byte 1",
                               "1|200||10|0|30.000|-|only in A", "1|300||10|0|30.000|-|only in A",
                               "2|7E8||0|1|-|-|only in B"}))
      << rows.join('\n').toStdString();
  EXPECT_EQ(compare->LabelCompare->text(), "4 identifiers, 4 of them differ; A 30 frames, B 4 frames");
  compare->close();
}

// Both logs' signal on one time axis, each counted from where a condition
// first holds in it: the row chosen gives its signal, a mistake in the
// condition is named with its place.
TEST_F(TraceWindow, TwoLogsPlottedAlignedAtAnEvent) {
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(WriteCountDbc(), problems));
  const QString b = dir.filePath("b.log");
  QByteArray text;
  for (int k = 0; k < 10; ++k) // Count 2k every 10 ms: 6 at 30 ms
    text += QString("(1700000000.%1) can0 200#%2\n")
                .arg(k * 10000, 6, 10, QChar('0'))
                .arg(k * 4, 4, 16, QChar('0'))
                .toLatin1();
  WriteFile(b, text);
  FormMain->OpenLog({WriteLog("a.log", 30)}); // Count i/2 of frame i, every 30 ms from 10 ms
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  TFormCompare *compare = t->CompareWith(b);
  ASSERT_TRUE(WaitUntil([&] { return compare->Done(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(compare));
  QTreeWidget *table = compare->TableCompare;
  const auto rows = table->findItems("200", Qt::MatchExactly, 1);
  ASSERT_EQ(rows.size(), 1);
  table->setFocus();
  table->setCurrentItem(rows[0]);
  EXPECT_EQ(compare->EditCompareSignals->text(), "Counted.Count");

  QTest::keyClick(compare, Qt::Key_A, Qt::AltModifier); // Align at
  ASSERT_TRUE(compare->EditCompareAlign->hasFocus());
  QTest::keyClicks(compare->EditCompareAlign, "Count >=");
  QTest::keyClick(compare->EditCompareAlign, Qt::Key_Return);
  EXPECT_TRUE(compare->LabelComparePlot->text().startsWith("Align at: position 9: ")) << compare->LabelComparePlot->text().toStdString();
  EXPECT_FALSE(compare->Plotting());
  QTest::keyClicks(compare->EditCompareAlign, " 5");
  QTest::keyClick(compare, Qt::Key_P, Qt::AltModifier); // Plot Both
  ASSERT_TRUE(WaitUntil([&] { return compare->FormComparePlot && !compare->Plotting(); }));
  EXPECT_EQ(compare->LabelComparePlot->text(), "Aligned at Count >= 5: A at 0.100000 s, B at 0.030000 s");
  const auto &curves = compare->Plot().Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].Label(), "A: Counted.Count (rpm)");
  EXPECT_EQ(curves[1].Label(), "B: Counted.Count (rpm)");
  ASSERT_EQ(curves[0].Points.Size(), 10u);
  ASSERT_EQ(curves[1].Points.Size(), 10u);
  EXPECT_EQ(curves[0].Points[0].TimeUs, -90000);
  EXPECT_EQ(curves[0].Points[3].TimeUs, 0);
  EXPECT_EQ(curves[0].Points[3].Value, 5);
  EXPECT_EQ(curves[1].Points[3].TimeUs, 0);
  EXPECT_EQ(curves[1].Points[3].Value, 6);
  EXPECT_EQ(compare->FormComparePlot->CurveSeries().size(), 2u);

  // Aligned at each one's start; a signal no database has is said.
  compare->EditCompareAlign->clear();
  compare->EditCompareSignals->setText("Counted.Count, Torque");
  QTest::mouseClick(compare->ButtonComparePlot, Qt::LeftButton);
  EXPECT_EQ(compare->LabelComparePlot->text(), "Signals: no database has a signal \"Torque\"");
  compare->EditCompareSignals->setText("Count");
  QTest::mouseClick(compare->ButtonComparePlot, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !compare->Plotting() && compare->LabelComparePlot->text().startsWith("Aligned"); }));
  EXPECT_EQ(compare->LabelComparePlot->text(), "Aligned at each trace's start: A at 0.000000 s, B at 0.000000 s");
  ASSERT_EQ(compare->Plot().Curves().size(), 2u);
  EXPECT_EQ(compare->Plot().Curves()[0].Points[0].TimeUs, 10000); // A's first frame is 100's
  compare->close();
}

// The window's database edited with keys and the mouse: a message for the
// chosen frame, a signal dragged over its bits, its factor typed, undone and
// redone, a mistake refused, saved as DBC and used by the window.
TEST_F(TraceWindow, TheDatabaseEditedOverTheBitsAndSaved) {
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(WriteCountDbc("VAL_ 512 Count 0 \"Stop; idle\" 1 \"Run\" ;\n"), problems));
  FormMain->OpenLog({WriteLog("edit.log", 30)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  t->TableTrace->setFocus();
  QTest::keyClick(t->TableTrace, Qt::Key_Home);
  for (int i = 0; i < 5; ++i) // frame 5: 300#0005
    QTest::keyClick(t->TableTrace, Qt::Key_Down);
  ASSERT_TRUE(Current(t).contains("300")) << Current(t).toStdString();
  QTest::keyClick(t, Qt::Key_E, Qt::ControlModifier);
  TFormDatabaseEditor *editor = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (editor = t->findChild<TFormDatabaseEditor *>()) && editor->isActiveWindow(); }));
  ASSERT_EQ(editor->TableEditorMessages->topLevelItemCount(), 1);
  EXPECT_EQ(editor->TableEditorMessages->currentItem()->text(1), "Counted");
  // A value name the text form cannot hold (a ";" in it) does not stop the
  // signal's other fields from being changed, and stays as it was.
  editor->TableEditorSignals->setCurrentItem(editor->TableEditorSignals->topLevelItem(0));
  editor->EditEditorUnit->setFocus();
  editor->EditEditorUnit->selectAll();
  QTest::keyClicks(editor->EditEditorUnit, "r/min");
  QTest::keyClick(editor->EditEditorUnit, Qt::Key_Return);
  EXPECT_EQ(editor->LabelEditorNote->text(), "");
  const TSignal &count = editor->Editing().Database().Messages[0].Signals[0];
  EXPECT_EQ(count.Unit, "r/min");
  EXPECT_EQ(count.Detail().Values.at(0), "Stop; idle");

  QTest::keyClick(editor, Qt::Key_G, Qt::AltModifier); // Add Message: the chosen frame's
  ASSERT_TRUE(WaitUntil([&] { return editor->TableEditorMessages->topLevelItemCount() == 2; }));
  EXPECT_EQ(editor->EditEditorId->text(), "300");
  EXPECT_EQ(editor->SpinEditorLength->value(), 2);
  ASSERT_TRUE(editor->EditEditorMessageName->hasFocus());
  QTest::keyClicks(editor->EditEditorMessageName, "Third");
  QTest::keyClick(editor->EditEditorMessageName, Qt::Key_Return);
  EXPECT_EQ(editor->TableEditorMessages->topLevelItem(1)->text(1), "Third");

  // Dragged from byte 1's highest bit to its lowest: a new signal there.
  QTableWidget *bits = editor->TableEditorBits;
  ASSERT_EQ(bits->rowCount(), 2);
  QWidget *grid = bits->viewport();
  QTest::mousePress(grid, Qt::LeftButton, {}, bits->visualItemRect(bits->item(1, 0)).center());
  QTest::mouseMove(grid, bits->visualItemRect(bits->item(1, 4)).center());
  QTest::mouseRelease(grid, Qt::LeftButton, {}, bits->visualItemRect(bits->item(1, 7)).center());
  QTreeWidget *table = editor->TableEditorSignals;
  ASSERT_EQ(table->topLevelItemCount(), 1);
  EXPECT_EQ(table->topLevelItem(0)->text(1), "8");
  EXPECT_EQ(table->topLevelItem(0)->text(2), "8");
  EXPECT_EQ(table->topLevelItem(0)->text(8), "5"); // the chosen frame's byte 1
  EXPECT_EQ(bits->item(1, 7)->text(), "1");

  editor->EditEditorFactor->setFocus();
  editor->EditEditorFactor->selectAll();
  QTest::keyClicks(editor->EditEditorFactor, "0.5");
  QTest::keyClick(editor->EditEditorFactor, Qt::Key_Return);
  EXPECT_EQ(table->topLevelItem(0)->text(8), "2.5");
  QTest::keyClick(editor->EditEditorFactor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(table->topLevelItem(0)->text(8), "5");
  EXPECT_EQ(editor->EditEditorFactor->text(), "1");
  QTest::keyClick(editor->EditEditorFactor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(table->topLevelItem(0)->text(8), "2.5");

  // Sixteen bits from bit 8 do not fit two bytes: said, nothing changed.
  editor->SpinEditorBits->setFocus();
  editor->SpinEditorBits->selectAll();
  QTest::keyClicks(editor->SpinEditorBits, "16");
  QTest::keyClick(editor->SpinEditorBits, Qt::Key_Return);
  EXPECT_EQ(editor->LabelEditorNote->text(), "the signal reaches past the message's 2 bytes");
  EXPECT_EQ(table->topLevelItem(0)->text(2), "8");

  const QString saved = dir.filePath("edited.dbc");
  ModalDriver d;
  d.Then(TypeFileName(saved));
  QTest::mouseClick(editor->ButtonEditorSave, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && QFile::exists(saved); }));
  EXPECT_EQ(d.Seen, QStringList{"EditorSaveDialog"});
  EXPECT_FALSE(editor->Editing().Modified());
  // The window decodes by what was saved.
  ASSERT_NE(t->Database(), nullptr);
  const TDbMessage *third = t->Database()->Find(0x300, false);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Name, "Third");
  ASSERT_EQ(third->Signals.size(), 1u);
  EXPECT_EQ(third->Signals[0].Factor, 0.5);

  // Delete in the list removes the signal; the window does not close over
  // the change until the user says so.
  editor->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_EQ(table->topLevelItemCount(), 0);
  EXPECT_TRUE(editor->Editing().Modified());
  ModalDriver keep;
  keep.Then(PressMessageButton(QMessageBox::Cancel));
  EXPECT_FALSE(t->close());
  EXPECT_TRUE(editor->isVisible());
  ModalDriver drop;
  drop.Then(PressMessageButton(QMessageBox::Close));
  EXPECT_TRUE(editor->close());
}

// Undocumented traffic taken apart: a counter and a checksum found, the
// bits' heat map, the speed found against the car's OBD-II answers, added
// and saved as a DBC through the file dialog.
TEST_F(TraceWindow, UndocumentedTrafficTakenApartAndFittedToTheSpeed) {
  QByteArray text;
  char line[128];
  for (int i = 0; i < 6000; ++i) {
    const int speed = 20 + i / 200; // km/h, in 0.01 km/h with some noise: bytes 2-3, Intel
    const int raw = speed * 100 + i * 37 % 50;
    uint8_t d[8] = {static_cast<uint8_t>(i % 16), 0x40, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                    0, 0, 0, 0};
    for (int k = 0; k < 7; ++k)
      d[7] = static_cast<uint8_t>(d[7] ^ d[k]);
    std::snprintf(line, sizeof line, "(%d.%06d) can0 3A0#%02X%02X%02X%02X%02X%02X%02X%02X\n", 1700000000 + i / 100,
                  i % 100 * 10000, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    text += line;
    if (i % 100 == 50) {
      std::snprintf(line, sizeof line, "(%d.%06d) can0 7E8#03410D%02X00000000\n", 1700000000 + i / 100, 505000,
                    speed);
      text += line;
    }
  }
  const QString log = dir.filePath("unknown.log");
  WriteFile(log, text);
  FormMain->OpenLog({log});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  // The current frame's bits, no database's signal on them: a heat map of
  // how often each changes in its identifier's frames.
  QTest::keyClick(t->TableTrace, Qt::Key_Home);
  QTest::keyClick(t->TableTrace, Qt::Key_Down);
  QTableWidget *bits = t->FormTraceDetail->Bits;
  ASSERT_EQ(bits->rowCount(), 8);
  EXPECT_EQ(bits->item(0, 7)->toolTip(), "changes in 100.0 % of this identifier's frames");
  EXPECT_EQ(bits->item(1, 0)->toolTip(), "changes in 0.0 % of this identifier's frames");
  QTest::keyClick(t, Qt::Key_S, Qt::AltModifier);
  TFormInfer *infer = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    infer = t->findChild<TFormInfer *>();
    return infer && infer->Done();
  }));
  EXPECT_EQ(infer->LabelInfer->text(), "6060 frames, 2 identifiers: 1 counters, 1 checksums, 2 candidate signals");
  QTreeWidgetItem *id = infer->TableInfer->topLevelItem(0);
  ASSERT_EQ(id->text(1), "3A0");
  QStringList found;
  for (int i = 0; i < id->childCount(); ++i)
    found << id->child(i)->text(2) + " " + id->child(i)->text(3);
  EXPECT_EQ(found.mid(0, 2), (QStringList{"counter bits 0-3 Intel", "checksum bits 56-63 Intel"})) << found.join('|').toStdString();
  // The heat map: the counter's lowest bit changes in every frame (bit 0 of
  // byte 0, the grid's last column), byte 1 never (its value shown).
  QApplication::setActiveWindow(infer);
  infer->TableInfer->setCurrentItem(id);
  EXPECT_EQ(infer->TableInferBits->rowCount(), 8);
  EXPECT_EQ(infer->TableInferBits->item(0, 7)->toolTip(), "bit 0: changes in 100.0 % of the frames");
  EXPECT_EQ(infer->TableInferBits->item(1, 1)->text(), "1");
  // Fitted to the vehicle speed the car answered: the Intel field at bit 16.
  QTest::keyClick(infer, Qt::Key_R, Qt::AltModifier);
  QTest::keyClicks(infer->EditInferReference, "obd:0D");
  QTest::keyClick(infer->EditInferReference, Qt::Key_Return);
  ASSERT_GT(infer->TableInferFits->topLevelItemCount(), 0) << infer->LabelInfer->text().toStdString();
  QTreeWidgetItem *best = infer->TableInferFits->topLevelItem(0);
  EXPECT_EQ(best->text(1) + " " + best->text(2), "3A0 bits 16-31 Intel");
  EXPECT_NEAR(best->text(3).toDouble(), 0.01, 0.0002);
  QTest::keyClick(infer, Qt::Key_A, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([infer] { return infer->LabelInfer->text().endsWith("as VehicleSpeed"); }));
  const QString saved = dir.filePath("found.dbc");
  ModalDriver d;
  d.Then(TypeFileName(saved));
  QTest::keyClick(infer, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(saved); }));
  EXPECT_EQ(d.Seen, QStringList{"InferSaveDialog"});
  const TDatabaseFile file = ReadDatabaseFile(saved.toStdString());
  ASSERT_TRUE(file.Database);
  const TDbMessage *m = file.Database->Find(0x3A0, false);
  ASSERT_NE(m, nullptr);
  const int speed = m->SignalIndex("VehicleSpeed");
  ASSERT_GE(speed, 0);
  EXPECT_NEAR(m->Signals[static_cast<size_t>(speed)].Factor, 0.01, 0.0002);
  EXPECT_GE(m->SignalIndex("Counter"), 0);
  // Read again, the trace it took apart goes, and the window with it.
  QTest::mouseClick(t->ButtonTraceReload, Qt::LeftButton);
  EXPECT_EQ(t->findChild<TFormInfer *>(), nullptr);
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
}

TEST_F(TraceWindow, SignalsOfTheWindowsOwnDatabasePlottedOverTheFile) {
  const QString dbc = WriteCountDbc();
  FormMain->OpenLog({WriteLog("plot.log", 3000)});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  ModalDriver d;
  d.Then(TypeFileName(dbc));
  QTest::keyClick(t, Qt::Key_B, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->Database() != nullptr; }));
  EXPECT_EQ(d.Seen, QStringList{"TraceDatabaseDialog"});
  // The window manager's part: the window the closed dialog came from has
  // the keyboard again (the offscreen platform leaves it with the dialog).
  QApplication::setActiveWindow(t);
  QTest::keyClick(t, Qt::Key_L, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->CheckTraceSignals->isChecked(); }));
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(dbc, problems));
  EXPECT_NE(t->Database(), FormMain->Database());

  EXPECT_TRUE(t->Model().Text(4).endsWith("Count=2 rpm")) << t->Model().Text(4).toStdString();
  EXPECT_TRUE(t->Model().Heading().endsWith("Signals"));
  // The wider lines scroll sideways, by keys too, and the heading with them.
  QScrollBar *side = t->TableTrace->horizontalScrollBar();
  ASSERT_GT(side->maximum(), 8);
  QTest::keyClick(t->TableTrace, Qt::Key_Right);
  EXPECT_EQ(side->value(), 8);
  EXPECT_EQ(t->LabelTraceHeading->text(), t->Model().Heading().mid(8));
  QTest::keyClick(t->TableTrace, Qt::Key_Left);
  EXPECT_EQ(t->LabelTraceHeading->text(), t->Model().Heading());

  // The message's row shows that it unfolds into its signal; Space ticks
  // it from whichever cell is current (here the message's name, clicked).
  QTreeWidget *overview = t->TableTraceOverview;
  EXPECT_TRUE(overview->rootIsDecorated());
  QTreeWidgetItem *row = overview->topLevelItem(1);
  ASSERT_EQ(row->text(1), "Counted");
  ASSERT_EQ(row->childCount(), 1);
  const int nameColumn = overview->header()->sectionPosition(1) + overview->header()->sectionSize(1) / 2;
  QTest::mouseClick(overview->viewport(), Qt::LeftButton, {},
                    QPoint(nameColumn, overview->visualItemRect(row).center().y()));
  ASSERT_EQ(overview->currentColumn(), 1);
  QTest::keyClick(overview, Qt::Key_Right);
  QTest::keyClick(overview, Qt::Key_Down);
  QTest::keyClick(overview, Qt::Key_Space);
  ASSERT_EQ(t->Plot().Curves().size(), 1u);
  const TPointStore &points = t->Plot().Curves()[0].Points;
  ASSERT_EQ(points.Size(), 1000u);
  EXPECT_EQ(points.Front().Value, 0.5);
  EXPECT_EQ(points.Back().TimeUs, 29980000);
  EXPECT_EQ(points.Back().Value, 1499);
  TFormPlot *plot = t->FormTracePlot;
  ASSERT_TRUE(WaitUntil([plot] { return plot->isVisible(); }));
  // Every value of a file is there: no Pause, no Clear.
  EXPECT_FALSE(plot->BitBtnPlotPause->isVisible());
  EXPECT_FALSE(plot->BitBtnPlotClear->isVisible());
  plot->Redraw();
  EXPECT_EQ(plot->ViewFromUs(), 10000);
  EXPECT_EQ(plot->ViewToUs(), 29980000);

  QSignalSpy chosen(plot, &TFormPlot::TimeChosen);
  const QRectF area = plot->ChartViewPlot->chart()->plotArea();
  QTest::mouseClick(plot->ChartViewPlot->viewport(), Qt::LeftButton, {},
                    QPoint(static_cast<int>(area.left() + area.width() / 3), static_cast<int>(area.center().y())));
  ASSERT_EQ(chosen.size(), 1);
  const int64_t at = chosen[0][0].toLongLong();
  const QString line = Current(t);
  EXPECT_TRUE(line.contains("Rx    1  200") || line.contains("Tx    1  200")) << line.toStdString();
  const double seconds = line.left(13).trimmed().toDouble();
  EXPECT_LE(std::abs(seconds * 1e6 - static_cast<double>(at)), 15000.0) << line.toStdString() << " " << at;

  // Unticked, the plot lets the signal go.
  QTest::keyClick(overview, Qt::Key_Space);
  EXPECT_TRUE(t->Plot().Curves().empty());
}

// The transport view: a diagnostic session's messages reassembled and
// named, a broken one in its colour, and a row chosen shows its first frame.
TEST_F(TraceWindow, TheTransportViewOfADiagnosticSession) {
  const QString path = dir.filePath("diag.log");
  WriteFile(path, "(1700000000.000000) can0 7E0#0322F19055555555\n"
          "(1700000000.010000) can0 7E8#101462F190574442\n"
          "(1700000000.011000) can0 7E0#3000050000000000\n"
          "(1700000000.016000) can0 7E8#2131323334354142\n"
          "(1700000000.021000) can0 7E8#2243444546474849\n"
          "(1700000000.100000) can0 123#1122\n"
          "(1700000000.200000) can0 7E8#101462F190574442\n"
          "(1700000000.210000) can0 7E8#2331323334354142\n"
          "(1700000002.100000) can0 1CECFF00#200A000200CAFE00\n"
          "(1700000002.150000) can0 1CEBFF00#0101020304050607\n"
          "(1700000002.200000) can0 1CEBFF00#0208090AFFFFFFFF\n"
          "(1700000003.000000) can0 18FEF100#0011223344556677\n"
          "(1700000003.100000) can0 18EEFF00#2A00000000000000\n");
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  QTest::keyClick(t, Qt::Key_R, Qt::AltModifier);
  TFormTransport *view = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (view = t->findChild<TFormTransport *>()) && view->isVisible(); }));
  QTreeView *table = view->TableTransport;
  ASSERT_TRUE(WaitUntil([&] { return !view->LabelTransportState->text().contains("reading"); }));
  const QAbstractItemModel *rows = table->model();
  auto cell = [rows](int row, int column, int role = Qt::DisplayRole) { return rows->index(row, column).data(role); };
  ASSERT_EQ(rows->rowCount(), 5);
  EXPECT_EQ(cell(0, 5).toString(), "ReadDataByIdentifier F190 VIN");
  EXPECT_EQ(cell(1, 5).toString(), "ReadDataByIdentifier response F190 VIN = \"WDB12345ABCDEFGHI\"");
  EXPECT_TRUE(cell(1, 5, Qt::ToolTipRole).toString().contains("STmin 5 ms"));
  EXPECT_EQ(cell(2, 5).toString(), "broken: consecutive frame 3 where 1 was due");
  EXPECT_NE(cell(2, 5, Qt::ForegroundRole), cell(1, 5, Qt::ForegroundRole));
  EXPECT_EQ(cell(3, 1).toString(), "J1939 BAM");
  EXPECT_EQ(cell(3, 5).toString(), "PGN 0FECA DM1: protect lamp on; SPN 1027 FMI 5 seen 6; SPN 2055 FMI 9 seen 10");
  // A single frame said in words; the one that says nothing is the log's.
  EXPECT_TRUE(cell(4, 5).toString().startsWith("PGN 0EE00 AC: address claimed: NAME 000000000000002A (identity 42,"));
  EXPECT_EQ(view->LabelTransportState->text(), "5 messages, 1 broken");
  // The broken answer's first frame, by keys.
  table->setFocus();
  table->setCurrentIndex(rows->index(0, 0));
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 6);
  // Narrowed by what is typed; the row left still shows its frame.
  QApplication::setActiveWindow(view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(view));
  QTest::keyClick(view, Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(view->EditTransportFilter->hasFocus());
  QTest::keyClicks(view->EditTransportFilter, "dm1");
  ASSERT_TRUE(WaitUntil([&] { return rows->rowCount() == 1; }));
  EXPECT_EQ(cell(0, 1).toString(), "J1939 BAM");
  EXPECT_EQ(view->LabelTransportState->text(), "1 of 5 messages shown, 1 broken");
  table->setFocus();
  table->setCurrentIndex(rows->index(0, 0));
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_TRUE(t->Model().Text(t->TableTrace->currentIndex().row()).contains("1CECFF00"));
}

// J1939's view: a column of group, addresses and priority, and the
// overview by group and source, whatever the priority.
// A log of two buses with FD and error frames: the same identifier on each
// bus is a row of its own in the overview, the bus box (by the keyboard)
// shows one bus, FD frames show their flags and every byte, error frames
// stand out.
TEST_F(TraceWindow, BusesFdAndErrorFramesOfAMultiBusLog) {
  const QString path = dir.filePath("two-buses.log");
  WriteFile(path, "(1.000000) can0 18EBFF00#01\n"
          "(1.010000) can1 18EBFF00#02\n"
          "(1.100000) can0 18EBFF00#03\n"
          "(1.200000) can0 18EBFF00#04\n"
          "(1.210000) can1 18EBFF00#05\n"
          "(1.300000) can1 123##3" + QByteArray(64, 'A') + QByteArray(64, '5') + "\n"
          "(1.400000) can1 20000088#0000040A00000000\n");
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  QTreeWidget *overview = t->TableTraceOverview;
  QStringList rows;
  for (int i = 0; i < overview->topLevelItemCount(); ++i)
    rows << overview->topLevelItem(i)->text(0) + "|" + overview->topLevelItem(i)->text(2) + "|" +
                overview->topLevelItem(i)->text(3);
  EXPECT_EQ(rows, QStringList({"2:123|1|", "1:18EBFF00|3|100.000", "2:18EBFF00|2|200.000"}));
  // Every byte of the FD frame, its flags; the error frame in a colour of
  // its own, with no identifier.
  const QString fd = t->Model().Text(5);
  EXPECT_TRUE(fd.contains("  2  123       FD BE  64  AA AA")) << fd.toStdString();
  EXPECT_TRUE(fd.endsWith(QString("55 ").repeated(31) + "55")) << fd.toStdString();
  EXPECT_GE(t->Model().DataEndCharacters(), fd.size());
  const QString tip = t->Model().data(t->Model().index(5), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith("00: AA AA")) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith("48:" + QString(" 55").repeated(16))) << tip.toStdString();
  // The error frame says its class in words, in its line and its tool tip.
  const QString error = t->Model().Text(6);
  EXPECT_TRUE(error.contains("  2            ERR     8  00 00 04 0A")) << error.toStdString();
  const QString why = "protocol violation (bit stuffing) in the data section; bus error";
  EXPECT_TRUE(error.endsWith(why)) << error.toStdString();
  EXPECT_EQ(t->Model().data(t->Model().index(6), Qt::ToolTipRole).toString(), why);
  EXPECT_TRUE(t->Model().data(t->Model().index(6), Qt::ForegroundRole).isValid());
  EXPECT_NE(t->Model().data(t->Model().index(6), Qt::ForegroundRole), t->Model().data(t->Model().index(0), Qt::ForegroundRole));
  // The second bus alone, chosen by the keyboard; an identifier filter
  // leaves the error frame out.
  QTest::keyClick(t, Qt::Key_U, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->ComboTraceBus->hasFocus(); }));
  QTest::keyClick(t->ComboTraceBus, Qt::Key_Down);
  QTest::keyClick(t->ComboTraceBus, Qt::Key_Down);
  EXPECT_EQ(t->ComboTraceBus->currentText(), "Bus 2");
  EXPECT_EQ(t->Model().rowCount(), 4);
  QTest::keyClicks(t->EditTraceIds, "0-1FFFFFFF");
  ASSERT_TRUE(WaitUntil([t] { return t->Model().rowCount() == 3; }));
  // Each bus's load at the bit rates typed: bus 1's 225 bits in 200 ms; bus
  // 2's 203 bits at the nominal rate and the FD frame's 549 at the data
  // rate in 390 ms.
  EXPECT_EQ(t->LabelTraceBuses->text(), "Load: bus 1 0.2 %, bus 2 0.2 %");
  QTest::keyClick(t, Qt::Key_A, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->EditTraceBitRates->hasFocus(); }));
  QTest::keyClick(t->EditTraceBitRates, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(t->EditTraceBitRates, "125k/1M");
  EXPECT_EQ(t->LabelTraceBuses->text(), "Load: bus 1 0.9 %, bus 2 0.6 %");
  QTest::keyClicks(t->EditTraceBitRates, "x");
  EXPECT_EQ(t->LabelTraceBuses->text(), "Load: bit rates as 500k/2M or 1=500k/2M, 2=250k");
  // A bus's own rates, the others' after them.
  QTest::keyClick(t->EditTraceBitRates, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(t->EditTraceBitRates, "1=125k, 500k/2M");
  EXPECT_EQ(t->LabelTraceBuses->text(), "Load: bus 1 0.9 %, bus 2 0.2 %");
}

// Export on a Trigger... (Alt+X): the frames shown from a span before each
// time the condition turns true to a span after it, each time into a file
// of its own; a condition never true writes none.
TEST_F(TraceWindow, ExportOnATriggerEachTimeInAFileOfItsOwn) {
  const QString path = dir.filePath("counts.log");
  QByteArray text;
  for (int i = 0; i < 100; ++i)
    text += QString("(%1.%2) can0 100#%3\n")
                .arg(1700000000 + i / 100)
                .arg(i % 100 * 10000, 6, 10, QChar('0'))
                .arg(i % 50, 2, 16, QChar('0'))
                .toLatin1();
  WriteFile(path, text);
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
  const QString out = dir.filePath("around.log");
  auto ask = [](const char *condition) {
    return [condition](QWidget *w) {
      auto *edit = w->findChild<QLineEdit *>("EditTriggerCondition");
      edit->selectAll();
      QTest::keyClicks(edit, condition);
      for (const char *span : {"EditTriggerBefore", "EditTriggerAfter"}) {
        auto *edit = w->findChild<QLineEdit *>(span);
        edit->selectAll();
        QTest::keyClicks(edit, "0.025");
      }
      QTest::keyClick(w->findChild<QLineEdit *>("EditTriggerCondition"), Qt::Key_Return);
    };
  };
  ModalDriver d;
  d.Then(ask("data[0] == 0x14")).Then(TypeFileName(out));
  QTest::keyClick(t, Qt::Key_X, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(d.Seen.front(), "FormRecordTrigger");
  // 20 and 70 turn it true: the frames 25 ms before to 25 ms after each.
  for (const auto &[file, first] : {std::pair{out, 18}, {dir.filePath("around-2.log"), 68}}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << file.toStdString();
    EXPECT_TRUE(lines[0].contains(QString("100#%1").arg(first % 50, 2, 16, QChar('0')).toUpper()))
        << lines[0].toStdString();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("around-3.log")));
  EXPECT_TRUE(t->LabelTraceNote->text().startsWith("2 occurrences exported: around.log, around-2.log"))
      << t->LabelTraceNote->text().toStdString();
  ModalDriver never;
  never.Then(ask("data[0] == 0x77")).Then(TypeFileName(dir.filePath("none.log")));
  QTest::mouseClick(t->ButtonTraceExportTrigger, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return never.Pending() == 0 && !QApplication::activeModalWidget(); }));
  EXPECT_FALSE(QFile::exists(dir.filePath("none.log")));
  EXPECT_EQ(t->LabelTraceNote->text(), "The condition never turned true: no file written");
}

// A file that times its frames fills in its buses' bit rates, the typed
// ones kept for the buses it did not time.
TEST_F(TraceWindow, BitRatesFromAFileThatTimesItsFrames) {
  const QString path = dir.filePath("timed.asc");
  WriteFile(path, "base hex  timestamps absolute\n"
                  "   0.010000 1  1F3   Rx   d 8 01 02 03 04 05 06 07 08  Length = 444000 BitCount = 111 ID = 499\n"
                  "   0.020000 CANFD   1 Rx   1ff   1 0 8 8 01 02 03 04 05 06 07 08   156000  130 3000 0 0 0 0 0\n"
                  "   0.030000 2  1F3   Rx   d 1 01\n");
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
  EXPECT_EQ(t->EditTraceBitRates->text(), "1=250k/2M, 500k/2M");
  EXPECT_TRUE(t->LabelTraceBuses->text().startsWith("Load: bus 1 ")) << t->LabelTraceBuses->text().toStdString();
}

// Two buses that use one identifier for two messages: with bus 2 chosen,
// Data&base... loads bus 2's own database; its frames are named and plotted
// by it, bus 1's by the one for every bus.
TEST_F(TraceWindow, ADatabaseForOneBus) {
  const QString every = dir.filePath("engine.dbc"), body = dir.filePath("body.dbc");
  WriteFile(every, "VERSION \"\"\nBU_: X\nBO_ 200 EngineData: 2 X\n SG_ Speed : 0|16@1+ (1,0) [0|65535] \"rpm\" X\n");
  WriteFile(body, "VERSION \"\"\nBU_: X\nBO_ 200 BodyData: 2 X\n SG_ Lamp : 8|8@1+ (0.5,0) [0|127] \"%\" X\n");
  const QString path = dir.filePath("shared-id.log");
  WriteFile(path, "(1.000000) can0 0C8#1027\n(1.010000) can1 0C8#0104\n(1.020000) can0 0C8#2003\n"
                  "(1.030000) can1 0C8#0106\n(1.040000) can0 0C8#0000\n");
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  ASSERT_TRUE(WaitUntil([t] { return t->Finished() && t->ComboTraceBus->count() == 3; }));
  auto load = [t](const QString &file) {
    ModalDriver d;
    d.Then(TypeFileName(file));
    QTest::keyClick(t, Qt::Key_B, Qt::AltModifier); // the button clicks itself a moment later
    EXPECT_TRUE(WaitUntil([&d] { return d.Seen == QStringList{"TraceDatabaseDialog"}; }));
    QApplication::setActiveWindow(t);
  };
  load(every);
  ASSERT_TRUE(WaitUntil([t] { return t->Model().Text(1).contains("EngineData"); }));
  QTest::keyClick(t, Qt::Key_U, Qt::AltModifier);
  QTest::keyClick(t->ComboTraceBus, Qt::Key_Down);
  QTest::keyClick(t->ComboTraceBus, Qt::Key_Down);
  ASSERT_EQ(t->ButtonTraceDatabase->text(), "Data&base for bus 2...");
  load(body);
  ASSERT_TRUE(WaitUntil([t] { return t->Model().Text(0).contains("BodyData"); }));
  EXPECT_EQ(t->Model().rowCount(), 2);
  QTest::keyClick(t, Qt::Key_U, Qt::AltModifier);
  QTest::keyClick(t->ComboTraceBus, Qt::Key_Home);
  EXPECT_EQ(t->ButtonTraceDatabase->text(), "Data&base...");
  ASSERT_EQ(t->Model().rowCount(), 5);
  for (int row = 0; row < 5; ++row)
    EXPECT_TRUE(t->Model().Text(row).contains(row % 2 ? "BodyData" : "EngineData")) << t->Model().Text(row).toStdString();
  // The main window's database no longer stands for every bus here.
  EXPECT_EQ(t->Database() == FormMain->Database(), false);

  // Bus 2's message in the overview, its signal ticked: bus 2's frames alone.
  QTreeWidget *overview = t->TableTraceOverview;
  QTreeWidgetItem *row = nullptr;
  for (int i = 0; i < overview->topLevelItemCount(); ++i)
    if (overview->topLevelItem(i)->text(0) == "2:0C8")
      row = overview->topLevelItem(i);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(1), "BodyData");
  overview->setFocus();
  overview->setCurrentItem(row, 0);
  QTest::keyClick(overview, Qt::Key_Right);
  QTest::keyClick(overview, Qt::Key_Down);
  QTest::keyClick(overview, Qt::Key_Space);
  ASSERT_EQ(t->Plot().Curves().size(), 1u);
  const TCurve &lamp = t->Plot().Curves()[0];
  EXPECT_EQ(lamp.Channel, 2);
  ASSERT_EQ(lamp.Points.Size(), 2u);
  EXPECT_EQ(lamp.Points.Front().Value, 2);
  EXPECT_EQ(lamp.Points.Back().Value, 3);
}

TEST_F(TraceWindow, J1939GroupsAndSourcesInTheLogAndTheOverview) {
  const QString path = dir.filePath("truck.log");
  WriteFile(path, "(1.000000) can0 18FEF100#0011223344556677\n"
          "(1.100000) can0 0CFEF100#0011223344556677\n"
          "(1.200000) can0 18FEF117#00AA223344556677\n"
          "(1.300000) can0 123#11\n"
          "(1.400000) can0 18EA00F9#EEFE00\n");
  FormMain->OpenLog({path});
  TFormTrace *t = WaitForTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(t));
  EXPECT_EQ(t->TableTraceOverview->topLevelItemCount(), 5);
  QTest::keyClick(t, Qt::Key_J, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return t->CheckTraceJ1939->isChecked(); }));
  EXPECT_TRUE(t->Model().Text(1).contains("0CFEF100  0FEF1 00>FF 3")) << t->Model().Text(1).toStdString();
  EXPECT_TRUE(t->Model().Text(4).contains("18EA00F9  0EA00 F9>00 6")) << t->Model().Text(4).toStdString();
  EXPECT_TRUE(t->Model().Heading().contains("ID        PGN   SA>DA P"));
  QTreeWidget *overview = t->TableTraceOverview;
  ASSERT_EQ(overview->topLevelItemCount(), 4);
  QStringList rows;
  for (int i = 0; i < overview->topLevelItemCount(); ++i)
    rows << overview->topLevelItem(i)->text(0) + "|" + overview->topLevelItem(i)->text(1) + "|" +
                overview->topLevelItem(i)->text(2);
  EXPECT_EQ(rows, QStringList({"123||1", "0EA00 SA F9|RQST|1", "0FEF1 SA 00|CCVS1|2", "0FEF1 SA 17|CCVS1|1"}));
  // A group's row shows its next frame.
  QTreeWidgetItem *fromOther = overview->topLevelItem(3);
  QTest::mouseClick(overview->viewport(), Qt::LeftButton, {}, overview->visualItemRect(fromOther).center());
  EXPECT_EQ(t->TableTrace->currentIndex().row(), 2);

  // A J1939 database: a group's signal plotted from its source alone,
  // whatever the frames' priority.
  const QString dbc = dir.filePath("truck.dbc");
  WriteFile(dbc, "VERSION \"\"\nBU_: X\nBO_ 2566844672 CCVS1: 8 X\n SG_ Speed : 8|8@1+ (1,0) [0|255] \"km/h\" X\n"
          "BA_DEF_ \"ProtocolType\" STRING;\nBA_DEF_DEF_ \"ProtocolType\" \"J1939\";\n");
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(dbc, problems));
  ASSERT_TRUE(WaitUntil([t] { return t->Database() != nullptr; }));
  const int idColumn = overview->header()->sectionPosition(0) + overview->header()->sectionSize(0) / 2;
  for (int row : {3, 2}) {
    QTreeWidgetItem *group = overview->topLevelItem(row);
    ASSERT_EQ(group->childCount(), 1) << row;
    QTest::mouseClick(overview->viewport(), Qt::LeftButton, {},
                      QPoint(idColumn, overview->visualItemRect(group).center().y()));
    QTest::keyClick(overview, Qt::Key_Right);
    QTest::keyClick(overview, Qt::Key_Down);
    QTest::keyClick(overview, Qt::Key_Space);
  }
  const std::vector<TCurve> &curves = t->Plot().Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].Label(), "CCVS1.Speed SA 17 (km/h)");
  ASSERT_EQ(curves[0].Points.Size(), 1u);
  EXPECT_EQ(curves[0].Points.Front().Value, 170);
  EXPECT_EQ(curves[1].Label(), "CCVS1.Speed SA 00 (km/h)");
  EXPECT_EQ(curves[1].Points.Size(), 2u);
  QTest::keyClick(t, Qt::Key_J, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([t] { return !t->CheckTraceJ1939->isChecked(); }));
  EXPECT_EQ(overview->topLevelItemCount(), 5);
}

} // namespace
