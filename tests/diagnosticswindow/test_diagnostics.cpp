// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostics window against the simulated engine controller, by keys:
// the VIN and trouble codes in one go, a session kept open by tester
// present, a routine answered "pending" first, a request typed in hex, the
// OBD-II current data by its bitmaps, and every exchange in the log.

#include "GuiHelpers.h"
#include "diagnosticswindow/DiagnosticsWindow.h"
#include "widgets/FrameLogView.h"
#include "widgets/LineModels.h"
#include "trace/FrameLog.h"
#include "transportview/TransportModel.h"
#include "transportview/TransportWindow.h"
#include "mainwindow/UnitMain.h"
#include "SimHelpers.h"
#include "simcontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace {

class Diagnostics : public GuiTest {
protected:
  static QStringList Rows(TFormDiagnostics *d) {
    QStringList rows;
    for (int i = 0; i < d->TableDiag->topLevelItemCount(); ++i)
      rows << d->TableDiag->topLevelItem(i)->text(1) + ": " + d->TableDiag->topLevelItem(i)->text(2);
    return rows;
  }
  static void Press(TFormDiagnostics *d, Qt::Key key) {
    QApplication::setActiveWindow(d); // the window manager's part
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    QTest::keyClick(d, key, Qt::AltModifier);
  }
};

TEST_F(Diagnostics, AnEcuAskedByKeysAnswersByName) {
  sim_add_adapter("A1");
  sim_set_ecu("A1", 1);
  Connect();
  ChooseMenuItem(FormMain->mm_Info, Qt::Key_I, Qt::Key_G); // Info > Diagnostics...
  TFormDiagnostics *d = FormMain->FormDiagnostics;
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(WaitUntil([d] { return d->isVisible(); }));

  Press(d, Qt::Key_V); // Read VIN and Trouble Codes
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 4; })) << Rows(d).join('\n').toStdString();
  EXPECT_EQ(Rows(d), QStringList({"request: OBD vehicle information 02 VIN",
                                  "answer: OBD vehicle information response 02 VIN = \"WMV1SIMECU0000042\"",
                                  "request: OBD stored trouble codes",
                                  "answer: OBD stored trouble codes response: 2 codes: P0123 U0456"}));

  // The extended session, kept open past the ECU's five seconds by tester
  // present every two.
  Press(d, Qt::Key_S);
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 6; }));
  EXPECT_EQ(Rows(d)[5], "answer: DiagnosticSessionControl response extendedDiagnosticSession, P2 50 ms, P2* 5000 ms");
  EXPECT_EQ(sim_ecu_session("A1"), 3);
  QTest::qWait(7000);
  EXPECT_EQ(sim_ecu_session("A1"), 3);
  EXPECT_EQ(d->LabelDiagState->text(), "session kept alive by tester present");

  // A routine the ECU takes long for, typed in hex; another tester's answer
  // meanwhile is listed, not taken for the one awaited.
  Press(d, Qt::Key_E);
  ASSERT_TRUE(d->EditDiagRequest->hasFocus());
  QTest::keyClicks(d->EditDiagRequest, "31 01 ff00");
  QTest::keyClick(d->EditDiagRequest, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 8; })) << Rows(d).join('\n').toStdString();
  const auto other = FrameBytes(0, 0, 8, 0x7E8, {0x04, 0x41, 0x0C, 0x1A, 0xF8, 0, 0, 0});
  sim_inject_frame("A1", other.data());
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 9; }));
  if (d->TableDiag->topLevelItemCount() == 9) { // the routine's answer comes two seconds after "pending"
    EXPECT_TRUE(d->LabelDiagState->text().contains("pending")) << d->LabelDiagState->text().toStdString();
  }
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 10; })) << Rows(d).join('\n').toStdString();
  EXPECT_EQ(Rows(d).mid(6), QStringList({"request: RoutineControl startRoutine FF00",
                                         "answer: negative response to RoutineControl: "
                                         "requestCorrectlyReceivedResponsePending (78)",
                                         "answer: OBD current data response: 0C engine speed 1726 rpm",
                                         "answer: RoutineControl response startRoutine FF00: 00"}));
  d->EditDiagRequest->clear();
  QTest::keyClicks(d->EditDiagRequest, "3G");
  QTest::keyClick(d->EditDiagRequest, Qt::Key_Return);
  EXPECT_TRUE(d->LabelDiagState->text().contains("is no request"));

  // The current data: the bitmaps followed from 01 00 to 01 20, then every
  // parameter they name.
  const int before = d->TableDiag->topLevelItemCount();
  Press(d, Qt::Key_O);
  ASSERT_TRUE(WaitUntil([d] { return Rows(d).join('\n').contains("33 barometric pressure 101 kPa"); }))
      << Rows(d).join('\n').toStdString();
  QStringList asked;
  for (const QString &row : Rows(d).mid(before))
    if (row.startsWith("request: "))
      asked << row.mid(9);
  EXPECT_EQ(asked, QStringList({"OBD current data: supported PIDs 01-20", "OBD current data: supported PIDs 21-40",
                                "OBD current data: 05 coolant temperature", "OBD current data: 0C engine speed",
                                "OBD current data: 0D vehicle speed", "OBD current data: 0F intake air temperature",
                                "OBD current data: 11 throttle position", "OBD current data: 2F fuel tank level",
                                "OBD current data: 33 barometric pressure"}));
  EXPECT_TRUE(Rows(d).contains("answer: OBD current data response: 0F intake air temperature 25 degC"));


  // The exchange is in the log: requests sent on 7E0 and 7DF, answers on 7E8.
  QStringList ids;
  const QAbstractItemModel *log = FormMain->ListBoxRx->model();
  for (int r = 0; r < log->rowCount(); ++r) {
    const QString line = log->index(r, 0).data().toString();
    for (const char *id : {"7DF", "7E0", "7E8"})
      if (line.contains(id) && !ids.contains(id))
        ids << id;
  }
  ids.sort();
  EXPECT_EQ(ids, QStringList({"7DF", "7E0", "7E8"}));
}

// The window's own exchanges apart from other traffic, at the log's times;
// the list stays where the user put it; the selected exchange whole below;
// Clear, Copy and Save.
TEST_F(Diagnostics, OwnExchangesAtTheLogsTimesKeptInViewCopiedAndSaved) {
  sim_add_adapter("A1");
  sim_set_ecu("A1", 1);
  Connect();
  QTest::qWait(1000); // the log's clock runs on before the window opens
  ChooseMenuItem(FormMain->mm_Info, Qt::Key_I, Qt::Key_G);
  TFormDiagnostics *d = FormMain->FormDiagnostics;
  ASSERT_TRUE(WaitUntil([d] { return d->isVisible(); }));
  Press(d, Qt::Key_V);
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() >= 4; }));
  // The request's row has the time of its line in the log.
  double logged = -1;
  for (int r = 0; r < RxLineCount() && logged < 0; ++r)
    if (RxLine(r).contains("7DF"))
      logged = RxModel()->At(static_cast<size_t>(r)).TimeUs / 1e6;
  const double row = d->TableDiag->topLevelItem(0)->text(0).toDouble();
  // On the log's clock, not on one started with the window a second later.
  EXPECT_GT(row, 0.9);
  EXPECT_NEAR(row, logged, 0.5) << d->TableDiag->topLevelItem(0)->text(0).toStdString();
  // Nobody asked for this one: listed only with Other traffic (Alt+H).
  const auto other = FrameBytes(0, 0, 8, 0x7E8, {0x04, 0x62, 0xF1, 0x8C, 0x01, 0, 0, 0});
  sim_inject_frame("A1", other.data());
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() == 5; }));
  QTreeWidgetItem *unasked = d->TableDiag->topLevelItem(4);
  EXPECT_TRUE(unasked->isHidden());
  Press(d, Qt::Key_H);
  ASSERT_TRUE(WaitUntil([d] { return d->CheckDiagOther->isChecked(); }));
  EXPECT_FALSE(unasked->isHidden());
  // Scrolled up by the user, the list stays there as rows come.
  for (int i = 0; i < 30; ++i)
    sim_inject_frame("A1", other.data());
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() == 35; }));
  d->TableDiag->scrollToTop();
  d->TableDiag->setCurrentItem(d->TableDiag->topLevelItem(1));
  sim_inject_frame("A1", other.data());
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() == 36; }));
  Settle();
  EXPECT_EQ(d->TableDiag->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(d->TextDiagDetail->toPlainText().contains("VIN = \"WMV1SIMECU0000042\""))
      << d->TextDiagDetail->toPlainText().toStdString();
  // Copy takes the selected row; Save the whole list; Clear empties it.
  d->TableDiag->setFocus();
  QTest::keyClick(d->TableDiag, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("answer\tOBD vehicle information response 02 VIN"))
      << QGuiApplication::clipboard()->text().toStdString();
  QTemporaryDir dir;
  const QString saved = dir.filePath("diag.txt");
  ModalDriver m;
  m.Then(TypeFileName(saved));
  d->ButtonDiagSave->click();
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().count('\n'), 36);
  Press(d, Qt::Key_A);
  ASSERT_TRUE(WaitUntil([d] { return d->TableDiag->topLevelItemCount() == 0; }));
}

// View > Transport Messages: the live bus's messages from the connection
// on, not only from the view's opening, in time order (a broadcast that
// ends after a single frame that began later comes before it), a broken
// one said; J1939 rows name their source and destination.
TEST_F(Diagnostics, TheLiveBusesTransportMessages) {
  sim_add_adapter("A1");
  Connect();
  auto inject = [](bool extended, uint32_t id, std::vector<uint8_t> data) {
    const auto f = FrameBytes(extended ? 4 : 0, 0, static_cast<uint8_t>(data.size()), id, data);
    sim_inject_frame("A1", f.data());
  };
  for (const std::vector<uint8_t> &data : std::vector<std::vector<uint8_t>>{
           {0x10, 0x0C, 0x62, 0xF1, 0x8C, 'S', 'I', 'M'}, {0x21, '0', '0', '0', '4', '1', '7', 0xAA},
           {0x10, 0x14, 0x62, 0xF1, 0x90, 'W', 'M', 'V'}, {0x22, 1, 2, 3, 4, 5, 6, 7}})
    inject(false, 0x7E8, data);
  // A DM1 of 10 bytes by broadcast from 00, and between its packets an
  // address claim of 17.
  inject(true, 0x1CECFF00, {0x20, 0x0A, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
  inject(true, 0x1CEBFF00, {0x01, 0x40, 0xFF, 0x5B, 0x00, 0x64, 0x01, 0x00});
  inject(true, 0x18EEFF17, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  inject(true, 0x1CEBFF00, {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 8; }));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_N);
  TFormTransport *view = FormMain->FormTransport;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(WaitUntil([view] { return view->isVisible(); }));
  const QAbstractItemModel *rows = view->TableTransport->model();
  ASSERT_TRUE(WaitUntil([rows] { return rows->rowCount() >= 4; }));
  EXPECT_EQ(rows->index(0, 5).data().toString(), "ReadDataByIdentifier response F18C ECUSerialNumber = \"SIM000417\"");
  EXPECT_EQ(rows->index(1, 5).data().toString(), "broken: consecutive frame 2 where 1 was due");
  EXPECT_EQ(rows->index(2, 1).data().toString(), "J1939 BAM");
  EXPECT_EQ(rows->index(2, 2).data().toString(), "00 -> FF");
  EXPECT_TRUE(rows->index(3, 5).data().toString().contains("address claimed")) << rows->index(3, 5).data().toString().toStdString();
  EXPECT_EQ(rows->index(3, 2).data().toString(), "17 -> FF");
  for (int r = 1; r < rows->rowCount(); ++r)
    EXPECT_LE(rows->index(r - 1, 0).data().toString().toDouble(), rows->index(r, 0).data().toString().toDouble()) << r;
  ASSERT_TRUE(WaitUntil([view] { return view->LabelTransportState->text().startsWith("4 messages, 1 broken"); }))
      << view->LabelTransportState->text().toStdString();
}

// The live view keeps the newest messages: what it lets go no longer counts,
// broken or not.
TEST(TransportModel, KeepingTheNewestCountsOnlyTheBrokenKept) {
  TTransportModel model;
  std::vector<TTransfer> transfers(5);
  for (size_t i = 0; i < transfers.size(); ++i) {
    transfers[i].StartUs = static_cast<int64_t>(i);
    transfers[i].Broken = i < 2;
  }
  model.Append(transfers);
  EXPECT_EQ(model.Broken(), 2);
  model.Keep(4);
  EXPECT_EQ(model.Broken(), 1);
  model.Keep(2);
  EXPECT_EQ(model.Broken(), 0);
  EXPECT_EQ(model.rowCount(), 2);
}

// A filter chooses rows among the messages kept: messages that come later,
// in their place in time or at the end, show where they belong when their
// texts hold it and not at all otherwise; the newest kept drop the rows of
// the oldest; cleared, every message is a row again.
TEST(TransportModel, AFilterFollowsMessagesAsTheyComeAndGo) {
  TTransportModel model;
  auto transfer = [](int64_t us, bool broadcast) {
    TTransfer t;
    t.StartUs = t.EndUs = us;
    t.Kind = broadcast ? TTransfer::TKind::J1939Broadcast : TTransfer::TKind::IsoTp;
    t.Id = broadcast ? 0xFECA : 0x7E8;
    return t;
  };
  std::vector<TTransfer> batch;
  for (int64_t us = 0; us < 10; ++us)
    batch.push_back(transfer(us * 10, us % 3 == 0));
  model.Append(batch);
  model.SetFilter("bam");
  ASSERT_EQ(model.rowCount(), 4); // at 0, 30, 60 and 90
  EXPECT_EQ(model.Count(), 10);
  // Into their places in time, one shown and one not, and at the end.
  batch = {transfer(35, true), transfer(36, false), transfer(100, true), transfer(101, false)};
  model.Append(batch);
  EXPECT_EQ(model.Count(), 14);
  std::vector<int64_t> shown;
  for (int row = 0; row < model.rowCount(); ++row) {
    shown.push_back(model.FirstFrame(row).TimeUs);
    EXPECT_EQ(model.index(row, TTransportModel::ColProtocol).data().toString(), "J1939 BAM") << row;
  }
  EXPECT_EQ(shown, (std::vector<int64_t>{0, 30, 35, 60, 90, 100}));
  model.Keep(8); // the six oldest go: 0 to 36
  shown.clear();
  for (int row = 0; row < model.rowCount(); ++row)
    shown.push_back(model.FirstFrame(row).TimeUs);
  EXPECT_EQ(shown, (std::vector<int64_t>{60, 90, 100}));
  model.SetFilter({});
  ASSERT_EQ(model.rowCount(), 8);
  EXPECT_EQ(model.FirstFrame(0).TimeUs, 40);
  EXPECT_EQ(model.FirstFrame(7).TimeUs, 101);
}

} // namespace
