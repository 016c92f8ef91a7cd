// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One plotted signal against another over a span (the cursors', or the
// span in view): a point for each value of the Y signal, at the X
// signal's value held then. A window of the plot's, made when first asked
// for.

#include "trace/PlotData.h"

#include <QWidget>

class QChartView;
class QComboBox;
class QLabel;
class QScatterSeries;
class QValueAxis;

class TFormPlotXY : public QWidget {
  Q_OBJECT
public:
  TFormPlotXY(const TPlotData &data, QWidget *parent);
  // The curves offered (after the plot's changed) and the span drawn.
  void Show(int64_t fromUs, int64_t toUs);

  QComboBox *ComboPlotX, *ComboPlotY;
  QLabel *LabelPlotXY;
  QChartView *ChartViewPlotXY;
  QScatterSeries *SeriesXY;

  // The pairs drawn at most: a scatter of more shows nothing more.
  static constexpr size_t MostPoints = 20000;

private:
  void Draw();
  const TPlotData &FData;
  QValueAxis *FAxisX, *FAxisY;
  int64_t FFromUs = 0, FToUs = 0;
};
