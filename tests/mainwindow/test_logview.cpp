// SPDX-License-Identifier: GPL-3.0-or-later
// The View menu: the time stamp column and the rate panel, and how they are
// kept in the settings file.

#include "GuiHelpers.h"
#include "comm/UnitComm.h"
#include "files/IniFile.h"
#include "mainwindow/Application.h"
#include "mainwindow/LogPane.h"
#include "mainwindow/UnitMain.h"
#include "transportview/TransportModel.h"
#include "transportview/TransportWindow.h"
#include "widgets/FrameLogView.h"
#include "widgets/LineModels.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTest>

namespace {

class LogView : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    sim_add_adapter("A1");
  }
  QVariant Time(int row) const { return RxModel()->data(RxModel()->index(row), TFrameLogModel::TimeRole); }
  void Restart() {
    FormMain->close();
    DestroyForms();
    CreateForms();
  }
  QByteArray Settings() {
    QFile f(SettingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(LogView, TimeColumnShowsSecondsWithoutChangingTheLineText) {
  EXPECT_FALSE(FormMain->mv_TimeStamps->isChecked());
  Connect();
  auto f = FrameBytes(0, 0, 2, 0x123, {0x11, 0x22});
  sim_inject_frame("A1", f.data());
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 1; }));
  EXPECT_FALSE(Time(0).isValid());
  FormMain->mv_TimeStamps->trigger();
  ASSERT_TRUE(FormMain->mv_TimeStamps->isChecked());
  const QString t = Time(0).toString();
  EXPECT_TRUE(t.contains(QRegularExpression(R"(^\d+\.\d{6}$)"))) << t.toStdString();
  EXPECT_EQ(t, TimeStampText(RxModel()->At(0).TimeUs));
  EXPECT_EQ(RxLine(0), "Rx\tStd\t  123\t11\t22");
  FormMain->mv_TimeStamps->trigger();
  EXPECT_FALSE(Time(0).isValid());

  EXPECT_EQ(TimeStampText(0), "0.000000");
  EXPECT_EQ(TimeStampText(12345678), "12.345678");
  EXPECT_EQ(TimeStampText(-5), "-0.000005");
}

// View > Find in the Log (Ctrl+F) finds among the rows the log shows: the
// next match with Enter, the one before with Shift+Enter, round the log,
// counted; a text that names nothing says why; the match is held as the
// user's selection while lines come; Escape closes it.
TEST_F(LogView, FindInTheLogByKeys) {
  FormMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
  Connect();
  const uint32_t ids[] = {0x100, 0x7E8, 0x200, 0x7E8, 0x300};
  for (const uint32_t id : ids) {
    auto f = FrameBytes(0, 0, 2, id, {0x11, static_cast<uint8_t>(id)});
    sim_inject_frame("A1", f.data());
  }
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 5; }));
  TLogPane *pane = FormMain->findChild<TLogPane *>();
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->PanelLogFind->isVisible());
  QTest::keyClick(FormMain, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(pane->PanelLogFind->isVisible());
  ASSERT_TRUE(pane->EditLogFind->hasFocus());
  QTest::keyClicks(pane->EditLogFind, "7e8");
  const auto currentId = [pane] {
    return pane->Model->At(pane->Model->LineOfRow(pane->ListBoxRx->currentIndex().row())).ID;
  };
  const int last = RxLineCount() - 1;
  pane->ListBoxRx->setCurrentIndex(pane->Model->index(last));
  QTest::keyClick(pane->EditLogFind, Qt::Key_Return);
  EXPECT_EQ(pane->ListBoxRx->currentIndex().row(), 1);
  EXPECT_EQ(pane->LabelLogFind->text(), "Match 1 of 2, from the start again");
  QTest::keyClick(pane->EditLogFind, Qt::Key_Return);
  EXPECT_EQ(pane->ListBoxRx->currentIndex().row(), 3);
  EXPECT_EQ(currentId(), 0x7E8u);
  EXPECT_EQ(pane->LabelLogFind->text(), "Match 2 of 2");
  QTest::keyClick(pane->EditLogFind, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(pane->ListBoxRx->currentIndex().row(), 1);
  // Frames that come leave the match where it is.
  auto more = FrameBytes(0, 0, 1, 0x400, {0x01});
  sim_inject_frame("A1", more.data());
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 6; }));
  EXPECT_EQ(pane->ListBoxRx->currentIndex().row(), 1);
  // By a data pattern, and a pattern that is none.
  pane->ComboLogFindKind->setCurrentIndex(2);
  pane->EditLogFind->setText("11 0?");
  QTest::keyClick(pane->EditLogFind, Qt::Key_Return);
  EXPECT_EQ(pane->ListBoxRx->currentIndex().row(), 2);
  pane->EditLogFind->setText("11 0");
  QTest::keyClick(pane->EditLogFind, Qt::Key_Return);
  EXPECT_TRUE(pane->LabelLogFind->text().contains("no data pattern")) << pane->LabelLogFind->text().toStdString();
  QTest::keyClick(pane->EditLogFind, Qt::Key_Escape);
  EXPECT_FALSE(pane->PanelLogFind->isVisible());
}

// Transmitted frames' lines show when the adapter accepted them, which is
// later than when they were handed over while the adapter refused them;
// Tx all logs its lines as one run after a received line, and each stamp
// finds its own line.
TEST_F(LogView, TransmittedLinesTakeTheAdapterAcceptanceTimes) {
  Connect();
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  f.write("[Messages]\r\nn=3\r\n0=Std\t  321\t05\r\n1=Std\t  322\t06\r\n2=Std\t  323\t07\r\n");
  f.close();
  TIniFile ini(f.fileName());
  FormMain->LoadSetup(ini);
  auto rx = FrameBytes(0, 0, 2, 0x123, {0x11, 0x22});
  sim_inject_frame("A1", rx.data());
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 1; }));
  const int64_t received = RxModel()->At(0).TimeUs;
  sim_set_transmit_status("A1", 0);
  QTest::mouseClick(FormMain->BitBtnTxAll, Qt::LeftButton);
  ASSERT_EQ(RxLineCount(), 4);
  std::vector<int64_t> handedOver;
  for (int row = 1; row <= 3; ++row)
    handedOver.push_back(RxModel()->At(row).TimeUs);
  ASSERT_TRUE(WaitUntil([] { return CountPrefix(Requests(), "01 05 00 00 00 01 00 00 21 03") >= 3; }));
  const int64_t beforeAccepting = FormMain->DevComm()->ElapsedUs();
  sim_set_transmit_status("A1", 1);
  ASSERT_TRUE(WaitUntil([&] { return RxModel()->At(3).TimeUs != handedOver[2]; }));
  EXPECT_EQ(RxModel()->At(0).TimeUs, received);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_GE(RxModel()->At(row).TimeUs, beforeAccepting) << row;
    EXPECT_EQ(RxLine(row), QString("Tx\tStd\t  32%1\t0%2").arg(row).arg(row + 4));
  }
}

// The choices are written to the settings file only once they were
// changed, so a user who never touches them keeps the file as it was.
TEST_F(LogView, ChoicesSurviveARestartAndUntouchedOnesAreNotWritten) {
  Restart();
  EXPECT_FALSE(Settings().contains("TimeStamps"));
  EXPECT_FALSE(Settings().contains("Rates"));
  FormMain->mv_TimeStamps->trigger();
  FormMain->mv_Rates->trigger();
  Restart();
  EXPECT_TRUE(Settings().contains("TimeStamps=1\r\n"));
  EXPECT_TRUE(Settings().contains("Rates=0\r\n"));
  EXPECT_TRUE(FormMain->mv_TimeStamps->isChecked());
  EXPECT_TRUE(RxModel()->ShowTime());
  EXPECT_FALSE(FormMain->mv_Rates->isChecked());
  FormMain->mv_TimeStamps->trigger();
  FormMain->mv_Rates->trigger();
  Restart();
  EXPECT_TRUE(Settings().contains("TimeStamps=0\r\n"));
  EXPECT_TRUE(Settings().contains("Rates=1\r\n"));
  EXPECT_FALSE(FormMain->mv_TimeStamps->isChecked());
}

TEST_F(LogView, RatePanelFollowsTheConnectionAndTheMenu) {
  FormMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  auto *panel = FormMain->StatusBar1->findChild<QLabel *>("StatusPanelRates");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(RatesText(), "");
  Connect();
  EXPECT_EQ(RatesText(), "Rx 0/s  Tx 0/s  Load 0.0 %");
  // The panel sits after the counters.
  EXPECT_GT(panel->x(), FormMain->StatusBar1->findChild<QLabel *>("StatusPanel2")->x());
  EXPECT_TRUE(panel->isVisible());
  for (int i = 0; i < 20; ++i) {
    auto f = FrameBytes(0, 0, 0, 0);
    sim_inject_frame("A1", f.data());
  }
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 20; }));
  // The next reading (once a second) counts them.
  ASSERT_TRUE(WaitUntil([] { return RatesText() != "Rx 0/s  Tx 0/s  Load 0.0 %"; }));
  EXPECT_TRUE(RatesText().contains(QRegularExpression(R"(^Rx \d+/s  Tx 0/s  Load \d+\.\d %$)")))
      << RatesText().toStdString();
  FormMain->mv_Rates->trigger();
  EXPECT_FALSE(panel->isVisible());
  FormMain->mv_Rates->trigger();
  EXPECT_TRUE(panel->isVisible());
  FormMain->Disconnect();
  EXPECT_EQ(RatesText(), "");
}

} // namespace

namespace {

// A log longer than its view: keys and clicks move by whole rows, and the
// row under the mouse is the one that is chosen.
TEST_F(LogView, KeysAndClicksReachEveryRowOfALongLog) {
  Connect();
  for (int i = 0; i < 200; ++i) {
    auto f = FrameBytes(0, 0, 2, 0x100 + i, {uint8_t(i), 0x55});
    sim_inject_frame("A1", f.data());
  }
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 200; }));
  TFrameLogView *v = FormMain->ListBoxRx;
  const int h = v->RowHeight();
  const int page = v->viewport()->height() / h;
  ASSERT_GT(page, 2);
  ASSERT_LT(page, 200);
  auto shown = [v](int row) { return v->viewport()->rect().contains(v->visualRect(v->model()->index(row, 0))); };
  v->setFocus();
  QTest::keyClick(v, Qt::Key_Home);
  EXPECT_EQ(v->currentIndex().row(), 0);
  EXPECT_TRUE(shown(0));
  QTest::keyClick(v, Qt::Key_PageDown);
  EXPECT_EQ(v->currentIndex().row(), page);
  EXPECT_TRUE(shown(page));
  QTest::keyClick(v, Qt::Key_End);
  EXPECT_EQ(v->currentIndex().row(), 199);
  EXPECT_TRUE(shown(199));
  EXPECT_FALSE(shown(199 - page));
  // The third row shown, then with Shift the fifth: three lines to copy.
  const int first = v->indexAt(QPoint(5, 1)).row();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 4 * h + h / 2));
  QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringList({RxLine(first + 2), RxLine(first + 3), RxLine(first + 4)}).join('\n'));
}

// The log keeps the newest lines up to its limit, set in the settings
// file, and says how many of the oldest went; the counters count them all.
TEST_F(LogView, TheLogKeepsItsNewestLinesAndSaysHowManyWent) {
  Restart();
  {
    QFile f(SettingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Main]\r\nLogLines=100\r\n");
  }
  DestroyForms();
  CreateForms();
  FormMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  Connect();
  // First an answer of the car's (vehicle speed), which the transport view
  // reads off the log's lines as they come, before the limit lets it go.
  const auto speed = FrameBytes(0, 0, 8, 0x7E8, {0x03, 0x41, 0x0D, 0x32, 0, 0, 0, 0});
  sim_inject_frame("A1", speed.data());
  // In runs the adapter's queue holds.
  for (uint32_t i = 0; i < 300; ++i) {
    auto f = FrameBytes(0, 0, 2, 0x100 + (i & 0xFF), {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    sim_inject_frame("A1", f.data());
    if (i % 100 == 99) {
      ASSERT_TRUE(WaitUntil([i] { return RxCounter() == static_cast<int>(i) + 2; }));
    }
  }
  const int kept = RxLineCount();
  EXPECT_GE(kept, 100);
  EXPECT_LE(kept, 101);
  const TTransportModel *messages = FormMain->FormTransport->Model();
  ASSERT_TRUE(WaitUntil([messages] { return messages->rowCount() == 1; }));
  EXPECT_TRUE(messages->index(0, TTransportModel::ColMeaning).data().toString().contains("0D"))
      << messages->index(0, TTransportModel::ColMeaning).data().toString().toStdString();
  // The newest lines, in order: the last is the last frame.
  EXPECT_TRUE(RxModel()->RowText(kept - 1).endsWith("01\t2B")) << RxModel()->RowText(kept - 1).toStdString();
  const QLabel *state = FormMain->findChild<QLabel *>("LabelLogState");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->isVisible());
  EXPECT_TRUE(state->toolTip().contains(QString("%1 oldest lines dropped (the log keeps 100)").arg(301 - kept)) ||
              state->text().contains(QString("%1 oldest lines dropped").arg(301 - kept)))
      << state->text().toStdString();
}

} // namespace
