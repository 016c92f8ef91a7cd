// SPDX-License-Identifier: GPL-3.0-or-later
// Recording every frame to a file and replaying a file onto the bus.

#include "GuiHelpers.h"
#include "session/Session.h"
#include "dialogs/ReplayOptions.h"
#include "formats/Candump.h"
#include "formats/BlfRecords.h"
#include "formats/Csv.h"
#include "formats/LogFormats.h"
#include "files/IniFile.h"
#include "trace/Recorder.h"
#include "trace/Replay.h"
#include "mainwindow/UnitMain.h"

#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <sys/resource.h>

namespace {

class Recording : public GuiTest {
protected:
  QTemporaryDir dir;
  void SetUp() override {
    GuiTest::SetUp();
    sim_add_adapter("A1");
    Connect();
  }
  static QString Panel(const char *name) { return FormMain->StatusBar1->findChild<QLabel *>(name)->text(); }
  static std::vector<TCandumpRecord> ReadFrames(const QString &path, int *others = nullptr) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<TCandumpRecord> frames;
    for (const QByteArray &line : f.readAll().split('\n')) {
      TCandumpRecord r = ParseCandumpLine(std::string_view(line.constData(), line.size()));
      if (r.Kind == TCandumpKind::Frame)
        frames.push_back(r);
      else if (others && !line.isEmpty())
        ++*others;
    }
    return frames;
  }
  static void Inject(uint32_t id) {
    auto f = FrameBytes(0, 0, 1, id, {static_cast<uint8_t>(id)});
    sim_inject_frame("A1", f.data());
  }
};

// Received and sent frames, in order, with their stamps, until stopped;
// the file is readable while the recording runs.
TEST_F(Recording, EveryFrameGoesToTheFileInOrderUntilStopped) {
  const QString path = dir.filePath("rec.log");
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_R);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "Stop &Recording"; }));
  EXPECT_EQ(d.Seen, QStringList{"RecordDialog1"});
  EXPECT_EQ(FormMain->RecordDialog1->windowTitle(), "Record to File");
  // Filtered out of the log, still recorded.
  QTest::keyClicks(FormMain->EditIdFilter, "7FF");
  for (uint32_t id = 1; id <= 30; ++id)
    Inject(id);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 30; }));
  EXPECT_EQ(RxLineCount(), 0);
  // Within a second the lines are in the file, each one whole.
  ASSERT_TRUE(WaitUntil([&] { return ReadFrames(path).size() == 30; }));
  EXPECT_TRUE(Panel("StatusPanelRecording").startsWith("Recording rec.log: 30 frames")) << Panel("StatusPanelRecording").toStdString();
  std::vector<TCandumpRecord> got = ReadFrames(path);
  for (uint32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(got[i].Frame.ID, i + 1);
    EXPECT_EQ(got[i].Frame.Data[0], i + 1);
    if (i > 0) {
      EXPECT_GE(got[i].WallUs, got[i - 1].WallUs);
    }
  }
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_R);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "&Record..."; }));
  Inject(0x99);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 31; }));
  EXPECT_EQ(ReadFrames(path).size(), 30u);
}

// On a trigger: nothing is written until the condition turns true; each
// time it does, the frames kept before it and those after it, the first
// time into the file chosen, the next beside it with its number. A mistake
// in the dialog keeps it open.
TEST_F(Recording, OnATriggerEachTimeInAFileOfItsOwn) {
  const QString path = dir.filePath("trig.log");
  ModalDriver d;
  d.Then([](QWidget *w) {
    auto *edit = w->findChild<QLineEdit *>("EditTriggerCondition");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "data[0] == 0x33 &&");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->findChild<QLabel *>("LabelTriggerProblem")->text(),
              "Condition: position 19: the condition ends where a value should follow");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(w->findChild<QLineEdit *>("EditTriggerBefore"), "0");
    auto *after = w->findChild<QLineEdit *>("EditTriggerAfter");
    after->selectAll();
    QTest::keyClicks(after, "0");
    QTest::keyClick(edit, Qt::Key_Return);
  })
      .Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_T);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "Stop &Recording"; }));
  EXPECT_EQ(d.Seen, (QStringList{"FormRecordTrigger", "RecordDialog1"}));
  EXPECT_FALSE(FormMain->mf_RecordTrigger->isEnabled());
  // Before 50 s: every frame so far is kept before each time.
  for (uint32_t id : {0x11u, 0x33u}) {
    Inject(id);
    ASSERT_TRUE(WaitUntil([id] { return RxCounter() == (id == 0x11 ? 1 : 2); }));
  }
  for (uint32_t id : {0x12u, 0x33u}) {
    Inject(id);
    ASSERT_TRUE(WaitUntil([id] { return RxCounter() == (id == 0x12 ? 3 : 4); }));
  }
  ASSERT_TRUE(WaitUntil([] { return Panel("StatusPanelRecording").contains("(triggered 2 times)"); }))
      << Panel("StatusPanelRecording").toStdString();
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_R);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "&Record..."; }));
  auto ids = [](const QString &file) {
    QStringList out;
    for (const TCandumpRecord &r : ReadFrames(file))
      out << QString::number(r.Frame.ID, 16);
    return out.join(' ');
  };
  EXPECT_EQ(ids(path), "11 33");
  EXPECT_EQ(ids(dir.filePath("trig-2.log")), "11 33 12 33");
}

// A BLF recording: whole containers on the disk within a second, readable
// while it runs; closed with its header's counts and times when stopped.
TEST_F(Recording, ABlfRecordingIsReadableWhileItRunsAndClosedWhenStopped) {
  const QString path = dir.filePath("rec.blf");
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_R);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "Stop &Recording"; }));
  auto frames = [&path] {
    QFile f(path);
    QString error;
    std::vector<TLogRecord> out;
    if (!f.open(QIODevice::ReadOnly))
      return out;
    const auto reader = OpenLogReader(f, path, error);
    TLogRecord r;
    while (reader && reader->Next(r))
      out.push_back(r);
    return out;
  };
  for (uint32_t id = 1; id <= 20; ++id)
    Inject(id);
  ASSERT_TRUE(WaitUntil([&] { return frames().size() == 20; }));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_R);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Record->text() == "&Record..."; }));
  const std::vector<TLogRecord> got = frames();
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[19].Frame.ID, 20u);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  blf::TFileHeader header;
  ASSERT_GE(bytes.size(), static_cast<qsizetype>(sizeof header));
  std::memcpy(&header, bytes.constData(), sizeof header);
  EXPECT_EQ(header.ObjectCount, 20u);
  EXPECT_EQ(header.FileSize, static_cast<uint64_t>(bytes.size()));
  EXPECT_GE(header.Stop.Year, 2024);
}

TEST_F(Recording, DisconnectingStopsAndKeepsTheSentFrames) {
  const QString path = dir.filePath("rec.csv");
  ASSERT_TRUE(FormMain->StartRecording(path));
  QFile list(dir.filePath("tx.vni"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("[Messages]\r\nn=2\r\n0=Std\t  123\t11\r\n1=Ext\t1ABCD\t22\t33\r\n");
  list.close();
  {
    TIniFile ini(list.fileName());
    FormMain->LoadSetup(ini);
  }
  QTest::mouseClick(FormMain->BitBtnTxAll, Qt::LeftButton);
  // Recorded as the adapter accepts them: on the bus, not merely handed over.
  ASSERT_TRUE(WaitUntil([] { return sim_frames_transmitted("A1") == 2; }));
  FormMain->Disconnect();
  EXPECT_EQ(FormMain->mf_Record->text(), "&Record...");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 4); // header, two frames, the empty rest
  EXPECT_EQ(lines[0], CsvHeader);
  EXPECT_TRUE(lines[1].endsWith(",Tx,123,std,0,1,11,1,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(",Tx,0001ABCD,ext,0,2,22 33,1,")) << lines[2].toStdString();
}

// Asked for, the car's speeds are polled while recording: vehicle speed and
// engine speed in turn on 7DF, in the file as sent; the poll stops with it.
TEST_F(Recording, TheCarsSpeedsPolledWhileRecording) {
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_K);
  ASSERT_TRUE(FormMain->mf_RecordPoll->isChecked());
  EXPECT_EQ(sim_frames_transmitted("A1"), 0);
  const QString path = dir.filePath("polled.csv");
  ASSERT_TRUE(FormMain->StartRecording(path));
  EXPECT_TRUE(FormMain->Session()->PollTimer()->isActive());
  ASSERT_TRUE(WaitUntil([] { return sim_frames_transmitted("A1") >= 3; }));
  FormMain->StopRecording();
  EXPECT_FALSE(FormMain->Session()->PollTimer()->isActive());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[1].contains(",Tx,7DF,std,0,8,02 01 0D CC CC CC CC CC,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(",Tx,7DF,std,0,8,02 01 0C CC CC CC CC CC,")) << lines[2].toStdString();
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_K);
  EXPECT_FALSE(FormMain->mf_RecordPoll->isChecked());
}

// A full disk stops the recording with a message naming the file and the
// reason; frames go on being received while the message is open.
TEST_F(Recording, AFullDiskStopsTheRecordingWithAMessage) {
  QString text;
  bool receivedMeanwhile = false;
  ModalDriver d;
  // A busy bus: the receive timer never slows down to wait for a wake-up.
  QTimer bus;
  QObject::connect(&bus, &QTimer::timeout, [] { Inject(0x11); });
  d.Then([&](QWidget *box) {
    const int before = RxCounter();
    receivedMeanwhile = WaitUntil([&] { return RxCounter() > before + 10; });
    PressMessageButton(QMessageBox::Cancel, &text)(box);
  });
  TRecorder probe;
  QString error;
  if (!probe.Start("/dev/full", 0, error) && error.contains("No space"))
    GTEST_SKIP() << "writes to /dev/full fail at once here";
  probe.Stop(error);
  ASSERT_TRUE(FormMain->StartRecording("/dev/full"));
  bus.start(5);
  ASSERT_TRUE(WaitUntil([&] { return FormMain->mf_Record->text() == "&Record..."; }));
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0; }));
  EXPECT_TRUE(text.contains("Recording to \"/dev/full\" stopped: No space left on device")) << text.toStdString();
  EXPECT_TRUE(receivedMeanwhile);
}

// A file's frames go onto the bus in order, on the file's timing; lines
// that are not frames are skipped and counted, and FD frames counted apart.
TEST_F(Recording, ReplaySendsTheFilesFramesInOrderAndCountsWhatItSkips) {
  const QString path = dir.filePath("play.log");
  WriteFile(path, "(1700000000.000000) can0 101#01\n"
          "# a comment\n"
          "(1700000000.020000) can0 102#0202\n"
          "(1700000000.030000) can0 103##1112233\n" // CAN FD
          "garbage\n"
          "\n"
          "(1700000000.040000) can0 1ABCDEF0#R\n");
  sim_trace_clear();
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_P);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0; }));
  EXPECT_EQ(FormMain->ReplayDialog1->windowTitle(), "Replay File");
  ASSERT_TRUE(WaitUntil([] { return Panel("StatusPanelReplay").contains("ended"); }));
  // The FD frame is read, and not sent: the adapter has no record for it.
  EXPECT_EQ(Panel("StatusPanelReplay"), "Replay ended: 3 frames sent, 2 lines skipped, 1 FD or error frames not sent: play.log");
  // Which, and why.
  const QString tip = FormMain->StatusBar1->findChild<QLabel *>("StatusPanelReplay")->toolTip();
  EXPECT_TRUE(tip.endsWith("line 2: a comment\nline 5: not a candump frame line"))
      << tip.toStdString();
  ASSERT_TRUE(WaitUntil([] { return sim_frames_transmitted("A1") == 3; }));
  std::vector<std::string> sent;
  for (const std::string &r : Requests())
    if (r.rfind("01 05", 0) == 0)
      sent.push_back(r);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].substr(24, 11), "01 01 00 00");
  EXPECT_EQ(sent[1].substr(24, 11), "02 01 00 00");
  EXPECT_EQ(sent[2].substr(24, 11), "F0 DE BC 1A");
  EXPECT_EQ(TxCounter(), 3);
  EXPECT_EQ(RxLineCount(), 3);
  EXPECT_EQ(FormMain->mf_Replay->text(), "Re&play...");
}

// Replay Options > Speed, Identifiers and Span...: a mistake keeps the
// dialog open and says why; the replay then sends what was asked, and the
// status bar says what it left out; a click there shows what it skipped.
TEST_F(Recording, ReplayOptionsByKeysAndTheStatusOfWhatWasLeftOut) {
  const QString path = dir.filePath("opts.log");
  WriteFile(path, "(1.000000) can0 101#01\n(1.010000) can0 102#02\n(1.020000) can0 101#03\nnonsense\n"
                  "(1.030000) can0 103#04\n(1.040000) can0 101#05\n");
  QString problem;
  ModalDriver d;
  d.Then([&](QWidget *w) {
     auto *o = static_cast<TFormReplayOptions *>(w);
     QTest::keyClicks(o->EditReplayIds, "zz");
     QTest::keyClick(o, Qt::Key_F, Qt::AltModifier);
     QTest::keyClicks(o->EditReplayFrom, "0.005");
     QTest::keyClick(o, Qt::Key_T, Qt::AltModifier);
     QTest::keyClicks(o->EditReplayTo, "0.035");
     QTest::keyClick(o->EditReplayTo, Qt::Key_Return);
     problem = o->LabelReplayProblem->text();
     o->EditReplayIds->clear();
     QTest::keyClicks(o->EditReplayIds, "101");
     QTest::keyClick(o->EditReplayTo, Qt::Key_Return);
   }).Then(TypeFileName(path));
  // File > Replay Options > Speed, Identifiers and Span...
  ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
  QTest::keyClick(FormMain, Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mm_File->isVisible(); }));
  QTest::keyClick(FormMain->mm_File, Qt::Key_O);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_ReplayOptions->isVisible(); }));
  QTest::keyClick(FormMain->mf_ReplayOptions, Qt::Key_S);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 1; }));
  EXPECT_TRUE(problem.startsWith("Identifiers: ")) << problem.toStdString();
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_P);
  ASSERT_TRUE(WaitUntil([] { return Panel("StatusPanelReplay").contains("ended"); }));
  EXPECT_EQ(Panel("StatusPanelReplay"),
            "Replay ended: 1 frames sent, 1 lines skipped, 3 left out (101, 0.005 s to 0.035 s): opts.log");
  ASSERT_TRUE(WaitUntil([] { return sim_frames_transmitted("A1") == 1; }));
  QString told;
  ModalDriver shown;
  shown.Then(PressMessageButton(QMessageBox::Ok, &told));
  QWidget *panel = FormMain->StatusBar1->findChild<QLabel *>("StatusPanelReplay");
  QTest::mouseClick(panel, Qt::LeftButton);
  EXPECT_TRUE(told.contains("line 4: not a candump frame line")) << told.toStdString();
}

TEST_F(Recording, ReplayLoopsUntilStoppedAndNeedsAConnection) {
  const QString path = dir.filePath("loop.log");
  WriteFile(path, "(1.000000) can0 101#01\n(1.001000) can0 102#02\n");
  FormMain->mf_ReplayLoop->setChecked(true);
  FormMain->mf_ReplayFast->setChecked(true);
  ASSERT_TRUE(FormMain->StartReplay(path));
  ASSERT_TRUE(WaitUntil([] { return sim_frames_transmitted("A1") >= 6; }));
  EXPECT_EQ(FormMain->mf_Replay->text(), "Stop Re&play");
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_P);
  ASSERT_TRUE(WaitUntil([] { return FormMain->mf_Replay->text() == "Re&play..."; }));
  FormMain->Disconnect();
  QString text;
  ModalDriver d;
  d.Then(PressMessageButton(QMessageBox::Cancel, &text));
  EXPECT_FALSE(FormMain->StartReplay(path));
  EXPECT_EQ(d.Seen, QStringList{"MessageNotConnected"});
}

} // namespace
