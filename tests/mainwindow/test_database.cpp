// SPDX-License-Identifier: GPL-3.0-or-later
// A CAN database in the window: loaded from the File menu, names in the log,
// the overview's rows unfolding into signals with their values, remembered
// over a restart, and a file gone or damaged reported without stopping.

#include "GuiHelpers.h"
#include "mainwindow/Application.h"
#include "mainwindow/Overview.h"
#include "plot/UnitPlot.h"
#include "mainwindow/OverviewPane.h"
#include "mainwindow/UnitMain.h"
#include "dialogs/LimitedEdit.h"
#include "dialogs/UnitEditMsg.h"

#include <QChartView>
#include <QFile>
#include <QProcess>
#include <QHeaderView>
#include <QImage>
#include "dbeditor/DatabaseEditor.h"
#include "widgets/FrameLogView.h"

#include <QTreeWidget>

#include <QLineSeries>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

class Database : public GuiTest {
protected:
  QTemporaryDir dir;
  QString Copy(const char *name) {
    const QString path = dir.filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(MOLVAR_DEMO_DBC, path));
    return path;
  }
  // Chooses the file in File > Load Database..., then acts on the modal
  // widgets that follow with then.
  static void LoadThroughTheMenu(const QString &path, ModalDriver &d, ModalDriver::Action then = {}) {
    d.Then([path](QWidget *w) {
      EXPECT_EQ(w->windowTitle(), "Load Database");
      TypeFileName(path)(w);
    });
    if (then)
      d.Then(then);
    ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_D);
    ASSERT_TRUE(WaitUntil(
        [&] { return d.Pending() == 0 && !QApplication::activeModalWidget() && !FormMain->ReadingDatabase(); }));
  }
  static QString Panel() { return FormMain->StatusBar1->findChild<QLabel *>("StatusPanelDatabase")->text(); }
  static void Restart() {
    FormMain->close();
    DestroyForms();
    CreateForms();
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
    // The last run's database is read in the background.
    ASSERT_TRUE(WaitUntil([] { return !FormMain->ReadingDatabase(); }));
  }
};

TEST_F(Database, NamesAndSignalValuesFromALoadedDatabase) {
  const QString path = Copy("demo.dbc");
  ModalDriver d;
  LoadThroughTheMenu(path, d);
  EXPECT_EQ(Panel(), "demo.dbc: 6 messages");
  sim_add_adapter("A1");
  Connect();
  auto temps = FrameBytes(0, 0, 3, 0x3E8, {0x01, 0x41, 0x3A});
  auto gear = FrameBytes(0, 0, 4, 0x2F0, {0x03, 0x03, 0x00, 0x00});
  auto other = FrameBytes(0, 0, 1, 0x555, {0x01});
  for (auto *f : {&temps, &gear, &other})
    sim_inject_frame("A1", f->data());
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 3; }));
  EXPECT_EQ(RxLine(0), "Rx\tStd\t  3E8\t01\t41\t3A\tTemperatures");
  EXPECT_EQ(RxLine(2), "Rx\tStd\t  555\t01");

  FormMain->mv_Overview->trigger();
  QTreeView *t = FormMain->TableOverview;
  // The three that came, and the database's three others that have a
  // period, marked missing; sorted by identifier: 0C8, 1A0, 2F0, 3E8, 555,
  // 18FEF100.
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 6; }));
  EXPECT_EQ(t->model()->index(0, TOverviewModel::ColName).data().toString(), "EngineData");
  EXPECT_EQ(t->model()->index(0, TOverviewModel::ColCount).data().toString(), "0");
  EXPECT_TRUE(t->model()->index(0, TOverviewModel::ColId).data(Qt::BackgroundRole).isValid());
  EXPECT_EQ(t->model()->index(0, TOverviewModel::ColExpected).data().toString(), "10");
  const QModelIndex temperatures = t->model()->index(3, 0);
  EXPECT_EQ(t->model()->index(3, TOverviewModel::ColName).data().toString(), "Temperatures");
  EXPECT_EQ(t->model()->index(4, TOverviewModel::ColName).data().toString(), "");
  ASSERT_EQ(t->model()->rowCount(temperatures), 5);
  auto signal = [&](const QModelIndex &parent, int row) {
    return t->model()->index(row, TOverviewModel::ColName, parent).data().toString() + "=" +
           t->model()->index(row, TOverviewModel::ColData, parent).data().toString();
  };
  EXPECT_EQ(signal(temperatures, 0), "Page=1");
  EXPECT_EQ(signal(temperatures, 1), "CoolantTemp="); // page 0 only
  EXPECT_EQ(signal(temperatures, 3), "IntakeTemp=25 degC");
  EXPECT_EQ(signal(temperatures, 4), "AmbientTemp=18 degC");
  const QModelIndex transmission = t->model()->index(2, 0);
  EXPECT_EQ(signal(transmission, 0), "Gear=3");
  EXPECT_EQ(signal(transmission, 1), "Selector=D"); // the value table's text
  // The message's name beside its identifier, in sight at the window's
  // usual width and read from the left; a signal's name only there.
  ASSERT_EQ(FormMain->width(), 800);
  const int nameEnd = t->header()->sectionViewportPosition(TOverviewModel::ColName) +
                      t->header()->sectionSize(TOverviewModel::ColName);
  EXPECT_LE(nameEnd, t->viewport()->width());
  EXPECT_FALSE(t->model()->index(3, TOverviewModel::ColName).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
  EXPECT_EQ(t->model()->index(0, TOverviewModel::ColId, transmission).data().toString(), "");
  // Unfolded with the keyboard, as a user would.
  t->setFocus();
  t->setCurrentIndex(temperatures);
  QTest::keyClick(t, Qt::Key_Right);
  EXPECT_TRUE(t->isExpanded(temperatures));
}

// File > Edit Database... over the live log: the chosen frame's message
// added, a byte of it made a signal, decoded from that frame; saved (Ctrl+S)
// and then the window's database, named in the log.
TEST_F(Database, TheLiveLogsDatabaseEditedAndSaved) {
  const QString path = Copy("demo.dbc");
  ModalDriver d;
  LoadThroughTheMenu(path, d);
  sim_add_adapter("A1");
  Connect();
  auto frame = FrameBytes(0, 0, 2, 0x555, {0x2A, 0x01});
  sim_inject_frame("A1", frame.data());
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 1; }));
  FormMain->ListBoxRx->setFocus();
  QTest::keyClick(FormMain->ListBoxRx, Qt::Key_Home);
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_B);
  TFormDatabaseEditor *editor = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (editor = FormMain->findChild<TFormDatabaseEditor *>()) && editor->isActiveWindow(); }));
  EXPECT_EQ(editor->TableEditorMessages->topLevelItemCount(), 6);
  QTest::keyClick(editor, Qt::Key_G, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return editor->TableEditorMessages->topLevelItemCount() == 7; }));
  EXPECT_EQ(editor->EditEditorId->text(), "555");
  QTest::mouseClick(editor->ButtonEditorAddSignal, Qt::LeftButton); // the first free byte
  ASSERT_EQ(editor->TableEditorSignals->topLevelItemCount(), 1);
  EXPECT_EQ(editor->TableEditorSignals->topLevelItem(0)->text(8), "42");
  const QString saved = dir.filePath("edited.dbc");
  ModalDriver save;
  save.Then(TypeFileName(saved));
  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return save.Pending() == 0 && FormMain->Database() &&
                                     FormMain->Database()->Find(0x555, false); }));
  EXPECT_EQ(RxLine(0), "Rx\tStd\t  555\t2A\t01\tMessage1");
  editor->close();
}

// A new frame of a message starts with its signals' start values, as the
// multiplexer's start value selects them; the signals page edits only the
// signals the multiplexer selects, and says the comments.
TEST_F(Database, ANewFrameStartsWithItsStartValues) {
  const QString path = dir.filePath("start.dbc");
  WriteFile(path, "BO_ 1280 Start: 4 X\n"
                  " SG_ Mode M : 0|8@1+ (1,0) [0|3] \"\" X\n"
                  " SG_ A m0 : 8|8@1+ (1,0) [0|255] \"\" X\n"
                  " SG_ B m1 : 8|16@1+ (1,0) [0|65535] \"\" X\n"
                  " SG_ C : 24|8@1+ (0.5,0) [0|127.5] \"\" X\n"
                  "CM_ BO_ 1280 \"Starts in mode 1\";\nCM_ SG_ 1280 C \"Half steps\";\n"
                  "BA_DEF_ SG_ \"GenSigStartValue\" INT 0 65535;\nBA_DEF_DEF_ \"GenSigStartValue\" 0;\n"
                  "BA_ \"GenSigStartValue\" SG_ 1280 Mode 1;\nBA_ \"GenSigStartValue\" SG_ 1280 B 4660;\n"
                  "BA_ \"GenSigStartValue\" SG_ 1280 C 7;\n");
  ModalDriver load;
  LoadThroughTheMenu(path, load);
  TFormEditMsg *e = FormEditMsg;
  QStringList bytes;
  QString messageTip, cTip;
  bool aEditable = true, bEditable = false;
  ModalDriver d;
  d.Then([&](QWidget *) {
    QTest::keyClicks(e->LabeledEditID, "500");
    for (QLineEdit *b : e->DataEdits)
      bytes << b->text();
    QTabBar *tabs = e->TabbedNotebook1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    messageTip = e->LabelMessageName->toolTip();
    cTip = e->TableSignals->item(3, 0)->toolTip();
    aEditable = e->TableSignals->item(1, 1)->flags() & Qt::ItemIsEnabled;
    bEditable = e->TableSignals->item(2, 1)->flags() & Qt::ItemIsEnabled;
    QTest::mouseClick(e->BitBtnCancel, Qt::LeftButton);
  });
  QTest::mouseClick(FormMain->BitBtnNew, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(bytes.join(' ').trimmed(), "01 34 12 07");
  EXPECT_EQ(messageTip, "Starts in mode 1");
  EXPECT_EQ(cTip, "Half steps");
  EXPECT_FALSE(aEditable);
  EXPECT_TRUE(bEditable);
}

// The frame editor's signals page and its data page stay in step; the
// transmit list names the frame.
TEST_F(Database, AFrameEditedBySignalsKeepsItsBytesInStepAndIsNamedInTheList) {
  ModalDriver load;
  LoadThroughTheMenu(Copy("demo.dbc"), load);
  TFormEditMsg *e = FormEditMsg;
  QTabBar *tabs = e->TabbedNotebook1->tabBar();
  auto value = [e](int row) { return e->TableSignals->item(row, 1)->text() + "|" + e->TableSignals->item(row, 2)->text(); };
  // Types into a signal's value cell and presses Return, as a user does.
  auto type = [e](int row, const QString &text) {
    e->TableSignals->setFocus();
    e->TableSignals->setCurrentCell(row, 1);
    // The first key opens the cell's editor, which takes the rest (the
    // dialog's own focus widget, also before the window system activates it).
    for (QChar c : text)
      QTest::keyClicks(e->focusWidget(), QString(c));
    QTest::keyClick(e->focusWidget(), Qt::Key_Return);
    Settle();
  };
  QStringList bytes, afterByteEdit;
  bool openForOther = true, openForTransmission = false;
  ModalDriver d;
  d.Then([&](QWidget *) {
    QTest::keyClicks(e->LabeledEditID, "555");
    openForOther = e->TabbedNotebook1->isTabEnabled(2);
    e->LabeledEditID->clear();
    QTest::keyClicks(e->LabeledEditID, "2F0");
    openForTransmission = e->TabbedNotebook1->isTabEnabled(2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    type(0, "reverse"); // a value's meaning, in any case
    type(1, "2");
    type(1, "x"); // not a value: nothing changes
    for (QLineEdit *b : e->DataEdits)
      bytes << b->text();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    e->DataEdits[1]->clear();
    QTest::keyClicks(e->DataEdits[1], "03");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    afterByteEdit << value(0) << value(1);
    QTest::mouseClick(e->BitBtnOk, Qt::LeftButton);
  });
  QTest::mouseClick(FormMain->BitBtnNew, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && !QApplication::activeModalWidget(); }));
  EXPECT_FALSE(openForOther);
  EXPECT_TRUE(openForTransmission);
  // Grown to the message's four bytes, gear 7 and selector 2 ("N").
  EXPECT_EQ(bytes.join(' ').trimmed(), "07 02 00 00");
  EXPECT_EQ(afterByteEdit, (QStringList{"7|Reverse", "3|D"}));
  ASSERT_EQ(TxLines().size(), 1);
  EXPECT_EQ(TxLines()[0], "Std\t  2F0\t07\t03\t00\t00");
  EXPECT_EQ(FormMain->ListBoxTx->model()->index(0, 0).data().toString(), "Std\t  2F0\t07\t03\t00\t00\tTransmission");
}

// Space on a signal's row in the overview plots it; the plot follows the
// values, stops following when panned, saves its image and its data, and the
// plotted signals come back after a restart.
TEST_F(Database, ATickedSignalIsPlottedSavedAndRemembered) {
  ModalDriver load;
  LoadThroughTheMenu(Copy("demo.dbc"), load);
  sim_add_adapter("A1");
  Connect();
  auto gear = [](uint8_t g) {
    auto f = FrameBytes(0, 0, 4, 0x2F0, {g, 0x03, 0x00, 0x00});
    sim_inject_frame("A1", f.data());
  };
  gear(1);
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_O);
  QTreeView *t = FormMain->TableOverview;
  // 2F0 among the messages the database expects (0C8, 1A0, 2F0, ...).
  ASSERT_TRUE(WaitUntil([&] { return t->model()->rowCount() == 5; }));
  t->setCurrentIndex(t->model()->index(2, TOverviewModel::ColCount));
  QTest::keyClick(t, Qt::Key_Right); // unfolds
  QTest::keyClick(t, Qt::Key_Down);  // the first signal: Gear
  QTest::keyClick(t, Qt::Key_Space);
  TFormPlot *plot = FormMain->FormPlot;
  ASSERT_TRUE(plot->isVisible());
  ASSERT_EQ(plot->CurveSeries().size(), 1u);
  QLineSeries *series = plot->CurveSeries()[0];
  EXPECT_EQ(series->name(), "Transmission.Gear");
  EXPECT_EQ(t->model()->index(0, 0, t->model()->index(2, 0)).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  gear(2);
  gear(3);
  auto values = [&] {
    QList<double> v;
    for (const QPointF &p : series->points())
      v << p.y();
    return v;
  };
  // From the log's first frame on, which came before the tick, to the last
  // (frames that come close together share a pixel column, which draws its
  // smallest and largest value: the saved data below holds every one).
  ASSERT_TRUE(WaitUntil([&] { return !values().isEmpty() && values().front() == 1 && values().back() == 3; }))
      << values().size();
  EXPECT_TRUE(plot->Following());
  plot->ChartViewPlot->setFocus();
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_Left);
  EXPECT_TRUE(plot->BitBtnPlotPause->isChecked());
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_End);
  EXPECT_FALSE(plot->BitBtnPlotPause->isChecked());

  const QString csv = dir.filePath("plot.csv"), png = dir.filePath("plot.png");
  ModalDriver d;
  d.Then(TypeFileName(csv));
  QTest::mouseClick(plot->BitBtnPlotData, Qt::LeftButton);
  d.Then(TypeFileName(png));
  QTest::mouseClick(plot->BitBtnPlotImage, Qt::LeftButton);
  ASSERT_EQ(d.Pending(), 0u);
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList rows = QString(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0], "Time (s),Transmission.Gear");
  EXPECT_TRUE(rows[1].endsWith(",1") && rows[2].endsWith(",2") && rows[3].endsWith(",3"))
      << rows.join('|').toStdString();
  const QImage image(png);
  EXPECT_EQ(image.size(), plot->ChartViewPlot->size());

  // Cleared with Space as it was ticked, and ticked again to be remembered.
  t->setFocus();
  QTest::keyClick(t, Qt::Key_Space);
  EXPECT_TRUE(plot->CurveSeries().empty());
  QTest::keyClick(t, Qt::Key_Space);
  Restart();
  ASSERT_EQ(FormMain->FormPlot->CurveSeries().size(), 1u);
  EXPECT_EQ(FormMain->FormPlot->CurveSeries()[0]->name(), "Transmission.Gear");
  // Not shown uninvited over the main window, which fills this small
  // screen (on a larger one it comes beside it: the plot window's tests);
  // View > Plot shows it with its values.
  Settle();
  EXPECT_FALSE(FormMain->FormPlot->isVisible());
  Connect();
  gear(4);
  ASSERT_TRUE(WaitUntil([] { return !FormMain->FormPlot->WaitingForValues(); }));
  EXPECT_FALSE(FormMain->FormPlot->isVisible());
  FormMain->mv_Plot->trigger();
  EXPECT_TRUE(FormMain->FormPlot->isVisible());
}

TEST_F(Database, RememberedOverARestartAndAFileGoneOrChangedIsReported) {
  const QString path = Copy("remembered.dbc");
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(path, problems));
  Restart();
  EXPECT_EQ(Panel(), "remembered.dbc: 6 messages");
  // Changed between runs: loaded as it is now, and said so.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("\nBO_ 1 Extra: 1 X\n SG_ Broken 0|8@1+ (1,0) [0|1] \"\" X\n");
  f.close();
  Restart();
  EXPECT_EQ(Panel(), "remembered.dbc: 7 messages, changed since the last run, 1 statement not read");
  QFile::remove(path);
  Restart();
  EXPECT_EQ(Panel(), "remembered.dbc: not found");
  EXPECT_TRUE(FormMain->isVisible());
  // There, but no database: said why, not "not found".
  WriteFile(path, "garbage\n");
  Restart();
  EXPECT_EQ(Panel(), "remembered.dbc: not read: it describes no message that could be read");
  QFile::remove(path);
  // Still remembered: back in place, it is loaded again.
  Copy("remembered.dbc");
  Restart();
  EXPECT_TRUE(Panel().startsWith("remembered.dbc: 6 messages")) << Panel().toStdString();
}

// The window and molvar-decode read a database alike: the overview's
// signal values are molvar-decode's, in each format.
TEST_F(Database, TheWindowAndMolvarDecodeAgree) {
  sim_add_adapter("A1");
  Connect();
  FormMain->mv_Overview->trigger();
  // One file dialog for the three: each time the file typed is the one
  // loaded.
  for (const char *name : {"sample.kcd", "sample6.sym", "extmux.dbc"}) {
    ModalDriver d;
    LoadThroughTheMenu(QString(MOLVAR_TEST_DATA) + "/" + name, d);
    ASSERT_NE(FormMain->Database(), nullptr) << name;
    EXPECT_EQ(FormMain->DatabaseDialog1->selectedFiles(), QStringList{QString(MOLVAR_TEST_DATA) + "/" + name});
    FormMain->BitBtnRxClear->click();
    const bool ext = std::string(name) == "extmux.dbc";
    const uint32_t id = ext ? 2 : 0x123;
    auto frame = FrameBytes(ext ? 4 : 0, 0, 8, id, {0x01, 0x12, 0xF6, 0x03, 0x01, 0x22, 0xC0, 0x3F});
    sim_inject_frame("A1", frame.data());
    QTreeView *t = FormMain->TableOverview;
    QModelIndex row;
    ASSERT_TRUE(WaitUntil([&] {
      for (int r = 0; r < t->model()->rowCount(); ++r)
        if (t->model()->index(r, TOverviewModel::ColCount).data().toString() == "1")
          row = t->model()->index(r, 0);
      return row.isValid();
    })) << name;
    // A value the database names shows by its name in the window: its
    // number is molvar-decode's, then.
    QStringList shown;
    for (int r = 0; r < t->model()->rowCount(row); ++r) {
      const QString value = t->model()->index(r, TOverviewModel::ColData, row).data().toString();
      if (!value.isEmpty())
        shown << t->model()->index(r, TOverviewModel::ColName, row).data().toString() + " " +
                     (value == "Drive" ? "3" : value);
    }
    QProcess decode;
    decode.start(MOLVAR_DECODE, {QString(MOLVAR_TEST_DATA) + "/" + name});
    decode.write(QString("(1.000000) can0 %1#0112F6030122C03F\n").arg(ext ? "00000002" : "123").toLatin1());
    decode.closeWriteChannel();
    ASSERT_TRUE(decode.waitForFinished(30000));
    QStringList decoded;
    for (const QString &line : QString(decode.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
      decoded << line.section(' ', 2); // without the identifier and the message
    EXPECT_EQ(shown, decoded) << name;
    EXPECT_GE(shown.size(), 3) << name;
  }
}

// A database is read beside the window: the menu's command returns at
// once, says what it reads, and the window has it when it is read.
TEST_F(Database, ALargeFileIsReadWhileTheWindowGoesOn) {
  const QString path = dir.filePath("large.dbc");
  QByteArray text;
  for (int m = 0; m < 20000; ++m) {
    text += "BO_ " + QByteArray::number(m % 2000 + (m / 2000) * 0x10000 + (m >= 2000 ? 0x80000000u : 0)) + " M" +
            QByteArray::number(m) + ": 8 X\n";
    for (int k = 0; k < 8; ++k)
      text += " SG_ S" + QByteArray::number(k) + " : " + QByteArray::number(k * 8) + "|8@1+ (0.5,0) [0|127.5] \"\" X\n";
  }
  WriteFile(path, text);
  ModalDriver d;
  d.Then(TypeFileName(path));
  ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_D);
  EXPECT_TRUE(FormMain->ReadingDatabase());
  EXPECT_EQ(Panel(), "large.dbc: reading...");
  ASSERT_TRUE(WaitUntil([] { return !FormMain->ReadingDatabase(); }));
  EXPECT_EQ(Panel(), "large.dbc: 20000 messages");
  ASSERT_NE(FormMain->Database(), nullptr);
}

TEST_F(Database, ADamagedFileIsLoadedWithoutItsBadLinesAndSaysWhich) {
  const QString path = dir.filePath("damaged.dbc");
  WriteFile(path, "BO_ 256 Good: 2 X\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" X\n SG_ B 8|8@1+ (1,0) [0|255] \"\" X\n");
  QString text;
  ModalDriver d;
  LoadThroughTheMenu(path, d, PressMessageButton(QMessageBox::Ok, &text));
  EXPECT_TRUE(text.contains("line 3: SG_")) << text.toStdString();
  EXPECT_EQ(Panel(), "damaged.dbc: 1 message");
}

} // namespace
