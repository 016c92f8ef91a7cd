// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log pane (PanelRx): its heading with the pause state, the identifier
// filter, the direction box and Clear; the frame log, or the overview in its
// place. Lines come from the session's news and are all kept (up to the
// log's limit); the direction box and the identifier filter decide which of
// them the log shows. New lines select the last line
// and scroll to it, unless the log is paused or the user holds a selection
// of their own (several lines, or a line above the last): then the
// selection and the view stay until End follows again.

#include "database/BusDatabases.h"
#include "frame/IdFilter.h"
#include "frame/LogLine.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TDatabase;
class TFittedLabel;
class TFrameLogModel;
class TFrameDetailPane;
class TFrameLogView;
class TOverviewPane;
class TPlotData;

class TLogPane : public QWidget {
  Q_OBJECT
public:
  explicit TLogPane(QWidget *parent);

  // Whether the log shows a frame's line: the direction chosen in the
  // direction box (its index) and the identifier filter.
  static bool Shows(int view, const TIdFilter &ids, const TLogLine &line);
  void AddReceived(const std::vector<TLogLine> &lines);
  void AddSent(const std::vector<TLogLine> &lines, const std::vector<std::optional<uint64_t>> &seqs);
  void Accepted(uint64_t seq, int64_t timeUs);
  // Lines from now on belong to a connection whose time base starts at this
  // wall-clock time.
  void BeginConnection(int64_t originWallUs);
  void Clear();
  void SetPaused(bool paused);
  void ShowOverview(bool shown);
  void SetDatabase(const TDatabase *db);
  // The selected lines to the clipboard, one line each.
  void CopySelectedLines();
  // What the log holds of a signal, into its curve (a signal plotted shows
  // it at once).
  void FeedCurve(TPlotData &plot, int curve) const;

  // Find among the rows the log shows (hidden at first): by identifier,
  // message name, data pattern or condition, the next match (Enter, F3) or
  // the one before (Shift+Enter, Shift+F3), counted; Escape closes it. The
  // match found is held as a selection of the user's would be.
  void ShowFind();
  QWidget *PanelLogFind;
  QComboBox *ComboLogFindKind;
  QLineEdit *EditLogFind;
  QPushButton *ButtonLogFindNext, *ButtonLogFindPrevious;
  QLabel *LabelLogFind;

  // The current frame in detail beside the log (hidden at first).
  void SetDetailShown(bool shown);
  TFrameDetailPane *Detail;

  QComboBox *ComboBoxView;
  QLineEdit *EditIdFilter;
  QPushButton *BitBtnRxClear;
  TFrameLogView *ListBoxRx;
  TOverviewPane *TableOverview;
  TFrameLogModel *Model;

signals:
  // A signal of the current frame's message chosen in the detail, to plot.
  void SignalChosen(quint32 id, bool extended, int signal);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FilterEdited(const QString &text);
  void ApplyFilter();
  void SelectLastLine();
  void SelectionChanged();
  void Find(bool forward);
  void ShowState();
  void ShowDetail();

  TIdFilter FIdFilter;
  // A condition over the frames and their signals, typed in the filter box
  // where it is no identifier filter (none: the identifiers alone).
  std::string FCondition;
  TBusDatabases FDatabases;
  TFittedLabel *FState;
  bool FHeld = false;
  bool FSelectingLast = false;
};
