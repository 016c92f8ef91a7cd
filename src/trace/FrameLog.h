// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame log of a session: a live trace (the same store a log file is
// read into, its clock starting at the first connection's start), the time
// base of each connection (the time column shows a line's stamp on its
// own), the lines of sent frames waiting for the adapter's acceptance time.
// It formats a line's text only when a view asks, so millions of lines stay
// cheap. It keeps at most a set number of lines: past it, the oldest go, in
// bunches, and are counted (a recording keeps every frame). A filter decides
// which kept lines the view shows, never which are kept: changing or clearing
// it shows again every kept line that passes.

#include "formats/LogFormat.h"
#include "frame/LogLine.h"
#include "trace/TraceRows.h"
#include "trace/TraceStore.h"

#include <QAbstractListModel>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QIODevice;
class TDatabase;

// Seconds with six decimals, as the time column shows a stamp.
QString TimeStampText(int64_t timeUs);

class TFrameLogModel : public QAbstractListModel {
  Q_OBJECT
public:
  // The time column's text; only while the column is shown.
  static constexpr int TimeRole = Qt::UserRole + 1;

  explicit TFrameLogModel(QObject *parent = nullptr);
  ~TFrameLogModel() override;
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  // Lines stamped on their connection's time base.
  void Append(const TLogLine &line);
  void Append(const std::vector<TLogLine> &lines);
  void Clear();
  // A row's text, as the view shows it.
  QString RowText(int row) const;
  // The kept lines, shown or not, oldest first, stamped on the trace's
  // clock (its start: Store().StartWallUs()).
  const TLogLine &At(size_t line) const { return FStore->At(line); }
  size_t Count() const { return FStore->Count(); }
  const TTraceStore &Store() const { return *FStore; }
  // A line's stamp on its connection's time base, as the time column shows.
  int64_t ConnectionTimeUs(size_t line) const;

  // Which kept lines the view shows; none: every one. A filter that
  // follows the lines (a condition's changes()) is given each in order, the
  // kept ones and then each new one; any other is asked of a long log's
  // lines on several cores at once.
  using TLineFilter = std::function<bool(const TLogLine &)>;
  void SetFilter(TLineFilter passes, bool inOrder = false);
  bool Passes(size_t line) const { return FRows.Passes(*FStore, line); }
  size_t LineOfRow(int row) const { return FRows.Line(static_cast<size_t>(row)); }
  // The first row showing this line or a later one; -1: none.
  int RowAtOrAfter(size_t line) const;
  // Lines that pass the filter, kept while paused and not shown yet.
  size_t Waiting() const { return FRows.Rows() - FRowCount; }

  // A transmitted frame's line takes the time the adapter accepted it: the
  // line of the frame handed over with number seq in this connection.
  void AwaitAcceptance(size_t line, uint64_t seq);
  void SetAcceptedTime(uint64_t seq, int64_t timeUs);
  // Transmitted lines still waiting for their acceptance time.
  size_t AwaitingAcceptance() const { return FAwaitingAcceptance.size(); }
  void SetShowTime(bool show);
  bool ShowTime() const { return FShowTime; }
  // Lines appended from now on belong to a connection made at this
  // wall-clock time (microseconds since the Unix epoch).
  void BeginConnection(int64_t wallUs);
  // The wall-clock time of a line: its connection's plus its stamp.
  int64_t WallTimeUs(size_t line) const { return line < Count() ? FStore->WallUs(line) : 0; }
  // While held (an export runs and lets events in) no line goes: the
  // lines it walks stay where they are. The limit applies again after.
  void Hold(bool held);
  // While paused the view sees the lines it had: lines appended meanwhile are
  // kept (and exported) and appear when the pause ends.
  void SetPaused(bool paused);
  // With a database, a line the database describes ends in its message's
  // name (a TAB before it). The model does not own it.
  void SetDatabase(const TDatabase *db);
  bool Paused() const { return FPaused; }

  // The most lines kept, and how many of the oldest went since the last
  // clearing.
  static constexpr size_t DefaultLimit = 20000000;
  void SetLimit(size_t lines);
  size_t Limit() const { return FLimit; }
  uint64_t Dropped() const { return FDropped; }

signals:
  // Lines from `first` on were appended, and are still there: told before
  // the limit lets any line go, so that a reader of every line misses none.
  void LinesAdded(qsizetype first);
  // The oldest lines went to keep the log within its limit.
  void LinesDropped();

private:
  void Append(const TLogLine *lines, size_t count);
  void ShowNewLines();
  void Trim();
  void Add(const TLogLine &line);
  // The connection a line belongs to: its place in FConnections.
  size_t ConnectionOf(size_t line) const;

  // In blocks, not one array: a log of millions of lines grows without ever
  // copying itself (which would stall the window) or keeping a doubled
  // array's unused half.
  std::unique_ptr<TTraceStore> FStore;
  // Every kept line's answer from the filter, as rows; of them the view
  // shows those of the lines it has been told of (a pause holds the rest
  // back).
  TTraceRows FRows;
  size_t FRowCount = 0;
  size_t FShownLines = 0;
  bool FPaused = false;
  const TDatabase *FDatabase = nullptr;
  bool FShowTime = false;
  // The first line of each connection and where the connection's time base
  // starts on the trace's clock.
  std::vector<std::pair<size_t, int64_t>> FConnections;
  bool FStarted = false; // the trace's clock has its start
  int FHeld = 0;
  // Transmitted lines waiting for their acceptance time: number and row.
  std::deque<std::pair<uint64_t, size_t>> FAwaitingAcceptance;
  size_t FLimit = DefaultLimit;
  uint64_t FDropped = 0;
  // A line of a bus other than the first came: each line says its bus after
  // its direction. The adapter carries one bus, whose lines read as ever.
  bool FSeveralBuses = false;
};

// Writes every kept line of the log that passes its filter (those shown and
// those a pause holds back) with the writer, in time order. Progress is
// told every few thousand lines with the count written so far; when it
// returns false the writing stops and false is returned. False too when the
// device refuses a write.
bool WriteLog(const TFrameLogModel &log, QIODevice &out, TLogWriter &writer,
              const std::function<bool(size_t written)> &progress = {});
