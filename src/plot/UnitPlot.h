// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot window: the ticked signals over time, each on an axis of its own
// in its colour, following the newest values (ten redraws a second at most)
// until paused, zoomed or panned. Each redraw draws the smallest and largest
// value per pixel column of what is in view, never every point.

#include "trace/PlotData.h"

#include <QPoint>
#include <QWidget>

#include <QStringList>

#include <QColor>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QFileDialog;
class QCheckBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QTreeWidget;
class QValueAxis;
class TDatabase;
class TIniFile;
class TFormPlotXY;

class TFormPlot : public QWidget {
  Q_OBJECT
public:
  TFormPlot(TPlotData &data, QWidget *parent);

  // The data's curves were added or removed: series and axes follow.
  void CurvesChanged();
  // New values came: the next tick draws them while following (and a plot
  // waiting for values shows).
  void PointsAdded();
  // Shows the plot beside its main window once there are values to draw,
  // without taking the keyboard, where it covers nothing of that window.
  void ShowWhenValuesCome();
  // Shows the plot beside its main window (where it was put before, once
  // placed), activated or not; not invited (nobody asked for it just now),
  // only where it covers nothing of that window.
  void ShowBeside(bool activate, bool invited = true);
  bool WaitingForValues() const { return FShowWhenValues; }
  // Draws what is in view now.
  void Redraw();
  // Shows the last span of time as it comes (false: the view stays).
  void SetFollowing(bool following);
  // A file's plot: following shows every value held, and the values are
  // not the plot's to drop.
  void ShowWholeSpan();
  bool Following() const { return FFollowing; }
  // The span in view, microseconds on the log's clock.
  int64_t ViewFromUs() const { return FFromUs; }
  int64_t ViewToUs() const { return FToUs; }
  // Two cursors, each a time on the plot's clock: each curve's value there,
  // the differences between them, and each curve's figures between them
  // (over the span in view while they are not both set). A click sets the
  // first, Shift+click the second; the keys 1 and 2 choose one (set in the
  // middle of the view if it is not), Shift+arrows move it by a pixel's
  // time (Ctrl: ten), Delete takes them away.
  void SetCursor(int which, int64_t us);
  // The curves' series, in the data's order (the chart has the cursors'
  // lines besides).
  const std::vector<QLineSeries *> &CurveSeries() const { return FSeries; }
  void ClearCursors();
  bool CursorSet(int which) const { return FCursorOn[which]; }
  int64_t CursorUs(int which) const { return FCursorUs[which]; }
  // The chart as a PNG image; the data as CSV, one row per time stamp and a
  // column per curve. False, with the reason, when the file cannot be written.
  bool SaveImage(const QString &path, QString &error);
  bool SaveData(const QString &path, QString &error) const;
  // The plotted signals of the last run, plotted once there is a database
  // (ApplySettings: fill takes a new curve's values from what is held);
  // this run's for the next.
  void LoadSettings(TIniFile &ini);
  void ApplySettings(const TDatabase *db, const std::function<void(int curve)> &fill);
  void SaveSettings(TIniFile &ini) const;
  // Where a layout's signals come from: the database they are found in and
  // what fills a new curve with the values held.
  void SetSource(std::function<const TDatabase *()> database, std::function<void(int curve)> fill);
  // A layout in a file of its own: the signals in their order (and so their
  // axes' sides), their colours, the drawing (steps or lines), the span in
  // view and the cursors. Opened, its signals are plotted where the
  // database has them. False with the reason.
  bool SaveLayout(const QString &path, QString &error) const;
  bool OpenLayout(const QString &path, QString &error);
  // A layout kept for each database without a file of the user's: when
  // another database comes into use, the plot's layout is kept for the one
  // before, and the one kept for the new database (if any) is opened. The
  // first database of a run plots what the settings remembered instead.
  void DatabaseUsed(const QString &databasePath);
  // Keeps the layout for the database in use (when the program ends).
  void KeepDatabaseLayout() const;
  // Where the layout of a database is kept.
  static QString DatabaseLayoutPath(const QString &databasePath);

  QChartView *ChartViewPlot;
  QPushButton *BitBtnPlotPause;
  QPushButton *BitBtnPlotFit;
  QPushButton *BitBtnPlotClear;
  QPushButton *BitBtnPlotImage;
  QPushButton *BitBtnPlotData;
  QPushButton *BitBtnPlotLayoutSave, *BitBtnPlotLayoutOpen, *BitBtnPlotXY;
  // One signal against another over the cursors' span (or the span in
  // view), made when first asked for.
  TFormPlotXY *FormPlotXY = nullptr;
  void ShowXY();
  QFileDialog *PlotLayoutSaveDialog, *PlotLayoutOpenDialog;
  QCheckBox *CheckPlotSteps;
  QLabel *LabelPlotHint;
  QLabel *LabelPlotLegend; // each curve's colour and name
  QLabel *LabelPlotHover;   // each curve's value where the mouse is
  QLabel *LabelPlotCursors; // the cursors' times and their difference
  QTreeWidget *TablePlotCursors; // a row per curve: at each cursor, difference, figures
  QFileDialog *PlotImageDialog1;
  QFileDialog *PlotDataDialog1;
  QTimer *TimerPlot;

  // Where the plot follows the newest values, how long a span it shows.
  static constexpr int64_t FollowSpanUs = 30000000;

signals:
  void ShownChanged(bool shown);
  // A click (no drag) on the chart, at a time on the plot's clock.
  void TimeChosen(qint64 timeUs);
  // A layout's signals are the curves now.
  void LayoutOpened();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  // A view the user chose: the span stays put.
  void ShowSpan(int64_t fromUs, int64_t toUs);
  void Zoom(double factor, double at);
  void Fit();
  void SaveClick(QFileDialog *dialog, bool image);
  int Columns() const;
  // The time at a viewport's x, on the plot's clock.
  int64_t TimeAtX(double x) const;
  void ShowCursors();
  void ShowHover(double x);

  TPlotData &FData;
  QChart *FChart;
  QValueAxis *FAxisTime;
  std::vector<QLineSeries *> FSeries;
  std::vector<QValueAxis *> FAxes;
  std::vector<TPlotPoint> FScratch;
  bool FFollowing = true;
  bool FDirty = false;
  bool FSettingRange = false;
  bool FShowWhenValues = false;
  QStringList FWaitingSignals;
  QString FLayoutDatabase; // the database in use, whose layout is kept
  bool FWaitingShown = false;
  bool FPlaced = false;
  bool FWhole = false;
  QPoint FPressedAt{-1, -1};
  int64_t FFromUs = 0;
  int64_t FToUs = FollowSpanUs;
  QLineSeries *FCursorLines[2] = {};
  QValueAxis *FCursorAxis = nullptr;
  int64_t FCursorUs[2] = {0, 0};
  bool FCursorOn[2] = {false, false};
  int FActiveCursor = 0;
  std::function<const TDatabase *()> FDatabaseOf;
  std::function<void(int curve)> FFill;
  std::map<std::string, QColor> FColours; // a layout's, by curve title
};
