// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window on a desktop-sized screen: where it opens, when, how its
// time axis and zoom behave, and the keys that close it.

#include "GuiHelpers.h"
#include "files/IniFile.h"
#include "mainwindow/Application.h"
#include "mainwindow/UnitMain.h"
#include "plot/UnitPlot.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QCheckBox>
#include <QFileInfo>
#include <QCategoryAxis>
#include <QValueAxis>
#include <QLineSeries>
#include <QXYSeries>

#include <cmath>

namespace {

class PlotWindow : public GuiTest {
protected:
  QTemporaryDir dir;
  // A start with the database and a plotted signal remembered from the last
  // run, as the demo's first start has them.
  void StartWithARememberedPlot() {
    const QString db = dir.filePath("demo.dbc");
    ASSERT_TRUE(QFile::copy(MOLVAR_DEMO_DBC, db));
    FormMain->close();
    DestroyForms();
    WriteFile(SettingsPath(), ("[Database]\r\nFile=" + db + "\r\n[Plot]\r\nSignals=Transmission.Gear\r\nShown=1\r\n")
                                  .toUtf8());
    CreateForms();
    // Room beside it on this screen.
    FormMain->setGeometry(20, 40, 700, 560);
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  }
  // Connected, with a first value that has brought the plot up.
  void ConnectAndPlotAFirstGear() {
    StartWithARememberedPlot();
    sim_add_adapter("A1");
    Connect();
    Gear(1);
    ASSERT_TRUE(WaitUntil([] { return FormMain->FormPlot->isVisible(); }));
  }
  static void Gear(uint8_t gear) {
    auto f = FrameBytes(0, 0, 4, 0x2F0, {gear, 0x03, 0x00, 0x00});
    sim_inject_frame("A1", f.data());
  }
  static QValueAxis *TimeAxis() {
    return static_cast<QValueAxis *>(FormMain->FormPlot->ChartViewPlot->chart()->axes(Qt::Horizontal).first());
  }
};

// Remembered as shown, the plot stays out of the way until a value comes,
// then opens beside the main window without covering it or taking the
// keyboard from it.
TEST_F(PlotWindow, ARememberedPlotOpensBesideTheWindowWhenValuesCome) {
  StartWithARememberedPlot();
  TFormPlot *plot = FormMain->FormPlot;
  Settle();
  EXPECT_FALSE(plot->isVisible());
  EXPECT_FALSE(FormMain->mv_Plot->isChecked());
  sim_add_adapter("A1");
  Connect();
  Gear(1);
  ASSERT_TRUE(WaitUntil([plot] { return plot->isVisible(); }));
  EXPECT_TRUE(FormMain->mv_Plot->isChecked());
  Settle();
  ASSERT_EQ(FormMain->screen()->availableGeometry().width(), 1280);
  EXPECT_FALSE(plot->frameGeometry().intersects(FormMain->frameGeometry()));
  EXPECT_TRUE(FormMain->screen()->availableGeometry().contains(plot->frameGeometry()));
  EXPECT_GE(plot->width(), 400);
  // Remembered again for the next start.
  FormMain->close();
  EXPECT_EQ(TIniFile(SettingsPath()).ReadInteger("Plot", "Shown", -1), 1);
}

// View > Plot shows and closes it; so do Esc and Ctrl+W in it.
TEST_F(PlotWindow, ViewPlotTogglesAndEscOrCtrlWCloses) {
  TFormPlot *plot = FormMain->FormPlot;
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_L);
  ASSERT_TRUE(plot->isVisible());
  EXPECT_TRUE(FormMain->mv_Plot->isChecked());
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_L);
  EXPECT_FALSE(plot->isVisible());
  EXPECT_FALSE(FormMain->mv_Plot->isChecked());
  for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
    ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_L);
    ASSERT_TRUE(plot->isVisible());
    QTest::keyClick(plot->ChartViewPlot, key.key(), key.keyboardModifiers());
    EXPECT_FALSE(plot->isVisible()) << key.key();
    EXPECT_FALSE(FormMain->mv_Plot->isChecked());
  }
  // The hint is shown whole.
  ChooseMenuItem(FormMain->mm_View, Qt::Key_V, Qt::Key_L);
  Settle();
  const QLabel *hint = plot->LabelPlotHint;
  const QRect needed = hint->fontMetrics().boundingRect(QRect(0, 0, hint->width(), 10000), Qt::TextWordWrap, hint->text());
  EXPECT_LE(needed.height(), hint->height());
}

// Ticks on round values; a right click zooms out no further than the values
// held; End after Home follows the newest 30 seconds again.
TEST_F(PlotWindow, RoundTicksZoomOutStopsAtTheDataAndEndFollows) {
  ConnectAndPlotAFirstGear();
  TFormPlot *plot = FormMain->FormPlot;
  QTest::qWait(300);
  Gear(2);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 2; }));
  QValueAxis *time = TimeAxis();
  auto expectRoundTicks = [time](const char *when) {
    const double step = time->tickInterval();
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9)
        << when << ": " << step;
    EXPECT_EQ(std::fmod(time->tickAnchor(), step), 0) << when;
    EXPECT_GE((time->max() - time->min()) / step, 3) << when;
  };
  plot->Redraw();
  expectRoundTicks("following");
  EXPECT_DOUBLE_EQ(time->max() - time->min(), 30);
  plot->ChartViewPlot->setFocus();
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_Home);
  const double first = time->min(), last = time->max();
  EXPECT_LT(last - first, 1);
  expectRoundTicks("all values");
  // Zoomed in with the wheel's opposite, the key, then out with right
  // clicks: never past the values held.
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_Plus);
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_Plus);
  QWidget *area = plot->ChartViewPlot->viewport();
  for (int i = 0; i < 4; ++i) {
    QTest::mouseClick(area, Qt::RightButton, {}, area->rect().center());
    Settle();
  }
  EXPECT_GE(time->min(), first - 1e-6);
  EXPECT_LE(time->max(), last + 1e-6);
  QTest::keyClick(plot->ChartViewPlot, Qt::Key_End);
  EXPECT_TRUE(plot->Following());
  EXPECT_DOUBLE_EQ(time->max() - time->min(), 30);
}

// A signal's value holds until its next frame: drawn as steps, or as
// straight lines when Steps (Alt+T) is unticked; the legend names each curve
// whole.
TEST_F(PlotWindow, StepsByDefaultLinesByChoiceAndAWholeLegend) {
  ConnectAndPlotAFirstGear();
  TFormPlot *plot = FormMain->FormPlot;
  QTest::qWait(50);
  Gear(3);
  ASSERT_TRUE(WaitUntil([] { return RxLineCount() == 2; }));
  plot->Redraw();
  ASSERT_EQ(plot->CurveSeries().size(), 1u);
  QXYSeries *series = plot->CurveSeries()[0];
  QList<QPointF> p = series->points();
  ASSERT_EQ(p.size(), 3);
  EXPECT_EQ(p[1], QPointF(p[2].x(), 1)); // gear 1 held until the frame that says 3
  EXPECT_EQ(p[2].y(), 3);
  ASSERT_TRUE(QTest::qWaitForWindowActive(plot) || (plot->activateWindow(), QTest::qWaitForWindowActive(plot)));
  QTest::keyClick(plot, Qt::Key_T, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([plot] { return !plot->CheckPlotSteps->isChecked(); }));
  p = series->points();
  ASSERT_EQ(p.size(), 2);
  EXPECT_EQ(p[0].y(), 1);
  EXPECT_EQ(p[1].y(), 3);
  EXPECT_TRUE(plot->LabelPlotLegend->text().contains("Transmission.Gear"));
  // The gear's axis says its values by name, the unnamed ones between by
  // number.
  QCategoryAxis *gears = nullptr;
  for (QAbstractAxis *a : series->attachedAxes())
    gears = gears ? gears : qobject_cast<QCategoryAxis *>(a);
  ASSERT_NE(gears, nullptr);
  EXPECT_EQ(gears->categoriesLabels(), QStringList({"Neutral", "1", "2", "3", "4", "5", "6", "Reverse"}));
  EXPECT_EQ(gears->endValue("Reverse"), 7);
  EXPECT_FALSE(plot->ChartViewPlot->chart()->legend()->isVisible());
}

// Each database keeps its own layout: loading another keeps the plot's for
// the one before and plots what was kept for the new one.
TEST_F(PlotWindow, ALayoutIsKeptForEachDatabase) {
  const QString demo = dir.filePath("demo.dbc"), tank = dir.filePath("tank.dbc");
  ASSERT_TRUE(QFile::copy(MOLVAR_DEMO_DBC, demo));
  WriteFile(tank, "VERSION \"\"\nBU_: X\nBO_ 256 Tank: 2 X\n SG_ Level : 0|8@1+ (0.5,0) [0|127] \"l\" X\n");
  QStringList problems;
  auto plotted = [] {
    QStringList names;
    for (QLineSeries *s : FormMain->FormPlot->CurveSeries())
      names << s->name();
    return names;
  };
  auto tick = [](const char *message, const char *signal, bool on) {
    const TDatabase *db = FormMain->Database();
    for (const TDbMessage &m : db->Messages)
      if (m.Name == message)
        FormMain->PlotTicked(m.Id, m.Extended, m.SignalIndex(signal), on);
  };
  ASSERT_TRUE(FormMain->LoadDatabase(demo, problems));
  tick("Transmission", "Gear", true);
  tick("EngineData", "EngineSpeed", true);
  ASSERT_EQ(plotted().size(), 2);
  ASSERT_TRUE(FormMain->LoadDatabase(tank, problems));
  EXPECT_TRUE(QFileInfo(TFormPlot::DatabaseLayoutPath(demo)).isFile());
  // Nothing kept for the tank's yet: the plot stays as it was.
  EXPECT_EQ(plotted().size(), 2);
  tick("Tank", "Level", true);
  ASSERT_EQ(plotted().size(), 3);
  ASSERT_TRUE(FormMain->LoadDatabase(demo, problems));
  const QStringList demoCurves = plotted();
  ASSERT_EQ(demoCurves.size(), 2);
  EXPECT_TRUE(demoCurves[0].contains("Transmission.Gear")) << demoCurves.join(",").toStdString();
  EXPECT_TRUE(demoCurves[1].contains("EngineData.EngineSpeed")) << demoCurves.join(",").toStdString();
  // The tank's layout without the signals its database lacks.
  ASSERT_TRUE(FormMain->LoadDatabase(tank, problems));
  ASSERT_EQ(plotted().size(), 1);
  EXPECT_TRUE(plotted()[0].contains("Tank.Level")) << plotted()[0].toStdString();
}

} // namespace
