// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotXY.h"

#include "PlotAxes.h"
#include "frame/Numbers.h"
#include "trace/PlotCursors.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

// The window keeps a reference to the plot's data, not a copy, so the lists and the drawing show
// the curves the plot holds at the time Show or Draw runs; Qt::Window gives it a frame of its own
// although the plot is its parent.
TFormPlotXY::TFormPlotXY(const TPlotData &data, QWidget *parent) : QWidget(parent, Qt::Window), FData(data) {
  setObjectName("FormPlotXY");
  setWindowTitle("XY Plot");
  resize(640, 520);
  auto *grid = new QGridLayout(this);
  // Puts a caption in the given column of the first row and its combo box in the next column; the
  // buddy lets the caption's & key move the focus to the combo box.
  auto labelled = [&](int column, const char *caption, QComboBox *&combo, const char *name) {
    combo = new QComboBox(this);
    combo->setObjectName(name);
    auto *label = new QLabel(caption, this);
    label->setBuddy(combo);
    grid->addWidget(label, 0, column);
    grid->addWidget(combo, 0, column + 1);
  };
  labelled(0, "&X:", ComboPlotX, "ComboPlotX");
  labelled(2, "&Y:", ComboPlotY, "ComboPlotY");
  LabelPlotXY = new QLabel(this);
  LabelPlotXY->setObjectName("LabelPlotXY");
  grid->addWidget(LabelPlotXY, 1, 0, 1, 4);
  auto *chart = new QChart;
  chart->legend()->hide();
  SeriesXY = new QScatterSeries;
  SeriesXY->setMarkerSize(4);
  chart->addSeries(SeriesXY);
  FAxisX = new QValueAxis;
  FAxisY = new QValueAxis;
  chart->addAxis(FAxisX, Qt::AlignBottom);
  chart->addAxis(FAxisY, Qt::AlignLeft);
  SeriesXY->attachAxis(FAxisX);
  SeriesXY->attachAxis(FAxisY);
  ChartViewPlotXY = new QChartView(chart, this);
  ChartViewPlotXY->setObjectName("ChartViewPlotXY");
  grid->addWidget(ChartViewPlotXY, 2, 0, 1, 4);
  grid->setRowStretch(2, 1);
  // Any change of either choice redraws; Show blocks these signals while it refills both lists, so
  // that it draws only once.
  connect(ComboPlotX, &QComboBox::currentIndexChanged, this, &TFormPlotXY::Draw);
  connect(ComboPlotY, &QComboBox::currentIndexChanged, this, &TFormPlotXY::Draw);
}

void TFormPlotXY::Show(int64_t fromUs, int64_t toUs) {
  FFromUs = fromUs;
  FToUs = toUs;
  // The curves as the plot has them now; the choices kept where they still are.
  const QString x = ComboPlotX->currentText(), y = ComboPlotY->currentText();
  // Blocked while cleared and refilled, else each clear and each added item would redraw with a
  // half-filled list.
  for (QComboBox *combo : {ComboPlotX, ComboPlotY}) {
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const TCurve &c : FData.Curves())
      combo->addItem(QString::fromStdString(c.Title()));
  }
  const int xi = ComboPlotX->findText(x), yi = ComboPlotY->findText(y);
  {
    const QSignalBlocker quietX(ComboPlotX), quietY(ComboPlotY);
    ComboPlotX->setCurrentIndex(xi >= 0 ? xi : 0);
    // With no earlier Y choice, Y takes the second curve, or the first when only one is plotted (a
    // count of 1 gives min(1, 0) = 0); with none plotted the index is -1, which Draw turns into
    // its message.
    ComboPlotY->setCurrentIndex(yi >= 0 ? yi : std::min(1, ComboPlotY->count() - 1));
  }
  Draw();
}

void TFormPlotXY::Draw() {
  const int xi = ComboPlotX->currentIndex(), yi = ComboPlotY->currentIndex();
  const auto &curves = FData.Curves();
  // This also catches an empty combo box, whose index is -1, and indices left over from curves
  // that are no longer plotted.
  if (xi < 0 || yi < 0 || xi >= static_cast<int>(curves.size()) || yi >= static_cast<int>(curves.size())) {
    SeriesXY->clear();
    LabelPlotXY->setText("Two plotted signals are needed");
    return;
  }
  // At most MostPoints pairs, taken between FFromUs and FToUs only.
  const std::vector<TValuePair> pairs =
      PairValues(curves[static_cast<size_t>(xi)].Points, curves[static_cast<size_t>(yi)].Points, FFromUs, FToUs,
                 MostPoints);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(pairs.size()));
  // With no pairs the bounds stay at +inf and -inf, and SetValueRange gets them that way.
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
  for (const TValuePair &p : pairs) {
    points.append(QPointF(p.X, p.Y));
    xlo = std::min(xlo, p.X);
    xhi = std::max(xhi, p.X);
    ylo = std::min(ylo, p.Y);
    yhi = std::max(yhi, p.Y);
  }
  SeriesXY->replace(points);
  SetValueRange(FAxisX, xlo, xhi);
  SetValueRange(FAxisY, ylo, yhi);
  FAxisX->setTitleText(ComboPlotX->currentText());
  FAxisY->setTitleText(ComboPlotY->currentText());
  // The times are shown with six decimals, so 1500000 us reads as 1.500000 s.
  LabelPlotXY->setText(QString("%1 points from %2 s to %3 s")
                           .arg(points.size())
                           .arg(QString::fromStdString(FormatFixed(static_cast<double>(FFromUs) / 1e6, 6)),
                                QString::fromStdString(FormatFixed(static_cast<double>(FToUs) / 1e6, 6))));
}
