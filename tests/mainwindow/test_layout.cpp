// SPDX-License-Identifier: GPL-3.0-or-later
// Window layout and set-up surviving a restart through the settings file.

#include "GuiHelpers.h"
#include "files/IniFile.h"
#include "mainwindow/Application.h"
#include "mainwindow/UnitMain.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QScreen>
#include <QSplitter>
#include <QTest>

namespace {

// Both helpers rebuild the forms so that each test sees what the settings file makes of a fresh
// start, and wait until the window is exposed so that sizes read afterwards are the ones the
// layout really reached.
class Layout : public GuiTest {
protected:
  // Closing first lets the window write its settings; the new forms then read those settings back.
  void Restart() {
    FormMain->close();
    DestroyForms();
    CreateForms();
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  }
  void WriteSettings(const QByteArray &text) {
    FormMain->close();
    DestroyForms();
    // The file is written only after DestroyForms, so the closing window's own save cannot
    // overwrite this text, and the new forms load exactly what the test gave.
    QFile f(SettingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    CreateForms();
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  }
};

TEST_F(Layout, FirstStartUsesDefaultsAndClosingWritesEverything) {
  EXPECT_EQ(FormMain->width(), 800);
  EXPECT_EQ(FormMain->height(), 600);
  EXPECT_EQ(FormMain->ComboBoxView->currentIndex(), 0);
  // With no settings, the boundary sits at half the client height less 40 and 19; a client height
  // of 560, for instance, gives 280 - 59 = 221.
  EXPECT_EQ(VerticalPos(), ClientHeight() / 2 - 40 - 19);
  EXPECT_EQ(FormMain->minimumWidth(), 548);
  EXPECT_EQ(FormMain->DevConfig().Termination, 1);
  EXPECT_EQ(FormMain->Filters()[0].Active, 1);
  // The -1 defaults of ReadInteger tell a missing key from a stored one, so these checks show that
  // closing writes untouched sections too.
  FormMain->close();
  TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadInteger("Main", "State", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), 800);
  EXPECT_EQ(ini.ReadInteger("Main", "n", -1), 0);
  EXPECT_EQ(ini.ReadInteger("DevConfig", "Retransmission", -1), 1);
  EXPECT_EQ(ini.ReadInteger("Filter_13", "Active", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Messages", "n", -1), 0);
}

TEST_F(Layout, GeometryViewSplitterAndSetUpSurviveARestart) {
  // The window is settled after the move and resize, so the client height taken next is the one
  // the layout reached, not one still pending.
  FormMain->resize(790, 700);
  FormMain->move(30, 40);
  Settle();
  FormMain->ComboBoxView->setCurrentIndex(2);
  const int client = ClientHeight();
  QList<int> sizes = FormMain->Splitter1->sizes();
  // Taking 100 pixels from the first splitter pane and giving them to the second; the vertical
  // position after settling is what the restart must reproduce.
  FormMain->Splitter1->setSizes({sizes[0] - 100, sizes[1] + 100});
  Settle();
  const int vertical = VerticalPos();
  FormMain->DevConfig().Speed = 7;
  FormMain->Filters()[5].Mode = 1;
  // 0xFFFFFFFF is the largest 32-bit ID, so it must come back through the file without losing
  // width or sign.
  FormMain->Filters()[5].ID = 0xFFFFFFFF;
  Restart();
  EXPECT_EQ(FormMain->width(), 790);
  EXPECT_EQ(FormMain->height(), 700);
  EXPECT_EQ(ClientHeight(), client);
  EXPECT_EQ(VerticalPos(), vertical);
  EXPECT_EQ(FormMain->ComboBoxView->currentIndex(), 2);
  EXPECT_EQ(FormMain->DevConfig().Speed, 7);
  EXPECT_EQ(FormMain->Filters()[5].Mode, 1);
  EXPECT_EQ(FormMain->Filters()[5].ID, 0xFFFFFFFFu);
}

// The visible children of a row laid out side by side: none reaches into
// another or past the row's end.
void ExpectSideBySide(QWidget *row, const char *what) {
  std::vector<QRect> shown;
  // Only direct children are compared, so widgets nested inside one item of the row are not
  // measured against the row's other items; hidden children and separate windows take no place.
  for (QWidget *w : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (w->isVisible() && !w->isWindow())
      shown.push_back(w->geometry());
  // Once the children are sorted by left edge, comparing each with its neighbour is enough to show
  // that no two overlap.
  std::sort(shown.begin(), shown.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_LE(shown[i].right(), row->width()) << what << " " << i;
    if (i > 0) {
      EXPECT_LT(shown[i - 1].right(), shown[i].left()) << what << " " << i;
    }
  }
}

// At the window's narrowest, with every panel and button there is: each
// keeps a place of its own; the counters and rates show whole, and a panel
// cut short has its whole text as tool tip.
TEST_F(Layout, AtTheNarrowestEveryPanelAndControlKeepsItsOwnPlace) {
  // One transmit message with a cycle time makes the cyclic button show, so the transmit heading
  // is at its fullest.
  WriteSettings("[Messages]\r\nn=1\r\n0=Std\t  123\t11\r\n[Cycles]\r\n0=100000\r\n");
  sim_add_adapter("A1");
  Connect();
  QTemporaryDir dir;
  const QString path = dir.filePath("a-replay-file-with-a-rather-long-name.log");
  WriteFile(path, "(1.000000) can0 101#01\n(1.500000) can0 102#02\n");
  // Looping keeps the replay running, so its panel stays in the status bar while the widths are
  // checked.
  FormMain->mf_ReplayLoop->setChecked(true);
  ASSERT_TRUE(FormMain->StartReplay(path));
  ASSERT_TRUE(FormMain->BitBtnTxCyclic->isVisible());
  // The window is asked for its minimum width; the check after settling confirms that it really
  // stays there.
  FormMain->resize(FormMain->minimumWidth(), 600);
  // Waiting for "Load" means a rate reading has filled the rate panel before any geometry is
  // measured.
  ASSERT_TRUE(WaitUntil([] { return RatesText().contains("Load"); }));
  Settle();
  EXPECT_EQ(FormMain->width(), FormMain->minimumWidth());
  ExpectSideBySide(FormMain->StatusBar1, "status bar");
  ExpectSideBySide(FormMain->EditIdFilter->parentWidget(), "log heading");
  ExpectSideBySide(FormMain->PanelTxFunctionLeft->parentWidget(), "transmit heading");
  for (const char *name : {"StatusPanel0", "StatusPanel1", "StatusPanel2", "StatusPanelRates"}) {
    const auto *panel = FormMain->StatusBar1->findChild<QLabel *>(name);
    EXPECT_TRUE(panel->isVisible()) << name;
    // An empty tool tip means the panel's text fits; a panel that is cut carries its whole text as
    // its tool tip, as the replay panel below does.
    EXPECT_EQ(panel->toolTip(), "") << name << " is cut: " << panel->text().toStdString();
  }
  const auto *replay = FormMain->StatusBar1->findChild<QLabel *>("StatusPanelReplay");
  EXPECT_TRUE(replay->isVisible());
  EXPECT_TRUE(replay->text().startsWith("Replay: round 1, ")) << replay->text().toStdString();
  // The tool tip repeats the shown text and adds the replay file's full path on the next line.
  EXPECT_TRUE(replay->toolTip().startsWith(replay->text() + "\n" + path)) << replay->toolTip().toStdString();
}

// Of a replay and a database, the one heard of last is shown once nothing
// runs.
TEST_F(Layout, TheStatusBarShowsTheLatestNews) {
  sim_add_adapter("A1");
  Connect();
  QTemporaryDir dir;
  const QString log = dir.filePath("play.log"), db = dir.filePath("demo.dbc");
  WriteFile(log, "(1.000000) can0 101#01\n");
  ASSERT_TRUE(QFile::copy(MOLVAR_DEMO_DBC, db));
  auto panel = [](const char *name) { return FormMain->StatusBar1->findChild<QLabel *>(name); };
  // Each replay goes through File by keys, with the dialog answered with the log's name, and waits
  // until its panel says it ended, so nothing runs when the panels are compared.
  auto replay = [&] {
    ModalDriver d;
    d.Then(TypeFileName(log));
    ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_P);
    ASSERT_TRUE(WaitUntil([&] { return panel("StatusPanelReplay")->text().contains("ended"); }));
  };
  replay();
  EXPECT_TRUE(panel("StatusPanelReplay")->isVisible());
  ModalDriver d;
  d.Then(TypeFileName(db));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_D);
  ASSERT_TRUE(WaitUntil([&] { return panel("StatusPanelDatabase")->text() == "demo.dbc: 6 messages"; }));
  EXPECT_TRUE(panel("StatusPanelDatabase")->isVisible());
  // With the database heard of last, its panel takes the place of the replay panel and of
  // StatusPanel3; the second replay below turns this round again.
  EXPECT_FALSE(panel("StatusPanelReplay")->isVisible());
  EXPECT_FALSE(panel("StatusPanel3")->isVisible());
  replay();
  EXPECT_TRUE(panel("StatusPanelReplay")->isVisible());
  EXPECT_FALSE(panel("StatusPanelDatabase")->isVisible());
}

TEST_F(Layout, MaximisedStateKeepsTheLastNormalBounds) {
  // The checks show that State=2 comes up maximised; the normal bounds of 700 by 500 at 11,12 must
  // still be written back on close.
  WriteSettings("[Main]\r\nLeftPos=11\r\nTopPos=12\r\nWidth=700\r\nHeight=500\r\nState=2\r\n");
  EXPECT_TRUE(FormMain->windowState() & Qt::WindowMaximized);
  FormMain->close();
  TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadInteger("Main", "State", -1), 2);
  EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), 700);
  EXPECT_EQ(ini.ReadInteger("Main", "LeftPos", -1), 11);
}

// Bounds from another screen set-up or a damaged file: the window comes up
// on the screen and no larger than it, and closing stores where it is.
TEST_F(Layout, SavedBoundsOffTheScreenOrLargerThanItAreBroughtOntoIt) {
  // All three sets of bounds are checked against the screen's available area.
  const QRect area = FormMain->screen()->availableGeometry();
  // The sets are: off the screen, far larger than it, and the extremes of a 32-bit int with a
  // negative height.
  for (const char *bounds : {"LeftPos=3000\r\nTopPos=-5000\r\nWidth=640\r\nHeight=480",
                             "LeftPos=10\r\nTopPos=10\r\nWidth=100000\r\nHeight=100000",
                             "LeftPos=2147483647\r\nTopPos=-2147483648\r\nWidth=2147483647\r\nHeight=-7"}) {
    WriteSettings(QByteArray("[Main]\r\n") + bounds + "\r\n");
    // The frame's top-left corner must lie on the area, the size must fit inside it, and the
    // window must overlap it.
    EXPECT_TRUE(area.contains(FormMain->frameGeometry().topLeft())) << bounds;
    EXPECT_LE(FormMain->width(), area.width()) << bounds;
    EXPECT_LE(FormMain->height(), area.height()) << bounds;
    EXPECT_TRUE(area.intersects(FormMain->geometry())) << bounds;
  }
  FormMain->close();
  TIniFile ini(SettingsPath());
  // What closing stores are the corrected bounds, not the ones read from the file.
  EXPECT_LE(ini.ReadInteger("Main", "Width", -1), area.width());
  EXPECT_GE(ini.ReadInteger("Main", "TopPos", -1), area.top());
}

// Normal bounds smaller than the screen, so that the maximised client area
// is taller than the normal one: the split survives any number of restarts.
TEST_F(Layout, MaximisedWindowKeepsItsSplitOverRestarts) {
  // 600 by 400 at the origin, maximised; the wait below lets the window grow past 400 before the
  // split is changed.
  WriteSettings("[Main]\r\nLeftPos=0\r\nTopPos=0\r\nWidth=600\r\nHeight=400\r\nState=2\r\n");
  ASSERT_TRUE(WaitUntil([] { return FormMain->height() > 400; }));
  QList<int> sizes = FormMain->Splitter1->sizes();
  FormMain->Splitter1->setSizes({sizes[0] - 120, sizes[1] + 120});
  // setSizes emits no splitterMoved signal, so the handler is called directly to record the new
  // split.
  FormMain->Splitter1Moved();
  Settle();
  const int tx = FormMain->PanelTx->height();
  const int vertical = VerticalPos();
  // Repeating the restart shows that the split does not drift from one start to the next.
  for (int i = 0; i < 3; ++i) {
    Restart();
    ASSERT_TRUE(WaitUntil([] { return FormMain->height() > 400; }));
    Settle();
    EXPECT_EQ(FormMain->PanelTx->height(), tx) << "restart " << i;
    EXPECT_EQ(VerticalPos(), vertical) << "restart " << i;
  }
}

// The splitter dragged with the mouse as far as it goes: the transmit area
// grows to the log's minimum, and the window keeps its height.
TEST_F(Layout, DraggingTheSplitterToItsLimitNeverGrowsTheWindow) {
  // 2000 pixels lies beyond any window here, so each drag ends at the splitter's limit, where the
  // squeezed pane keeps 80 pixels.
  const int height = FormMain->height();
  QSplitterHandle *handle = FormMain->Splitter1->handle(1);
  const QPoint grip = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QTest::mouseMove(handle, grip - QPoint(0, 2000));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 2000));
  Settle();
  EXPECT_EQ(FormMain->PanelRx->height(), 80);
  EXPECT_EQ(FormMain->height(), height);
  // The minimum height that the splitter sets must stay within the current height; otherwise the
  // window would have to grow.
  EXPECT_LE(FormMain->minimumHeight(), height);
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QTest::mouseMove(handle, grip + QPoint(0, 2000));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 2000));
  Settle();
  EXPECT_EQ(FormMain->PanelTx->height(), 80);
  EXPECT_EQ(FormMain->height(), height);
}

TEST_F(Layout, MinimisedStateIsStoredAndRestored) {
  WriteSettings("[Main]\r\nState=1\r\n");
  EXPECT_TRUE(FormMain->windowState() & Qt::WindowMinimized);
  FormMain->close();
  TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadInteger("Main", "State", -1), 1);
  EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), -1); // never written while not normal
}

TEST_F(Layout, ViewIndexOutsideTheListSelectsNothing) {
  // n is the view index, and 7 lies past the combo's entries, so the combo shows -1; a State of 99
  // and a Vertical far above the window must be taken as well.
  WriteSettings("[Main]\r\nn=7\r\nState=99\r\nVertical=-5000\r\n");
  EXPECT_EQ(FormMain->ComboBoxView->currentIndex(), -1);
  EXPECT_GE(FormMain->PanelTx->height(), 80); // a boundary outside the window is brought back
}

TEST_F(Layout, SplitterSetsTheMinimumHeight) {
  const int before = FormMain->minimumHeight();
  QList<int> sizes = FormMain->Splitter1->sizes();
  FormMain->Splitter1->setSizes({sizes[0] - 50, sizes[1] + 50});
  Settle();
  FormMain->Splitter1Moved();
  // The minimum height follows the split: moving 50 pixels to the second pane raises it by exactly
  // 50.
  EXPECT_EQ(FormMain->minimumHeight(), before + 50);
}

TEST_F(Layout, UnwritableSettingsFileReportsAndStillCloses) {
  FormMain->close();
  DestroyForms();
  QFile f(SettingsPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Main]\r\nWidth=640\r\n");
  f.close();
  // Removing the owner's write permission makes the save on close fail, while loading the file
  // still works.
  QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner);
  CreateForms();
  FormMain->show();
  ModalDriver d;
  QString text;
  // The message box raised by the failed save is answered with Cancel, and its text is kept so the
  // test can check that it names the file.
  d.Then(PressMessageButton(QMessageBox::Cancel, &text));
  // After the resize, the window has a width other than 640 to save, so the check below tells a
  // completed save from an intact file.
  FormMain->resize(820, 620);
  FormMain->close();
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_TRUE(text.contains(SettingsPath())) << text.toStdString();
  // Write permission is given back before the file is read again.
  QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), 640); // the previous file is intact
}

} // namespace
