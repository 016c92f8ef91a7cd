// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's cursors with a mouse and keys: each curve's value held at a
// cursor (by its value table's name too), the differences, the figures
// between the cursors or over the span in view, and the readout where the
// mouse is.

#include "GuiHelpers.h"
#include "database/DatabaseFile.h"
#include "plot/PlotXY.h"
#include "plot/UnitPlot.h"

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QScatterSeries>
#include <QCheckBox>
#include <QFile>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QChartView>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

namespace {

class PlotCursors : public GuiTest {};

TEST_F(PlotCursors, ValuesDifferencesAndFiguresByMouseAndKeys) {
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 752 Transmission: 3 X\n"
                                        " SG_ Gear : 0|8@1+ (1,0) [0|7] \"\" X\n"
                                        " SG_ Speed : 8|16@1+ (0.5,0) [0|1000] \"km/h\" X\n"
                                        "VAL_ 752 Gear 4 \"Fourth\" ;\n");
  ASSERT_TRUE(file.Database);
  const TDbMessage &m = file.Database->Messages.front();
  TPlotData data(1000);
  data.Add(m, 0);
  data.Add(m, 1);
  // A frame each second from 0 to 9 s: gear i, speed 10 i.
  for (int i = 0; i < 10; ++i) {
    TFrame f;
    f.ID = 752;
    f.DLC = 3;
    f.Data[0] = static_cast<uint8_t>(i);
    f.Data[1] = static_cast<uint8_t>(i * 20);
    const TLogLine line = TLogLine::From(f);
    data.TakeFor(0, line, int64_t{i} * 1000000);
    data.TakeFor(1, line, int64_t{i} * 1000000);
  }
  TFormPlot plot(data, nullptr);
  plot.resize(900, 640);
  plot.CurvesChanged();
  plot.ShowWholeSpan();
  plot.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
  Settle();
  const QRectF area = plot.ChartViewPlot->chart()->plotArea();
  auto xOf = [&](double seconds) {
    return QPoint(static_cast<int>(area.left() + area.width() * seconds / 9.0), static_cast<int>(area.center().y()));
  };
  const double pixelUs = 9e6 / area.width();
  QWidget *viewport = plot.ChartViewPlot->viewport();
  QTreeWidget *table = plot.TablePlotCursors;
  ASSERT_EQ(table->topLevelItemCount(), 2);
  // Over the span in view before the cursors are both set.
  EXPECT_EQ(table->topLevelItem(0)->text(7), "10");
  EXPECT_EQ(table->topLevelItem(1)->text(6), "45");

  QTest::mouseClick(viewport, Qt::LeftButton, {}, xOf(2.5));
  ASSERT_TRUE(plot.CursorSet(0));
  EXPECT_NEAR(plot.CursorUs(0), 2500000, pixelUs);
  EXPECT_EQ(table->topLevelItem(0)->text(1), "2");
  EXPECT_EQ(table->topLevelItem(1)->text(1), "20 km/h");
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, xOf(6.5));
  ASSERT_TRUE(plot.CursorSet(1));
  EXPECT_EQ(table->topLevelItem(0)->text(2), "6");
  EXPECT_EQ(table->topLevelItem(0)->text(3), "4");
  EXPECT_EQ(table->topLevelItem(1)->text(3), "40");
  // Between them: the frames of 3, 4, 5 and 6 s.
  EXPECT_EQ(table->topLevelItem(0)->text(4), "3");
  EXPECT_EQ(table->topLevelItem(0)->text(5), "6");
  EXPECT_EQ(table->topLevelItem(0)->text(6), "4.5");
  EXPECT_EQ(table->topLevelItem(0)->text(7), "4");
  EXPECT_TRUE(plot.LabelPlotCursors->text().contains("figures between the cursors"));

  // Keys: the first cursor chosen, moved a pixel's time, ten, across a
  // frame; its value by its name.
  plot.ChartViewPlot->setFocus();
  const int64_t before = plot.CursorUs(0);
  QTest::keyClick(plot.ChartViewPlot, Qt::Key_1);
  QTest::keyClick(plot.ChartViewPlot, Qt::Key_Right, Qt::ShiftModifier);
  const int64_t step = plot.CursorUs(0) - before;
  EXPECT_NEAR(static_cast<double>(step), pixelUs, 1 + pixelUs / 10);
  while (plot.CursorUs(0) < 4000000)
    QTest::keyClick(plot.ChartViewPlot, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(table->topLevelItem(0)->text(1), "4 (Fourth)");
  EXPECT_EQ(table->topLevelItem(0)->text(3), "2");
  // A move of the mouse as the window system gives it (QTest moves the
  // cursor itself, which the offscreen platform does not report).
  QMouseEvent move(QEvent::MouseMove, xOf(4.5), viewport->mapToGlobal(xOf(4.5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  EXPECT_TRUE(plot.LabelPlotHover->text().contains("Gear 4 (Fourth), Speed 40 km/h")) << plot.LabelPlotHover->text().toStdString();
  QTest::keyClick(plot.ChartViewPlot, Qt::Key_Delete);
  EXPECT_FALSE(plot.CursorSet(0) || plot.CursorSet(1));
  EXPECT_EQ(table->topLevelItem(0)->text(1), "-");
  EXPECT_EQ(table->topLevelItem(0)->text(7), "10");
}

// One signal against another between the cursors: a point for each value
// of Y at the X value held then.
TEST_F(PlotCursors, OneSignalAgainstAnotherBetweenTheCursors) {
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 752 Transmission: 3 X\n"
                                        " SG_ Gear : 0|8@1+ (1,0) [0|7] \"\" X\n"
                                        " SG_ Speed : 8|16@1+ (0.5,0) [0|1000] \"km/h\" X\n");
  ASSERT_TRUE(file.Database);
  TPlotData data(100);
  data.Add(file.Database->Messages[0], 0);
  data.Add(file.Database->Messages[0], 1);
  for (int i = 0; i < 10; ++i) {
    TFrame f;
    f.ID = 752;
    f.DLC = 3;
    f.Data[0] = static_cast<uint8_t>(i);
    f.Data[1] = static_cast<uint8_t>(i * i * 2); // speed i squared
    const TLogLine line = TLogLine::From(f);
    data.TakeFor(0, line, int64_t{i} * 1000000);
    data.TakeFor(1, line, int64_t{i} * 1000000 + 500000); // half a second after its gear
  }
  TFormPlot plot(data, nullptr);
  plot.CurvesChanged();
  plot.SetCursor(0, 2000000);
  plot.SetCursor(1, 5000000);
  plot.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&plot));
  QTest::keyClick(&plot, Qt::Key_Y, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return plot.FormPlotXY && plot.FormPlotXY->isVisible(); }));
  TFormPlotXY *xy = plot.FormPlotXY;
  EXPECT_EQ(xy->ComboPlotX->currentText(), "Transmission.Gear");
  EXPECT_EQ(xy->ComboPlotY->currentText(), "Transmission.Speed");
  // Speeds at 2.5, 3.5 and 4.5 s, each against the gear then.
  const QList<QPointF> points = xy->SeriesXY->points();
  EXPECT_EQ(points, (QList<QPointF>{{2, 4}, {3, 9}, {4, 16}}));
  EXPECT_EQ(xy->LabelPlotXY->text(), "3 points from 2.000000 s to 5.000000 s");
  // Swapped by keys: the gears against the speed held then.
  xy->ComboPlotX->setFocus();
  QTest::keyClick(xy->ComboPlotX, Qt::Key_Down);
  QTest::keyClick(xy->ComboPlotY, Qt::Key_Up);
  EXPECT_EQ(xy->SeriesXY->points(), (QList<QPointF>{{1, 2}, {4, 3}, {9, 4}, {16, 5}}));
}

// A layout saved by its button and opened again in another plot: the
// signals in their order, their colours, the drawing and the cursors.
TEST_F(PlotCursors, ALayoutSavedAndOpenedAgain) {
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 752 Transmission: 3 X\n"
                                        " SG_ Gear : 0|8@1+ (1,0) [0|7] \"\" X\n"
                                        " SG_ Speed : 8|16@1+ (0.5,0) [0|1000] \"km/h\" X\n");
  ASSERT_TRUE(file.Database);
  const TDatabase &db = *file.Database;
  TPlotData data(100), other(100);
  data.Add(db.Messages[0], 1);
  data.Add(db.Messages[0], 0);
  TFormPlot plot(data, nullptr);
  plot.CurvesChanged();
  plot.CurveSeries()[0]->setColor(QColor("#123456"));
  plot.CheckPlotSteps->setChecked(false);
  plot.SetCursor(0, 1500000);
  plot.SetCursor(1, 2250000);
  plot.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&plot));
  QTemporaryDir dir;
  const QString path = dir.filePath("drive.plot");
  ModalDriver d;
  d.Then(TypeFileName(path));
  QTest::keyClick(&plot, Qt::Key_L, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(path); }));
  EXPECT_EQ(d.Seen, QStringList{"PlotLayoutSaveDialog"});

  TFormPlot again(other, nullptr);
  int filled = 0;
  again.SetSource([&db] { return &db; }, [&filled](int) { ++filled; });
  QString error;
  ASSERT_TRUE(again.OpenLayout(path, error)) << error.toStdString();
  ASSERT_EQ(other.Curves().size(), 2u);
  EXPECT_EQ(other.Curves()[0].Title(), "Transmission.Speed");
  EXPECT_EQ(other.Curves()[1].Title(), "Transmission.Gear");
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(again.CurveSeries()[0]->color(), QColor("#123456"));
  EXPECT_FALSE(again.CheckPlotSteps->isChecked());
  EXPECT_EQ(again.CursorUs(0), 1500000);
  EXPECT_EQ(again.CursorUs(1), 2250000);
  EXPECT_TRUE(again.CursorSet(1));
  // A layout naming a signal the database lacks says which.
  WriteFile(path, "[Layout]\r\nSignals=Transmission.Gear,Transmission.Torque\r\n");
  EXPECT_FALSE(again.OpenLayout(path, error));
  EXPECT_EQ(error, "the database has no Transmission.Torque");
  EXPECT_EQ(other.Curves().size(), 1u);
}

} // namespace
