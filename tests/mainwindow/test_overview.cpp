// SPDX-License-Identifier: GPL-3.0-or-later
// The overview by identifier, copying lines, the pause and the identifier
// filter, driven through the window's keys.

#include "GuiHelpers.h"
#include "plot/UnitPlot.h"
#include "widgets/FrameDetailPane.h"
#include "database/DbcReader.h"
#include "widgets/LineModels.h"
#include "widgets/LogExport.h"
#include "trace/FrameLog.h"
#include "mainwindow/Overview.h"
#include "widgets/FrameLogView.h"
#include "mainwindow/OverviewPane.h"
#include "mainwindow/UnitMain.h"
#include "tracewindow/CompareWindow.h"
#include "tracewindow/InferWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>

namespace {

TLogLine Line(uint32_t id, int64_t us, std::vector<uint8_t> data = {1, 2}, bool extended = false,
              TDirection dir = TDirection::Rx) {
  TFrame m{};
  m.ID = id;
  SetExtended(m, extended);
  m.DLC = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), m.Data);
  return TLogLine::From(dir, m, us);
}

// Known stamps: 0x100 every 10 ms but one gap of 14 ms and one of 6 ms; the
// same identifier extended, and sent, are rows of their own.
TEST(OverviewModel, CountsPeriodsJitterAndChangedBytes) {
  TOverviewModel m;
  const int64_t stamps[] = {0, 10000, 24000, 30000, 40000};
  for (int64_t t : stamps)
    m.Add(Line(0x100, t, {0x11, t == 30000 ? uint8_t(0x99) : uint8_t(0x22)}));
  m.Add(Line(0x100, 5000, {7}, true));
  m.Add(Line(0x100, 6000, {7}, false, TDirection::Tx));
  EXPECT_EQ(m.rowCount(), 0); // nothing shown before a refresh
  m.Refresh(40500);
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.RowText(0), "Rx\tStd\t100\t\t2\t11 22\t5\t10.0\t\t6.0 - 14.0\t0.0");
  EXPECT_EQ(m.RowText(1), "Rx\tExt\t00000100\t\t1\t07\t1\t\t\t\t0.0");
  EXPECT_EQ(m.RowText(2), "Tx\tStd\t100\t\t1\t07\t1\t\t\t\t0.0");
  // The second byte changed at 30 ms and back at 40 ms: lit for a second.
  EXPECT_EQ(m.index(0, TOverviewModel::ColData).data(TOverviewModel::ChangedBytesRole).toInt(), 0b10);
  m.Refresh(40000 + TOverviewStatistics::ChangeShownUs + 1);
  EXPECT_EQ(m.index(0, TOverviewModel::ColData).data(TOverviewModel::ChangedBytesRole).toInt(), 0);
  EXPECT_EQ(m.index(0, TOverviewModel::ColLastSeen).data().toString(), "1.0");
  // The period is over the newest intervals only.
  for (int i = 1; i <= TOverviewStatistics::Intervals; ++i)
    m.Add(Line(0x100, 40000 + i * 20000));
  m.Refresh(400000);
  EXPECT_EQ(m.index(0, TOverviewModel::ColPeriod).data().toString(), "20.0");
  EXPECT_EQ(m.index(0, TOverviewModel::ColJitter).data().toString(), "20.0 - 20.0");
  m.Clear();
  EXPECT_EQ(m.rowCount(), 0);
}

// With a database: the expected period beside the measured one, a message
// late by more than half its period marked, one expected and never seen a
// row marked missing, comments as tool tips.
TEST(OverviewModel, ExpectedPeriodsLateAndMissingMessages) {
  const TDatabase db = ReadDbc("BO_ 256 Fast: 1 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                               "BO_ 512 Slow: 1 X\nBO_ 768 Never: 1 X\nBO_ 1024 Event: 1 X\n"
                               "CM_ BO_ 256 \"The fast one\";\nCM_ SG_ 256 A \"Signal A\";\n"
                               "BA_ \"GenMsgCycleTime\" BO_ 256 10;\nBA_ \"GenMsgCycleTime\" BO_ 512 100;\n"
                               "BA_ \"GenMsgCycleTime\" BO_ 768 50;\n");
  TOverviewModel m;
  m.SetDatabase(&db);
  for (int64_t t : {0, 10000, 20000})
    m.Add(Line(0x100, t, {1}));
  m.Add(Line(0x200, 0, {1}));
  m.Add(Line(0x400, 0, {1}));
  m.Refresh(25000);
  ASSERT_EQ(m.rowCount(), 4);
  auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return m.index(row, column).data(role); };
  EXPECT_EQ(cell(0, TOverviewModel::ColPeriod).toString(), "10.0");
  EXPECT_EQ(cell(0, TOverviewModel::ColExpected).toString(), "10");
  EXPECT_EQ(cell(2, TOverviewModel::ColExpected).toString(), "");
  // Never seen: a row of its own, marked.
  EXPECT_EQ(cell(3, TOverviewModel::ColName).toString(), "Never");
  EXPECT_EQ(cell(3, TOverviewModel::ColCount).toString(), "0");
  EXPECT_EQ(cell(3, TOverviewModel::ColLastSeen).toString(), "");
  EXPECT_TRUE(cell(3, TOverviewModel::ColId, Qt::BackgroundRole).isValid());
  EXPECT_TRUE(cell(3, TOverviewModel::ColId, Qt::ToolTipRole).toString().startsWith("missing"));
  EXPECT_FALSE(cell(0, TOverviewModel::ColId, Qt::BackgroundRole).isValid());
  EXPECT_EQ(cell(0, TOverviewModel::ColId, Qt::ToolTipRole).toString(), "The fast one");
  EXPECT_EQ(m.index(0, TOverviewModel::ColName, m.index(0, 0)).data(Qt::ToolTipRole).toString(), "Signal A");
  // 20 ms after its last frame, the 10 ms message is late; the 100 ms one
  // 40 ms after its is not.
  m.Refresh(40000);
  EXPECT_TRUE(cell(0, TOverviewModel::ColId, Qt::BackgroundRole).isValid());
  EXPECT_TRUE(cell(0, TOverviewModel::ColId, Qt::ToolTipRole).toString().contains("late: last seen 20 ms ago"));
  EXPECT_FALSE(cell(1, TOverviewModel::ColId, Qt::BackgroundRole).isValid());
  // It comes: no longer missing.
  m.Add(Line(0x300, 41000, {1}));
  m.Refresh(42000);
  EXPECT_EQ(cell(3, TOverviewModel::ColCount).toString(), "1");
  EXPECT_FALSE(cell(3, TOverviewModel::ColId, Qt::BackgroundRole).isValid());
}

class Overview : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    sim_add_adapter("A1");
    Connect();
  }
  // A database of the messages given, loaded as the window's.
  static void LoadDbc(const QTemporaryDir &dir, const QByteArray &messages) {
    const QString path = dir.filePath("test.dbc");
    WriteFile(path, "VERSION \"\"\nBU_: X\n" + messages);
    QStringList problems;
    ASSERT_TRUE(FormMain->LoadDatabase(path, problems));
  }
  static void Inject(uint32_t id, uint8_t b0 = 0x11) {
    auto f = FrameBytes(0, 0, 2, id, {b0, 0x22});
    sim_inject_frame("A1", f.data());
  }
};

TEST_F(Overview, ViewMenuSwitchesToOneRowPerIdentifierAndCopiesItsRows) {
  for (uint32_t id : {0x300u, 0x100u, 0x300u, 0x200u, 0x300u})
    Inject(id);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 5; }));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  EXPECT_TRUE(FormMain->mv_Overview->isChecked());
  EXPECT_TRUE(FormMain->TableOverview->isVisible());
  EXPECT_FALSE(FormMain->ListBoxRx->isVisible());
  EXPECT_TRUE(FormMain->TableOverview->hasFocus());
  QTreeView *t = FormMain->TableOverview;
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 3; }));
  // Sorted by identifier; a click on the count's header sorts by count.
  EXPECT_EQ(t->model()->index(0, TOverviewModel::ColId).data().toString(), "100");
  EXPECT_EQ(t->model()->index(2, TOverviewModel::ColCount).data().toString(), "3");
  QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
  const QStringList rows = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith("Rx\tStd\t100\t\t2\t11 22\t1\t")) << rows[0].toStdString();
  EXPECT_TRUE(rows[2].startsWith("Rx\tStd\t300\t\t2\t11 22\t3\t")) << rows[2].toStdString();
  EXPECT_EQ(rows[2].split('\t').size(), TOverviewModel::ColumnCount);
  // Clear empties it too; the View item goes back to the log.
  QTest::keyClick(FormMain, Qt::Key_L, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 0; }));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  EXPECT_TRUE(FormMain->ListBoxRx->isVisible());
  EXPECT_TRUE(FormMain->ListBoxRx->hasFocus());
}

// J1939: the frames of one parameter group and source share a row whatever
// their priority and destination, and either way of counting is whole when
// chosen, late or early.
TEST_F(Overview, ViewMenuCountsByJ1939GroupAndSource) {
  for (uint32_t id : {0x18FEF100u, 0x0CFEF100u, 0x18FEF117u, 0x18EA00F9u, 0x18EA17F9u, 0x123u}) {
    auto f = FrameBytes(id > 0x7FF ? 4 : 0, 0, 2, id, {0x11, 0x22});
    sim_inject_frame("A1", f.data());
  }
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 6; }));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_J);
  EXPECT_TRUE(FormMain->mv_OverviewJ1939->isChecked());
  EXPECT_TRUE(FormMain->TableOverview->isVisible());
  QTreeView *t = FormMain->TableOverview;
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 4; }));
  QStringList rows;
  for (int r = 0; r < 4; ++r)
    rows << t->model()->index(r, TOverviewModel::ColId).data().toString() + ' ' +
                t->model()->index(r, TOverviewModel::ColName).data().toString() + ' ' +
                t->model()->index(r, TOverviewModel::ColCount).data().toString();
  EXPECT_EQ(rows, (QStringList{"123  1", "0EA00 SA F9 RQST 2", "0FEF1 SA 00 CCVS1 2", "0FEF1 SA 17 CCVS1 1"}));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_J);
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 6; }));
  EXPECT_EQ(t->model()->index(1, TOverviewModel::ColId).data().toString(), "0CFEF100");
}

TEST_F(Overview, CtrlCCopiesTheSelectedLogLinesAsShown) {
  Inject(0x123);
  Inject(0x456, 0x33);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 2; }));
  FormMain->ListBoxRx->setFocus();
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), RxLine(0) + "\n" + RxLine(1));
  // A click beside the lines clears the selection; the current line is
  // copied then.
  QWidget *area = FormMain->ListBoxRx->viewport();
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10, area->height() - 5));
  ASSERT_TRUE(FormMain->ListBoxRx->selectionModel()->selectedIndexes().isEmpty());
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), RxLine(FormMain->ListBoxRx->currentIndex().row()));
  // With time stamps shown, each line begins with its time, as drawn.
  FormMain->mv_TimeStamps->setChecked(true);
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith("\t" + RxLine(1)));
  EXPECT_EQ(lines[1].section('\t', 0, 0), TimeStampText(RxModel()->At(1).TimeUs));
}

// Lines selected by the user stay selected while new lines come, and are
// what Ctrl+C copies; End follows the newest line again.
TEST_F(Overview, ASelectionSurvivesNewLines) {
  Inject(0x100);
  Inject(0x101);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 2; }));
  QLabel *state = FormMain->PanelRx->findChild<QLabel *>("LabelLogState");
  EXPECT_FALSE(state->isVisible());
  FormMain->ListBoxRx->setFocus();
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(state->isVisible());
  Inject(0x102);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 3; }));
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), RxLine(0) + "\n" + RxLine(1));
  // A line of its own chosen above the last one is held too.
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_Home);
  Inject(0x103);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 4; }));
  EXPECT_EQ(RxItemIndex(), 0);
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_End);
  EXPECT_FALSE(state->isVisible());
  Inject(0x104);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 5; }));
  EXPECT_EQ(RxItemIndex(), 4);
}

TEST_F(Overview, PauseKeepsTheViewStillAndLosesNothing) {
  Inject(0x100);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 1; }));
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(FormMain->mv_Pause->isChecked());
  // Shown where the log is, with what waits.
  QLabel *state = FormMain->PanelRx->findChild<QLabel *>("LabelLogState");
  EXPECT_TRUE(state->isVisible());
  for (uint32_t id = 0x101; id <= 0x105; ++id)
    Inject(id);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 6; }));
  EXPECT_EQ(RxLineCount(), 1);
  EXPECT_EQ(RxItemIndex(), 0);
  EXPECT_EQ(state->text(), "paused: 5 new lines");
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_Pause);
  EXPECT_FALSE(state->isVisible());
  EXPECT_FALSE(FormMain->mv_Pause->isChecked());
  ASSERT_EQ(RxLineCount(), 6);
  EXPECT_TRUE(RxLine(5).contains("105"));
  EXPECT_EQ(RxItemIndex(), 5);
}

// The same box takes a condition over the signals: the kept lines that
// meet it show, new ones as they come; cleared, all show.
TEST_F(Overview, AConditionOverSignalsInTheFilterBox) {
  QTemporaryDir dir;
  LoadDbc(dir, "BO_ 256 Tank: 2 X\n SG_ Level : 0|8@1+ (0.5,0) [0|127] \"l\" X\n");
  for (uint8_t level : {10, 80, 90, 20, 100})
    Inject(0x100, level);
  Inject(0x200, 200);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 6; }));
  QLineEdit *edit = FormMain->EditIdFilter;
  QTest::keyClicks(edit, "Level >= 40 || id == 200");
  EXPECT_TRUE(edit->styleSheet().isEmpty()) << edit->toolTip().toStdString();
  ASSERT_EQ(RxLineCount(), 4);
  EXPECT_TRUE(RxLine(0).contains("50")) << RxLine(0).toStdString();
  EXPECT_TRUE(RxLine(3).contains("200"));
  Inject(0x100, 30);
  Inject(0x100, 120);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 8; }));
  ASSERT_EQ(RxLineCount(), 5);
  // A signal no database has is a mistake; the last condition stays.
  QTest::keyClicks(edit, " || Fuel > 1");
  EXPECT_FALSE(edit->styleSheet().isEmpty());
  EXPECT_TRUE(edit->toolTip().contains("no signal named \"Fuel\"")) << edit->toolTip().toStdString();
  ASSERT_EQ(RxLineCount(), 5);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(RxLineCount(), 8);
}

// View > Frame Detail: the current line's signals and bits beside the live
// log, the bits changed since the identifier's frame before in bold; a
// click on a signal plots it.
TEST_F(Overview, TheCurrentFrameInDetailBesideTheLiveLog) {
  QTemporaryDir dir;
  LoadDbc(dir, "BO_ 256 Tank: 2 X\n SG_ Level : 0|8@1+ (0.5,0) [0|127] \"l\" X\n");
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_D);
  ASSERT_TRUE(FormMain->mv_Detail->isChecked());
  TFrameDetailPane *pane = FormMain->PanelRx->findChild<TFrameDetailPane *>();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->isVisible());
  Inject(0x100, 0x10);
  Inject(0x100, 0x14);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 2; }));
  // The last line is the current one as lines come.
  ASSERT_TRUE(WaitUntil([pane] { return pane->Signals->topLevelItemCount() == 1; }));
  EXPECT_EQ(pane->Label->text(), "100: Tank");
  EXPECT_EQ(pane->Signals->topLevelItem(0)->text(2), "10 l");
  // 10 to 14: bit 2 of byte 0 changed, bit 4 did not.
  EXPECT_TRUE(pane->Bits->item(0, 5)->font().bold());
  EXPECT_FALSE(pane->Bits->item(0, 3)->font().bold());
  // The bits no signal holds in the colour of how often they change, as the
  // overview counts them: byte 1 never has; bit 2 of byte 0 did each time.
  EXPECT_EQ(pane->Bits->item(1, 7)->background().color(), ChangeHeat(0));
  FormMain->mv_Overview->trigger();
  const QAbstractItemModel *overview = FormMain->TableOverview->Model();
  ASSERT_TRUE(WaitUntil([overview] { return overview->rowCount() == 1; }));
  const QModelIndex data = overview->index(0, TOverviewModel::ColData);
  const QByteArray heat = overview->data(data, TOverviewModel::BitHeatRole).toByteArray();
  ASSERT_EQ(heat.size(), 64);
  EXPECT_EQ(static_cast<uint8_t>(heat[2]), 255);
  EXPECT_EQ(static_cast<uint8_t>(heat[4]), 0);
  FormMain->mv_Overview->trigger();
  const QTreeWidgetItem *level = pane->Signals->topLevelItem(0);
  QTest::mouseClick(pane->Signals->viewport(), Qt::LeftButton, {}, pane->Signals->visualItemRect(level).center());
  ASSERT_TRUE(WaitUntil([] { return FormMain->FormPlot->CurveSeries().size() == 1; }));
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_D);
  EXPECT_FALSE(pane->isVisible());
}

// The filter chooses what the log shows of what it keeps: cleared, every
// line is back, and an export holds what the log shows.
TEST_F(Overview, IdentifierFilterShowsTheKeptLinesThatPassAndAMistakeChangesNothing) {
  QLineEdit *edit = FormMain->EditIdFilter;
  QTest::keyClicks(edit, "100-1FF, !150");
  for (uint32_t id : {0x100u, 0x150u, 0x200u, 0x1FFu})
    Inject(id);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 4; }));
  ASSERT_EQ(RxLineCount(), 2);
  EXPECT_TRUE(RxLine(0).contains("100"));
  EXPECT_TRUE(RxLine(1).contains("1FF"));
  // A typing mistake is shown and the filter that read stays in force.
  QTest::keyClicks(edit, ", 3G");
  EXPECT_FALSE(edit->styleSheet().isEmpty());
  EXPECT_TRUE(edit->toolTip().contains("at character")) << edit->toolTip().toStdString();
  Inject(0x200);
  Inject(0x101);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 6; }));
  ASSERT_EQ(RxLineCount(), 3);
  EXPECT_TRUE(RxLine(2).contains("101"));
  // The overview counts the bus, not what the log shows.
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  QTreeView *t = FormMain->TableOverview;
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 5; }));
  EXPECT_EQ(t->model()->index(2, TOverviewModel::ColId).data().toString(), "150");
  EXPECT_EQ(t->model()->index(4, TOverviewModel::ColId).data().toString(), "200");
  EXPECT_EQ(t->model()->index(4, TOverviewModel::ColCount).data().toString(), "2");
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  // Emptied, it shows every line kept meanwhile.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_TRUE(edit->styleSheet().isEmpty());
  ASSERT_EQ(RxLineCount(), 6);
  EXPECT_TRUE(RxLine(1).contains("150"));
  EXPECT_TRUE(RxLine(4).contains("200"));
  Inject(0x200);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 7; }));
  // Typed again, it hides what it did, and the file written holds what shows.
  QTest::keyClicks(edit, "!200");
  ASSERT_EQ(RxLineCount(), 4);
  QTemporaryDir dir;
  const QString path = dir.filePath("shown.log");
  QString error;
  ASSERT_TRUE(ExportLogFile(FormMain, *RxModel(), path, error, {})) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList ids = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(ids.size(), 4);
  for (const char *id : {"100#", "150#", "1FF#", "101#"})
    EXPECT_EQ(ids.filter(id).size(), 1) << id;
  // The adapter's bus is bus 1: an entry bound to another shows none of it.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, "2:*");
  EXPECT_EQ(RxLineCount(), 0);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, "1:200");
  EXPECT_EQ(RxLineCount(), 3);
}

// File > Compare the Log With... sets what the live log keeps (A) beside a
// file (B): identifiers in one only, both counts; a signal of both plotted.
TEST_F(Overview, TheLiveLogComparedWithAFile) {
  QTemporaryDir dir;
  LoadDbc(dir, "BO_ 256 Head: 2 X\n SG_ First : 0|8@1+ (1,0) [0|255] \"\" X\n");
  Inject(0x100, 0x11);
  Inject(0x100, 0x33);
  Inject(0x200);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 3; }));
  const QString path = dir.filePath("other.log");
  WriteFile(path, "(1.000000) can0 100#11\n(1.010000) can0 300#22\n");
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_C);
  TFormCompare *compare = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    compare = FormMain->findChild<TFormCompare *>();
    return compare && compare->Done();
  }));
  EXPECT_TRUE(compare->windowTitle().contains("the live log (A) with other.log (B)"))
      << compare->windowTitle().toStdString();
  QStringList rows;
  for (int i = 0; i < compare->TableCompare->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *row = compare->TableCompare->topLevelItem(i);
    rows << row->text(1) + " " + row->text(3) + "/" + row->text(4) + " " + row->text(7);
  }
  EXPECT_TRUE(rows.contains("200 1/0 only in A")) << rows.join(" | ").toStdString();
  EXPECT_TRUE(rows.contains("300 0/1 only in B")) << rows.join(" | ").toStdString();
  EXPECT_EQ(rows.filter(QRegularExpression("^100 2/1")).size(), 1) << rows.join(" | ").toStdString();
  compare->TableCompare->setCurrentItem(compare->TableCompare->findItems("100", Qt::MatchExactly, 1).value(0));
  EXPECT_EQ(compare->EditCompareSignals->text(), "Head.First");
  ASSERT_TRUE(compare->PlotBoth());
  ASSERT_TRUE(WaitUntil([&] { return !compare->Plotting(); }));
  const auto &curves = compare->Plot().Curves();
  ASSERT_EQ(curves.size(), 2u) << compare->LabelComparePlot->text().toStdString();
  ASSERT_EQ(curves[0].Points.Size(), 2u);
  EXPECT_EQ(curves[0].Points[0].Value, 0x11);
  EXPECT_EQ(curves[0].Points[1].Value, 0x33);
  ASSERT_EQ(curves[1].Points.Size(), 1u);
  EXPECT_EQ(curves[1].Points[0].TimeUs, 0);
  // The live log cleared: A is what it keeps now, nothing.
  QTest::mouseClick(FormMain->PanelRx->findChild<QPushButton *>("BitBtnRxClear"), Qt::LeftButton);
  ASSERT_TRUE(compare->PlotBoth());
  ASSERT_TRUE(WaitUntil([&] { return !compare->Plotting(); }));
  EXPECT_EQ(compare->LabelComparePlot->text(), "Aligned at each trace's start: A at no frame, not plotted, B at 0.000000 s");
  EXPECT_EQ(compare->Plot().Curves().size(), 1u);
  compare->close();
}

// Info > Infer Signals... takes the live bus apart as its frames come: the
// frames there when it opens, then those that come, shown on Update.
TEST_F(Overview, TheLiveBusTakenApartAsItsFramesCome) {
  for (int i = 0; i < 40; ++i)
    Inject(0x321, static_cast<uint8_t>(i % 16));
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 40; }));
  ChooseMenuItem(FormMain->mm_Info, Qt::Key_I, Qt::Key_I);
  TFormInfer *infer = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (infer = FormMain->findChild<TFormInfer *>()) && infer->Done(); }));
  ASSERT_EQ(infer->TableInfer->topLevelItemCount(), 1);
  EXPECT_EQ(infer->TableInfer->topLevelItem(0)->text(1), "321");
  EXPECT_EQ(infer->TableInfer->topLevelItem(0)->text(2), "2 bytes, 40 frames");
  for (int i = 0; i < 20; ++i)
    Inject(0x456, static_cast<uint8_t>(i));
  ASSERT_TRUE(WaitUntil([&] { return infer->Taken() == 60; }));
  EXPECT_EQ(infer->TableInfer->topLevelItemCount(), 1); // until asked
  QTest::keyClick(infer, Qt::Key_U, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return infer->TableInfer->topLevelItemCount() == 2; }));
  EXPECT_EQ(infer->TableInfer->currentItem()->text(1), "321"); // the chosen one stays
  EXPECT_TRUE(infer->LabelInfer->text().startsWith("60 frames, 2 identifiers")) << infer->LabelInfer->text().toStdString();
  // The log cleared: what was taken stays, the new log's frames follow; a
  // fit asked for at once reads the log there is.
  QTest::mouseClick(FormMain->PanelRx->findChild<QPushButton *>("BitBtnRxClear"), Qt::LeftButton);
  infer->EditInferReference->setText("obd:0D");
  QTest::mouseClick(infer->ButtonInferFit, Qt::LeftButton);
  for (int i = 0; i < 5; ++i)
    Inject(0x789, static_cast<uint8_t>(i));
  ASSERT_TRUE(WaitUntil([&] { return infer->Taken() == 5; }));
  QTest::mouseClick(infer->ButtonInferUpdate, Qt::LeftButton);
  EXPECT_EQ(infer->TableInfer->topLevelItemCount(), 3);
  infer->close();
}

// After a reconnection time goes on: the log's stamps, the overview's
// period and what is exported keep one time base.
TEST_F(Overview, TimeGoesOnAcrossAReconnection) {
  Inject(0x123);
  ASSERT_TRUE(WaitUntil([] { return RxCounter() == 1; }));
  QTest::qWait(20);
  QTest::mouseClick(FormMain->SpeedButtonConnect, Qt::LeftButton);
  ASSERT_EQ(FormMain->DevComm(), nullptr);
  Connect();
  Inject(0x123);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 2; }));
  const int64_t first = RxModel()->At(0).TimeUs, second = RxModel()->At(1).TimeUs;
  EXPECT_GT(second - first, 20000);
  EXPECT_EQ(RxModel()->WallTimeUs(1) - RxModel()->WallTimeUs(0), second - first);
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  QTreeView *t = FormMain->TableOverview;
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 1; }));
  const double period = t->model()->index(0, TOverviewModel::ColPeriod).data().toString().toDouble();
  EXPECT_NEAR(period, (second - first) / 1000.0, 0.051);
}

} // namespace
