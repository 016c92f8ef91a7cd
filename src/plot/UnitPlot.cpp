// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window; see UnitPlot.h.
#include "UnitPlot.h"
#include "widgets/WindowPlacement.h"
#include "PlotAxes.h"
#include "PlotXY.h"

#include "trace/PlotCursors.h"
#include "widgets/FileDialogs.h"
#include "widgets/LineModels.h" // TimeStampText
#include "frame/Numbers.h"
#include "dialogs/Messages.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QHeaderView>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// The button belongs to parent; the caller keeps the pointer in its own member.
QPushButton *Button(QWidget *parent, const char *name, const char *caption, const char *tip) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  return b;
}

} // namespace

// FData is a reference, so the Clear button and every redraw act on the caller's data itself.
TFormPlot::TFormPlot(TPlotData &data, QWidget *parent) : QWidget(parent, Qt::Window), FData(data) {
  setObjectName("FormPlot");
  setWindowTitle("Plot");
  resize(820, 520);

  FChart = new QChart;
  // The chart's own legend cuts long names short in one row; this one
  // wraps them whole.
  FChart->legend()->hide();
  LabelPlotLegend = new QLabel(this);
  LabelPlotLegend->setObjectName("LabelPlotLegend");
  LabelPlotLegend->setWordWrap(true);
  LabelPlotLegend->setTextFormat(Qt::RichText);
  FAxisTime = new QValueAxis;
  FAxisTime->setTitleText("Time (s)");
  // Dynamic ticks let SetTimeTicks put the ticks on round steps instead of cutting the range into
  // equal parts.
  FAxisTime->setTickType(QValueAxis::TicksDynamic);
  FChart->addAxis(FAxisTime, Qt::AlignBottom);
  ChartViewPlot = new QChartView(FChart, this);
  ChartViewPlot->setObjectName("ChartViewPlot");
  ChartViewPlot->setRenderHint(QPainter::Antialiasing, false);
  // A drag zooms the time axis only; the range it leaves is picked up by the rangeChanged handler
  // below and becomes FFromUs and FToUs.
  ChartViewPlot->setRubberBand(QChartView::HorizontalRubberBand);
  ChartViewPlot->setFocusPolicy(Qt::StrongFocus);
  ChartViewPlot->installEventFilter(this);
  // Keys reach the view, while mouse and wheel events reach its viewport, so both are filtered.
  ChartViewPlot->viewport()->installEventFilter(this);
  ChartViewPlot->viewport()->setMouseTracking(true); // the readout follows the mouse
  // The cursors: upright lines on an axis of their own, never shown.
  FCursorAxis = new QValueAxis;
  // Fixed at 0 to 1: each cursor line runs from 0 to 1 on this axis, so it spans the whole plot
  // height whatever the curves' axes show.
  FCursorAxis->setRange(0, 1);
  FCursorAxis->setVisible(false);
  FChart->addAxis(FCursorAxis, Qt::AlignRight);
  for (int i = 0; i < 2; ++i) {
    // These series are not in FSeries, so CurvesChanged leaves them in place when it rebuilds the
    // curves.
    auto *line = FCursorLines[i] = new QLineSeries;
    QPen pen(i == 0 ? QColor(40, 40, 40) : QColor(200, 0, 160));
    pen.setStyle(i == 0 ? Qt::DashLine : Qt::DotLine);
    pen.setWidth(1);
    line->setPen(pen);
    FChart->addSeries(line);
    line->attachAxis(FAxisTime);
    line->attachAxis(FCursorAxis);
  }
  LabelPlotHover = new QLabel(this);
  LabelPlotHover->setObjectName("LabelPlotHover");
  LabelPlotHover->setWordWrap(true);
  LabelPlotCursors = new QLabel(this);
  LabelPlotCursors->setObjectName("LabelPlotCursors");
  TablePlotCursors = new QTreeWidget(this);
  TablePlotCursors->setObjectName("TablePlotCursors");
  TablePlotCursors->setRootIsDecorated(false);
  TablePlotCursors->setHeaderLabels({"Signal", "Cursor 1", "Cursor 2", "Difference", "Minimum", "Maximum", "Mean", "Count"});
  TablePlotCursors->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TablePlotCursors->setMaximumHeight(110);
  TablePlotCursors->setFocusPolicy(Qt::NoFocus);

  // Checked means paused: its toggled signal calls SetFollowing with the opposite value.
  BitBtnPlotPause = Button(this, "BitBtnPlotPause", "&Pause", "stop following the newest values (End follows again)");
  BitBtnPlotPause->setCheckable(true);
  BitBtnPlotFit = Button(this, "BitBtnPlotFit", "&Fit", "show every value held (Home)");
  BitBtnPlotClear = Button(this, "BitBtnPlotClear", "&Clear", "drop the values, keep the signals");
  BitBtnPlotImage = Button(this, "BitBtnPlotImage", "Save &Image...", "save the plot as a PNG image");
  BitBtnPlotData = Button(this, "BitBtnPlotData", "Save &Data...", "save the values as CSV");
  CheckPlotSteps = new QCheckBox("S&teps", this);
  CheckPlotSteps->setObjectName("CheckPlotSteps");
  CheckPlotSteps->setChecked(true);
  CheckPlotSteps->setToolTip("each value held until the next frame, as a signal on the bus is; unticked: straight lines "
                             "between the values");
  LabelPlotHint = new QLabel(
      "click: cursor 1, Shift+click: cursor 2, 1 or 2: choose one, Shift+arrows: move it, Delete: none; drag: zoom in, "
      "right click: zoom out, wheel: zoom, arrows: pan, Home: all, End: follow, Esc: close",
      this);
  LabelPlotHint->setObjectName("LabelPlotHint");
  LabelPlotHint->setWordWrap(true);
  BitBtnPlotLayoutSave = Button(this, "BitBtnPlotLayoutSave", "Save &Layout...",
                                "the signals, their colours, the drawing, the span in view and the cursors, in a file");
  BitBtnPlotLayoutOpen = Button(this, "BitBtnPlotLayoutOpen", "&Open Layout...", "a layout saved before");
  BitBtnPlotXY = Button(this, "BitBtnPlotXY", "X&Y Plot...",
                        "one signal against another between the cursors (or over the span in view)");
  PlotLayoutSaveDialog = SaveFileDialog(this, "PlotLayoutSaveDialog", "Save Plot Layout", "Plot Layouts (*.plot)", "plot");
  PlotLayoutOpenDialog = ReadFileDialog(this, "PlotLayoutOpenDialog", "Open Plot Layout", "Plot Layouts (*.plot);;All Files (*)");
  PlotImageDialog1 = SaveFileDialog(this, "PlotImageDialog1", "Save Plot Image", "PNG Images (*.png)", "png");
  PlotDataDialog1 = SaveFileDialog(this, "PlotDataDialog1", "Save Plot Data", "CSV Files (*.csv)", "csv");

  auto *buttons = new QHBoxLayout;
  for (QWidget *w : {static_cast<QWidget *>(BitBtnPlotPause), static_cast<QWidget *>(BitBtnPlotFit),
                     static_cast<QWidget *>(BitBtnPlotClear), static_cast<QWidget *>(BitBtnPlotImage),
                     static_cast<QWidget *>(BitBtnPlotData)})
    buttons->addWidget(w);
  buttons->addStretch(1);
  // A second row: the plot no wider than before (it opens beside its main
  // window where there is room for it).
  auto *more = new QHBoxLayout;
  for (QWidget *w : {static_cast<QWidget *>(BitBtnPlotLayoutSave), static_cast<QWidget *>(BitBtnPlotLayoutOpen),
                     static_cast<QWidget *>(BitBtnPlotXY), static_cast<QWidget *>(CheckPlotSteps)})
    more->addWidget(w);
  more->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(ChartViewPlot, 1);
  layout->addWidget(LabelPlotLegend);
  layout->addWidget(LabelPlotHover);
  layout->addWidget(LabelPlotCursors);
  layout->addWidget(TablePlotCursors);
  layout->addLayout(buttons);
  layout->addLayout(more);
  layout->addWidget(LabelPlotHint);

  TimerPlot = new QTimer(this);
  TimerPlot->setObjectName("TimerPlot");
  TimerPlot->setInterval(100);
  // Redraws only while following and after PointsAdded has set FDirty, so values that come in
  // bursts cost at most ten redraws a second.
  connect(TimerPlot, &QTimer::timeout, this, [this] {
    if (FFollowing && FDirty)
      Redraw();
  });

  connect(BitBtnPlotPause, &QPushButton::toggled, this, [this](bool paused) { SetFollowing(!paused); });
  connect(BitBtnPlotFit, &QPushButton::clicked, this, &TFormPlot::Fit);
  // Only the points are dropped; the curves, their series and their axes stay.
  connect(BitBtnPlotClear, &QPushButton::clicked, this, [this] {
    FData.ClearPoints();
    Redraw();
  });
  connect(BitBtnPlotImage, &QPushButton::clicked, this, [this] { SaveClick(PlotImageDialog1, true); });
  connect(BitBtnPlotData, &QPushButton::clicked, this, [this] { SaveClick(PlotDataDialog1, false); });
  connect(CheckPlotSteps, &QCheckBox::toggled, this, &TFormPlot::Redraw);
  connect(BitBtnPlotXY, &QPushButton::clicked, this, &TFormPlot::ShowXY);
  for (QPushButton *b : {BitBtnPlotLayoutSave, BitBtnPlotLayoutOpen})
    connect(b, &QPushButton::clicked, this, [this, b] {
      // Both buttons share one handler; the captured button tells which of the two was clicked.
      const bool save = b == BitBtnPlotLayoutSave;
      const QString path = ChooseFile(save ? PlotLayoutSaveDialog : PlotLayoutOpenDialog);
      QString error;
      // An empty path means the dialog was cancelled, and nothing is reported.
      if (!path.isEmpty() && !(save ? SaveLayout(path, error) : OpenLayout(path, error)))
        Tell(this, QMessageBox::Critical, "MessagePlotLayout",
             QString("The plot's layout could not be %1 \"%2\": %3").arg(save ? "saved to" : "read from", path, error),
             QMessageBox::Ok);
    });
  // A rubber band or a right click changed the time axis: that span stays.
  connect(FAxisTime, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
    // FSettingRange is set while this code itself sets the range, so only the user's zooms get
    // past here.
    if (FSettingRange)
      return;
    // The axis is in seconds and the span in microseconds: 1.5 s becomes 1500000.
    const auto from = static_cast<int64_t>(min * 1e6), to = static_cast<int64_t>(max * 1e6);
    // Deferred to the event loop, because ShowSpan redraws and sets this axis's range again, which
    // would otherwise happen inside its own rangeChanged signal.
    QTimer::singleShot(0, this, [this, from, to] { ShowSpan(from, to); });
  });
  CurvesChanged();
}

void TFormPlot::CurvesChanged() {
  // Axes come and go here: no range the user chose.
  FSettingRange = true;
  // removeSeries and removeAxis hand ownership back to the caller, which is why the qDeleteAll
  // calls follow.
  for (QLineSeries *s : FSeries)
    FChart->removeSeries(s);
  for (QValueAxis *a : FAxes)
    FChart->removeAxis(a);
  qDeleteAll(FSeries);
  qDeleteAll(FAxes);
  FSeries.clear();
  FAxes.clear();
  // Each curve on its own axis, alternately left and right, in its colour.
  QStringList legend;
  for (const TCurve &c : FData.Curves()) {
    auto *series = new QLineSeries;
    series->setName(QString::fromStdString(c.Label()));
    // A signal without a value table gets nullptr here and a plain numeric axis below.
    QValueAxis *axis = ValueNamesAxis(c.Sig());
    if (!axis) {
      axis = new QValueAxis;
      axis->setTickType(QValueAxis::TicksDynamic);
      axis->setLabelFormat("%g");
    }
    axis->setTitleText(QString::fromStdString(c.Sig().Name));
    FChart->addSeries(series);
    // FAxes.size() before the push is the curve's index, so the first axis goes left, the second
    // right, the third left again.
    FChart->addAxis(axis, FAxes.size() % 2 ? Qt::AlignRight : Qt::AlignLeft);
    series->attachAxis(FAxisTime);
    series->attachAxis(axis);
    // A layout's colour, else the theme's next.
    if (const auto it = FColours.find(c.Title()); it != FColours.end())
      series->setColor(it->second);
    // Read back after addSeries, so that a curve without a layout colour takes the colour the
    // chart gave it.
    const QColor colour = series->color();
    axis->setLinePenColor(colour);
    axis->setLabelsColor(colour);
    axis->setTitleBrush(colour);
    FSeries.push_back(series);
    FAxes.push_back(axis);
    // A square in the curve's colour before its label; the label is escaped so that a < or & in a
    // name shows as text.
    legend << QString("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                  .arg(colour.name(), QString::fromStdString(c.Label()).toHtmlEscaped());
  }
  LabelPlotLegend->setText(legend.join(" &nbsp; "));
  LabelPlotLegend->setVisible(!legend.isEmpty());
  FSettingRange = false;
  Redraw();
}

// At least 1, so that the thinning and the pixel steps get a positive width even before the chart
// has been laid out.
int TFormPlot::Columns() const { return std::max(1, static_cast<int>(FChart->plotArea().width())); }

void TFormPlot::Redraw() {
  FDirty = false;
  int64_t first = 0, last = 0;
  const bool any = FData.Span(first, last);
  // Following a file's values: the span covers every value held and is at least 100 us wide.
  if (FFollowing && FWhole && any) {
    FFromUs = first;
    FToUs = std::max(last, first + 100);
  } else if (FFollowing) {
    // Following live values: a window FollowSpanUs wide that ends at the newest point, but never
    // starts before 0; were FollowSpanUs 10 s, a last point at 4 s gives 0 to 10 s, and one at 25
    // s gives 15 to 25 s. When not following, the span the user chose stays.
    FToUs = any ? std::max(last, FollowSpanUs) : FollowSpanUs;
    FFromUs = FToUs - FollowSpanUs;
  }
  FSettingRange = true;
  FAxisTime->setRange(FFromUs / 1e6, FToUs / 1e6);
  SetTimeTicks(FAxisTime, FFromUs / 1e6, FToUs / 1e6);
  const int columns = Columns();
  const auto &curves = FData.Curves();
  for (size_t i = 0; i < curves.size() && i < FSeries.size(); ++i) {
    // Each curve is thinned to the span and to the plot's width in columns, into FScratch, which
    // is reused from one curve to the next.
    Decimate(curves[i].Points, FFromUs, FToUs, columns, FScratch);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(FScratch.size()));
    double lo = INFINITY, hi = -INFINITY;
    const bool steps = CheckPlotSteps->isChecked();
    for (const TPlotPoint &p : FScratch) {
      // A value on the bus holds until the next frame changes it.
      if (steps && !points.isEmpty())
        points.append(QPointF(p.TimeUs / 1e6, points.back().y()));
      points.append(QPointF(p.TimeUs / 1e6, p.Value));
      // Points outside the span may be drawn as the line's lead-in, but only points inside it set
      // the value axis.
      if (p.TimeUs >= FFromUs && p.TimeUs <= FToUs) {
        lo = std::min(lo, p.Value);
        hi = std::max(hi, p.Value);
      }
    }
    FSeries[i]->replace(points);
    SetValueRange(FAxes[i], lo, hi);
  }
  FSettingRange = false;
  // When the two cursors are not both set, the figures cover the span in view, so they are
  // refreshed after every redraw.
  ShowCursors();
}

// The share of the plot area is clamped to 0..1, so a point outside the area gives an end of the
// span; with the area's left edge at 50, a width of 400 and a span of 0 to 8 s, x = 150 gives a
// share of 0.25 and 2 s.
int64_t TFormPlot::TimeAtX(double x) const {
  const QRectF area = FChart->plotArea();
  const double share = std::clamp((x - area.left()) / std::max(1.0, area.width()), 0.0, 1.0);
  return FFromUs + static_cast<int64_t>(std::llround(share * static_cast<double>(FToUs - FFromUs)));
}

void TFormPlot::ShowXY() {
  // Made on first use and then kept, so its choices last between openings.
  if (!FormPlotXY)
    FormPlotXY = new TFormPlotXY(FData, this);
  const bool both = FCursorOn[0] && FCursorOn[1];
  // Between the two cursors in time order when both are set, else over the span in view.
  FormPlotXY->Show(both ? std::min(FCursorUs[0], FCursorUs[1]) : FFromUs,
                   both ? std::max(FCursorUs[0], FCursorUs[1]) : FToUs);
  FormPlotXY->show();
  FormPlotXY->raise();
  FormPlotXY->activateWindow();
}

void TFormPlot::SetCursor(int which, int64_t us) {
  FCursorUs[which] = us;
  FCursorOn[which] = true;
  // The cursor set last becomes the one that Shift+arrows move.
  FActiveCursor = which;
  ShowCursors();
}

void TFormPlot::ClearCursors() {
  FCursorOn[0] = FCursorOn[1] = false;
  ShowCursors();
}

namespace {
QString Seconds(int64_t us) { return QString::fromStdString(FormatFixed(static_cast<double>(us) / 1e6, 6)) + " s"; }
QString Number(double v) { return QString::fromStdString(FormatDouble(v)); }
} // namespace

// The lines where the cursors are, the times, and a row per curve.
void TFormPlot::ShowCursors() {
  for (int i = 0; i < 2; ++i)
    if (FCursorOn[i])
      FCursorLines[i]->replace({QPointF(FCursorUs[i] / 1e6, 0), QPointF(FCursorUs[i] / 1e6, 1)});
    else
      FCursorLines[i]->clear();
  const bool both = FCursorOn[0] && FCursorOn[1];
  QStringList times;
  for (int i = 0; i < 2; ++i)
    if (FCursorOn[i])
      times << QString("Cursor %1%2: %3").arg(i + 1).arg(FActiveCursor == i ? "*" : "").arg(Seconds(FCursorUs[i]));
  if (both)
    times << QString("difference: %1").arg(Seconds(FCursorUs[1] - FCursorUs[0]));
  times << (both ? "figures between the cursors" : "figures over the span in view");
  LabelPlotCursors->setText(times.join("   "));
  const int64_t from = both ? std::min(FCursorUs[0], FCursorUs[1]) : FFromUs;
  const int64_t to = both ? std::max(FCursorUs[0], FCursorUs[1]) : FToUs;
  const auto &curves = FData.Curves();
  // Rows are reused in place; surplus rows are taken from the end and deleted, since
  // takeTopLevelItem hands them back to the caller.
  while (TablePlotCursors->topLevelItemCount() > static_cast<int>(curves.size()))
    delete TablePlotCursors->takeTopLevelItem(TablePlotCursors->topLevelItemCount() - 1);
  for (size_t c = 0; c < curves.size(); ++c) {
    QTreeWidgetItem *row = TablePlotCursors->topLevelItem(static_cast<int>(c));
    if (!row)
      row = new QTreeWidgetItem(TablePlotCursors);
    QStringList cells{QString::fromStdString(curves[c].Title())};
    TPlotPoint at[2];
    bool held[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
      // A cursor that is off, or a time with no value held yet, shows "-".
      held[i] = FCursorOn[i] && ValueHeld(curves[c].Points, FCursorUs[i], at[i]);
      cells << (held[i] ? QString::fromStdString(ReadingText(curves[c], at[i].Value)) : QString("-"));
    }
    cells << (held[0] && held[1] ? Number(at[1].Value - at[0].Value) : QString("-"));
    const TSpanFigures f = SpanFigures(curves[c].Points, from, to);
    // With no point in the range the row shows dashes and a count of 0.
    if (f.Count > 0)
      cells << Number(f.Minimum) << Number(f.Maximum) << Number(f.Mean) << QString::number(f.Count);
    else
      cells << "-" << "-" << "-" << "0";
    for (int col = 0; col < cells.size(); ++col)
      row->setText(col, cells[col]);
  }
}

void TFormPlot::ShowHover(double x) {
  const int64_t t = TimeAtX(x);
  QStringList values;
  for (const TCurve &c : FData.Curves()) {
    TPlotPoint held;
    if (ValueHeld(c.Points, t, held))
      values << QString("%1 %2").arg(QString::fromStdString(c.Sig().Name),
                                     QString::fromStdString(ReadingText(c, held.Value)));
  }
  LabelPlotHover->setText(QString("At %1: %2").arg(Seconds(t), values.isEmpty() ? "no values" : values.join(", ")));
}

void TFormPlot::SetFollowing(bool following) {
  FFollowing = following;
  // Keeps the button in step; its setChecked calls this again through toggled, and on that second
  // pass the states already agree, so the calls stop there.
  if (BitBtnPlotPause->isChecked() == following)
    BitBtnPlotPause->setChecked(!following);
  Redraw();
}

void TFormPlot::ShowWholeSpan() {
  FWhole = true;
  // A file's values are all there: nothing to clear, nothing that comes to
  // pause for.
  BitBtnPlotClear->hide();
  BitBtnPlotPause->hide();
  BitBtnPlotPause->setToolTip("keep the span in view (End shows every value again)");
  LabelPlotHint->setText("click: cursor 1 and that frame in the log, Shift+click: cursor 2, 1 or 2: choose one, "
                         "Shift+arrows: move it, Delete: none; drag: zoom in, right click: zoom out, wheel: zoom, "
                         "arrows: pan, Home or End: all, Esc: close");
  Redraw();
}

void TFormPlot::ShowSpan(int64_t fromUs, int64_t toUs) {
  // Spans narrower than 100 us are widened to that.
  if (toUs - fromUs < 100) // a tenth of a millisecond at the closest
    toUs = fromUs + 100;
  FFromUs = fromUs;
  FToUs = toUs;
  // Any span set here stops following; SetFollowing redraws by itself, hence the else.
  if (FFollowing)
    SetFollowing(false);
  else
    Redraw();
}

// Zooms the time axis by factor around the share at of the span (0: left).
// Zooming out stops at the values held: no further than all of them.
void TFormPlot::Zoom(double factor, double at) {
  const double span = static_cast<double>(FToUs - FFromUs);
  const double pivot = static_cast<double>(FFromUs) + span * at;
  // The new span is kept between 100 us and 1e13 us.
  const double newSpan = std::clamp(span * factor, 100.0, 1e13);
  auto from = static_cast<int64_t>(pivot - newSpan * at);
  auto to = static_cast<int64_t>(pivot + newSpan * (1 - at));
  int64_t first, last;
  // Only zooming out is bounded by the values held; for example, a span of 0 to 10 s zoomed by 2
  // at 0.25 gives -2.5 to 17.5 s, which becomes 0 to 12 s when the values run from 0 to 12 s, and
  // is shifted to 0 to 20 s when they run from 0 to 100 s.
  if (factor > 1 && FData.Span(first, last)) {
    if (to - from >= last - first) {
      from = first;
      to = last;
    } else if (from < first) {
      to += first - from;
      from = first;
    } else if (to > last) {
      from -= to - last;
      to = last;
    }
  }
  ShowSpan(from, to);
}

void TFormPlot::Fit() {
  int64_t first, last;
  // Nothing is held: the span stays as it is.
  if (FData.Span(first, last))
    ShowSpan(first, last);
}

void TFormPlot::PointsAdded() {
  // Only marks the plot for the timer's next redraw; the window is shown by the first values when
  // ShowWhenValuesCome asked for it.
  FDirty = true;
  int64_t first, last;
  if (FShowWhenValues && !isVisible() && FData.Span(first, last))
    ShowBeside(false, false);
}

void TFormPlot::ShowWhenValuesCome() {
  FShowWhenValues = true;
  PointsAdded();
}

void TFormPlot::ShowBeside(bool activate, bool invited) {
  FShowWhenValues = false;
  const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
  // Placement is tried until it has been done once; when it fails for a plot that was not asked
  // for, the window stays hidden and gets back the size it had before the attempt.
  if (!FPlaced) {
    const QSize wanted = size();
    // Shown uninvited only where it covers nothing of the main window.
    if (!PlaceBeside(this, main, wanted, 400) && !invited) {
      resize(wanted);
      return;
    }
  }
  FPlaced = true;
  // Shown without taking the focus from the main window unless activate is set.
  setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  show();
  if (activate) {
    raise();
    activateWindow();
  }
}

// Esc and Ctrl+W close the plot, from whichever of its controls has the
// keyboard.
void TFormPlot::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape || event->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_W)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The timer runs only while the plot is seen: a hidden plot costs nothing.
void TFormPlot::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  TimerPlot->start();
  // While hidden the timer was stopped, so points may have come in unseen since then.
  Redraw();
  emit ShownChanged(true);
}

void TFormPlot::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  TimerPlot->stop();
  emit ShownChanged(false);
}

bool TFormPlot::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ChartViewPlot && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Plain arrows pan by a quarter of the span.
    const int64_t quarter = (FToUs - FFromUs) / 4;
    // The cursors' keys.
    const int pixels = key->modifiers() & Qt::ControlModifier ? 10 : 1;
    // One column's worth of time, at least 1 us; with Ctrl held, a cursor moves ten of them.
    const int64_t pixel = std::max<int64_t>(1, (FToUs - FFromUs) / Columns());
    // Checked before the plain arrows below, which would pan instead.
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && (key->modifiers() & Qt::ShiftModifier)) {
      // A cursor not yet set appears in the middle of the view.
      if (!FCursorOn[FActiveCursor])
        SetCursor(FActiveCursor, (FFromUs + FToUs) / 2);
      else
        SetCursor(FActiveCursor, FCursorUs[FActiveCursor] + (key->key() == Qt::Key_Left ? -pixels : pixels) * pixel);
      return true;
    }
    if (key->key() == Qt::Key_1 || key->key() == Qt::Key_2) {
      const int which = key->key() == Qt::Key_1 ? 0 : 1;
      SetCursor(which, FCursorOn[which] ? FCursorUs[which] : (FFromUs + FToUs) / 2);
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      ClearCursors();
      return true;
    }
    switch (key->key()) {
    case Qt::Key_Left:
      ShowSpan(FFromUs - quarter, FToUs - quarter);
      return true;
    case Qt::Key_Right:
      ShowSpan(FFromUs + quarter, FToUs + quarter);
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      Zoom(0.5, 0.5);
      return true;
    case Qt::Key_Minus:
      Zoom(2, 0.5);
      return true;
    case Qt::Key_Home:
      Fit();
      return true;
    case Qt::Key_End:
      SetFollowing(true);
      return true;
    default:
      break;
    }
  }
  // A right click zooms out, around the point clicked, no further than the
  // values held (the chart's own zooms out without a limit).
  if (watched == ChartViewPlot->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
      static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
    // The press and the release are both consumed, so the chart's own right-click zoom-out never
    // sees them.
    if (event->type() == QEvent::MouseButtonPress) {
      const QRectF area = FChart->plotArea();
      const double x = static_cast<QMouseEvent *>(event)->position().x();
      Zoom(2, std::clamp((x - area.left()) / std::max(1.0, area.width()), 0.0, 1.0));
    }
    return true;
  }
  // A left click that does not drag a rubber band chooses its time.
  if (watched == ChartViewPlot->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (event->type() == QEvent::MouseButtonPress) {
      FPressedAt = at;
    } else if (FPressedAt.x() >= 0 && (at - FPressedAt).manhattanLength() < QApplication::startDragDistance()) {
      FPressedAt = {-1, -1};
      const int64_t t = TimeAtX(at.x());
      // Shift: the second cursor; else the first, and its frame in the log.
      if (static_cast<QMouseEvent *>(event)->modifiers() & Qt::ShiftModifier) {
        SetCursor(1, t);
      } else {
        SetCursor(0, t);
        // Only cursor 1 reports its time to the rest of the program.
        emit TimeChosen(t);
      }
    }
  }
  if (watched == ChartViewPlot->viewport() && event->type() == QEvent::MouseMove)
    ShowHover(static_cast<QMouseEvent *>(event)->position().x());
  if (watched == ChartViewPlot->viewport() && event->type() == QEvent::Wheel) {
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const QRectF area = FChart->plotArea();
    const double at = std::clamp((wheel->position().x() - area.left()) / std::max(1.0, area.width()), 0.0, 1.0);
    // Wheel up zooms in by 0.8, wheel down out by 1.25; since 0.8 times 1.25 is 1, one step back
    // gives about the span from before.
    Zoom(wheel->angleDelta().y() > 0 ? 0.8 : 1.25, at);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormPlot::SaveClick(QFileDialog *dialog, bool image) {
  // A cancelled dialog, or one with no file chosen, does nothing.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
    return;
  const QString path = dialog->selectedFiles().first();
  QString error;
  if (image ? SaveImage(path, error) : SaveData(path, error))
    return;
  // Only a failed save is reported; the dialog is not shown again.
  Tell(this, QMessageBox::Critical, "MessagePlotSave",
       QString("The plot's %1 could not be saved to \"%2\": %3").arg(image ? "image" : "data", path, error),
       QMessageBox::Ok);
}
