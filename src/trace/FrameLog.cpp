// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameLog.h"

#include "database/Database.h"
#include "frame/Frame.h"
#include "frame/FrameText.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <numeric>

TFrameLogModel::TFrameLogModel(QObject *parent) : QAbstractListModel(parent), FStore(std::make_unique<TTraceStore>()) {}

TFrameLogModel::~TFrameLogModel() = default;

int TFrameLogModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRowCount);
}

QString TFrameLogModel::RowText(int row) const {
  if (row < 0 || row >= rowCount())
    return {};
  const TLogLine &l = At(LineOfRow(row));
  QString direction = l.Direction == TDirection::Rx ? QStringLiteral("Rx") : QStringLiteral("Tx");
  if (FSeveralBuses)
    direction += '\t' + QString::number(l.Channel);
  QString text = MessageToLine(direction, l.Frame());
  if (FDatabase)
    if (const TDbMessage *m = FDatabase->Find(MaskedId(l), IsExtended(l)))
      text += '\t' + QString::fromStdString(m->Name);
  return text;
}

QString TimeStampText(int64_t timeUs) {
  const char *sign = timeUs < 0 ? "-" : "";
  const uint64_t magnitude = timeUs < 0 ? 0 - static_cast<uint64_t>(timeUs) : static_cast<uint64_t>(timeUs);
  return QString("%1%2.%3").arg(sign).arg(magnitude / 1000000).arg(magnitude % 1000000, 6, 10, QChar('0'));
}

QVariant TFrameLogModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  if (role == Qt::DisplayRole)
    return RowText(index.row());
  if (role == TimeRole && FShowTime)
    return TimeStampText(ConnectionTimeUs(LineOfRow(index.row())));
  return {};
}

int TFrameLogModel::RowAtOrAfter(size_t line) const {
  const size_t row = FRows.RowsBefore(line);
  return row < FRowCount ? static_cast<int>(row) : -1;
}

void TFrameLogModel::SetFilter(TLineFilter passes, bool inOrder) {
  beginResetModel();
  if (passes)
    FRows.SetFilter([passes = std::move(passes)](const TLogLine &line, size_t) { return passes(line); },
                    inOrder ? TTraceRows::TOrder::InOrder : TTraceRows::TOrder::Any);
  else
    FRows.SetFilter({});
  FRows.Extend(*FStore, Count());
  FRowCount = FRows.RowsBefore(FShownLines);
  endResetModel();
}

void TFrameLogModel::AwaitAcceptance(size_t line, uint64_t seq) {
  if (line < Count())
    FAwaitingAcceptance.emplace_back(seq, line);
}

// Stamps come in hand-over order; a line whose stamp the thread could not
// keep stays with its hand-over time.
void TFrameLogModel::SetAcceptedTime(uint64_t seq, int64_t timeUs) {
  while (!FAwaitingAcceptance.empty() && FAwaitingAcceptance.front().first < seq)
    FAwaitingAcceptance.pop_front();
  if (FAwaitingAcceptance.empty() || FAwaitingAcceptance.front().first != seq)
    return;
  const size_t line = FAwaitingAcceptance.front().second;
  FAwaitingAcceptance.pop_front();
  FStore->Restamp(line, timeUs + FConnections[ConnectionOf(line)].second);
  const int row = RowAtOrAfter(line);
  if (FShowTime && row >= 0 && LineOfRow(row) == line)
    emit dataChanged(index(row), index(row), {TimeRole});
}

void TFrameLogModel::SetShowTime(bool show) {
  if (show == FShowTime)
    return;
  FShowTime = show;
  // Every row's drawing changes; one signal for the whole range.
  if (rowCount() > 0)
    emit dataChanged(index(0), index(rowCount() - 1));
}

// The trace's clock starts with the first connection; lines before any
// count from the epoch, as their stamps are all there is.
void TFrameLogModel::BeginConnection(int64_t wallUs) {
  if (!FStarted && Count() == 0) {
    FStore->SetStartWallUs(wallUs);
    FStarted = true;
  }
  FConnections.emplace_back(Count(), wallUs - FStore->StartWallUs());
  FAwaitingAcceptance.clear(); // a new connection numbers its frames from 0
}

size_t TFrameLogModel::ConnectionOf(size_t line) const {
  auto it = std::upper_bound(FConnections.begin(), FConnections.end(), line,
                             [](size_t r, const std::pair<size_t, int64_t> &c) { return r < c.first; });
  return it == FConnections.begin() ? FConnections.size() : static_cast<size_t>(it - FConnections.begin()) - 1;
}

int64_t TFrameLogModel::ConnectionTimeUs(size_t line) const {
  if (line >= Count())
    return 0;
  const size_t c = ConnectionOf(line);
  return At(line).TimeUs - (c < FConnections.size() ? FConnections[c].second : 0);
}

void TFrameLogModel::ShowNewLines() {
  if (FPaused)
    return;
  FShownLines = Count();
  if (FRows.Rows() == FRowCount)
    return;
  beginInsertRows({}, static_cast<int>(FRowCount), static_cast<int>(FRows.Rows()) - 1);
  FRowCount = FRows.Rows();
  endInsertRows();
}

// Onto the trace's clock. A store holds more lines than any limit lets
// in, so an append is never refused.
void TFrameLogModel::Add(const TLogLine &line) {
  TFrame frame = line.Frame();
  FSeveralBuses = FSeveralBuses || line.Channel != 1;
  if (!FConnections.empty())
    frame.TimeUs += FConnections.back().second;
  FStore->Append(frame);
}

void TFrameLogModel::Append(const TLogLine &line) { Append(&line, 1); }

void TFrameLogModel::Append(const std::vector<TLogLine> &lines) { Append(lines.data(), lines.size()); }

void TFrameLogModel::Append(const TLogLine *lines, size_t count) {
  const size_t first = Count();
  for (size_t i = 0; i < count; ++i)
    Add(lines[i]);
  FStore->Publish();
  emit LinesAdded(static_cast<qsizetype>(first));
  // Each line is asked of the filter once, in order, paused or not.
  FRows.Extend(*FStore, Count());
  ShowNewLines();
  Trim();
}

void TFrameLogModel::SetLimit(size_t lines) {
  // Rows are numbered in 32 bits, and a held log grows past its limit.
  FLimit = std::clamp<size_t>(lines, 1, std::min<size_t>(TTraceStore::MostLines / 2, UINT32_MAX / 2));
  Trim();
}

void TFrameLogModel::Hold(bool held) {
  FHeld += held ? 1 : -1;
  Trim();
}

// The oldest lines go once the log is a sixty-fourth past its limit, down to
// the limit: a bunch at a time, so that a full log costs a removal now and
// then, not one with every frame.
void TFrameLogModel::Trim() {
  if (FHeld > 0 || Count() <= FLimit + FLimit / 64)
    return;
  const size_t drop = Count() - FLimit;
  // Rows a pause keeps from the view may go too, untold.
  const size_t rowsDropped = std::min(FRows.RowsBefore(drop), FRowCount);
  if (rowsDropped > 0)
    beginRemoveRows({}, 0, static_cast<int>(rowsDropped) - 1);
  FStore->DropOldest(drop);
  FRows.DropOldest(drop);
  FRowCount -= rowsDropped;
  FShownLines -= std::min(drop, FShownLines);
  // Rows held elsewhere move up with the lines; a connection that began in
  // the dropped lines begins at the first kept one.
  while (!FAwaitingAcceptance.empty() && FAwaitingAcceptance.front().second < drop)
    FAwaitingAcceptance.pop_front();
  for (auto &waiting : FAwaitingAcceptance)
    waiting.second -= drop;
  auto firstKept = std::upper_bound(FConnections.begin(), FConnections.end(), drop,
                                    [](size_t r, const std::pair<size_t, int64_t> &c) { return r < c.first; });
  if (firstKept != FConnections.begin())
    FConnections.erase(FConnections.begin(), std::prev(firstKept));
  for (auto &connection : FConnections)
    connection.first = connection.first < drop ? 0 : connection.first - drop;
  FDropped += drop;
  if (rowsDropped > 0)
    endRemoveRows();
  emit LinesDropped();
}

void TFrameLogModel::SetDatabase(const TDatabase *db) {
  FDatabase = db;
  if (rowCount() > 0)
    emit dataChanged(index(0), index(rowCount() - 1));
}

void TFrameLogModel::SetPaused(bool paused) {
  FPaused = paused;
  ShowNewLines();
}

void TFrameLogModel::Clear() {
  beginResetModel();
  FRows.Clear();
  FRowCount = 0;
  FShownLines = 0;
  FDropped = 0;
  FSeveralBuses = false;
  const int64_t startWallUs = FStore->StartWallUs();
  FStore = std::make_unique<TTraceStore>();
  FStore->SetStartWallUs(startWallUs);
  FAwaitingAcceptance.clear();
  // Lines added after the clearing still belong to the current connection.
  if (!FConnections.empty())
    FConnections = {{0, FConnections.back().second}};
  endResetModel();
}

bool WriteLog(const TFrameLogModel &log, QIODevice &out, TLogWriter &writer,
              const std::function<bool(size_t written)> &progress) {
  // The lines there were when the export began; progress lets events run,
  // so the log is asked again for its size in case it was cleared.
  const size_t count = log.Count();
  // Formats that count from a start count from the connection of the
  // first line's.
  const int64_t start =
      count > 0 ? log.WallTimeUs(0) - log.ConnectionTimeUs(0) : QDateTime::currentMSecsSinceEpoch() * 1000;
  // In time order. The log shows a frame sent where it was handed over, and
  // stamps it when the adapter accepted it, after frames received meanwhile;
  // the file must not go backwards at such lines.
  std::vector<size_t> order;
  for (size_t row = 1; row < count; ++row)
    if (log.WallTimeUs(row) < log.WallTimeUs(row - 1)) {
      order.resize(count);
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return log.WallTimeUs(a) < log.WallTimeUs(b); });
      break;
    }
  return WriteRecords(
      out, writer, start, count,
      [&](size_t i, TLogRecord &record) {
        const size_t row = order.empty() ? i : order[i];
        if (row >= log.Count() || !log.Passes(row))
          return false;
        record.Frame = log.Store().Frame(row);
        record.WallUs = log.WallTimeUs(row);
        return true;
      },
      progress);
}
