// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameLog.h"

#include "database/Database.h"
#include "frame/Frame.h"
#include "frame/FrameText.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <numeric>
#include <thread>

int TFrameLogModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFilter ? FRows.size() : FShown);
}

QString TFrameLogModel::RowText(int row) const {
  if (row < 0 || row >= rowCount())
    return {};
  const TLogLine &l = FLines[LineOfRow(row)];
  QString text = MessageToLine(l.Direction == TDirection::Rx ? QStringLiteral("Rx") : QStringLiteral("Tx"), l.Frame());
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
    return TimeStampText(FLines[LineOfRow(index.row())].TimeUs);
  return {};
}

namespace {
// The lines before last that pass, in order, into rows. A log of millions of
// lines is looked through on several cores at once: it is memory the scan
// waits for, and each core brings its own share. Each part writes where its
// lines are, and the parts then close up.
void PassingLines(const std::deque<TLogLine> &lines, size_t last, const TFrameLogModel::TLineFilter &passes,
                  std::vector<uint32_t, TUninitialised<uint32_t>> &rows) {
  constexpr size_t LinesPerPart = 2000000;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::clamp<size_t>(last / LinesPerPart, 1, std::min<size_t>(cores, 8));
  rows.resize(last);
  std::vector<size_t> found(parts);
  auto scan = [&](size_t part) {
    const size_t from = last * part / parts, to = last * (part + 1) / parts;
    uint32_t *out = rows.data() + from;
    auto it = lines.begin() + static_cast<std::ptrdiff_t>(from);
    for (size_t line = from; line < to; ++line, ++it)
      if (passes(*it))
        *out++ = static_cast<uint32_t>(line);
    found[part] = static_cast<size_t>(out - (rows.data() + from));
  };
  std::vector<std::thread> helpers;
  for (size_t part = 1; part < parts; ++part)
    helpers.emplace_back(scan, part);
  scan(0);
  for (std::thread &helper : helpers)
    helper.join();
  size_t end = found[0];
  for (size_t part = 1; part < parts; ++part) {
    const uint32_t *from = rows.data() + last * part / parts;
    std::copy(from, from + found[part], rows.data() + end);
    end += found[part];
  }
  rows.resize(end);
  // A filter that lets few through keeps little.
  if (rows.capacity() > 2 * rows.size() + 1024)
    rows.shrink_to_fit();
}
} // namespace

int TFrameLogModel::RowAtOrAfter(size_t line) const {
  if (!FFilter)
    return line < FShown ? static_cast<int>(line) : -1;
  const auto it = std::lower_bound(FRows.begin(), FRows.end(), line);
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

void TFrameLogModel::SetFilter(TLineFilter passes) {
  beginResetModel();
  FFilter = std::move(passes);
  FRows = {};
  FWaiting = 0;
  if (FFilter) {
    PassingLines(FLines, FShown, FFilter, FRows);
    for (size_t line = FShown; line < FLines.size(); ++line)
      FWaiting += FFilter(FLines[line]) ? 1 : 0;
  } else {
    FWaiting = FLines.size() - FShown;
  }
  endResetModel();
}

void TFrameLogModel::AwaitAcceptance(size_t line, uint64_t seq) {
  if (line < FLines.size())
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
  FLines[line].TimeUs = timeUs;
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

void TFrameLogModel::BeginConnection(int64_t wallUs) {
  FConnections.emplace_back(FLines.size(), wallUs);
  FAwaitingAcceptance.clear(); // a new connection numbers its frames from 0
}

int64_t TFrameLogModel::WallTimeUs(size_t line) const {
  if (line >= FLines.size())
    return 0;
  // The last connection that began at or before the line.
  auto it = std::upper_bound(FConnections.begin(), FConnections.end(), line,
                             [](size_t r, const std::pair<size_t, int64_t> &c) { return r < c.first; });
  const int64_t base = it == FConnections.begin() ? 0 : std::prev(it)->second;
  return base + FLines[line].TimeUs;
}

void TFrameLogModel::ShowNewLines() {
  if (FPaused || FShown == FLines.size())
    return;
  FWaiting = 0;
  if (!FFilter) {
    beginInsertRows({}, static_cast<int>(FShown), static_cast<int>(FLines.size()) - 1);
    FShown = FLines.size();
    endInsertRows();
    return;
  }
  std::vector<uint32_t> added;
  for (size_t line = FShown; line < FLines.size(); ++line)
    if (FFilter(FLines[line]))
      added.push_back(static_cast<uint32_t>(line));
  FShown = FLines.size();
  if (added.empty())
    return;
  beginInsertRows({}, static_cast<int>(FRows.size()), static_cast<int>(FRows.size() + added.size()) - 1);
  FRows.insert(FRows.end(), added.begin(), added.end());
  endInsertRows();
}

void TFrameLogModel::Append(const TLogLine &line) {
  FLines.push_back(line);
  if (FPaused)
    FWaiting += Passes(FLines.size() - 1) ? 1 : 0;
  ShowNewLines();
  Trim();
}

void TFrameLogModel::Append(const std::vector<TLogLine> &lines) {
  const size_t first = FLines.size();
  FLines.insert(FLines.end(), lines.begin(), lines.end());
  if (FPaused)
    for (size_t line = first; line < FLines.size(); ++line)
      FWaiting += Passes(line) ? 1 : 0;
  ShowNewLines();
  Trim();
}

void TFrameLogModel::SetLimit(size_t lines) {
  FLimit = std::max<size_t>(lines, 1);
  Trim();
}

// The oldest lines go once the log is a sixty-fourth past its limit, down to
// the limit: a bunch at a time, so that a full log costs a removal now and
// then, not one with every frame.
void TFrameLogModel::Trim() {
  if (FLines.size() <= FLimit + FLimit / 64)
    return;
  const size_t drop = FLines.size() - FLimit;
  // Lines a pause keeps from the view may go too.
  const size_t shownDropped = std::min(drop, FShown);
  if (drop > FShown)
    for (size_t line = FShown; line < drop; ++line)
      FWaiting -= Passes(line) ? 1 : 0;
  const size_t rowsDropped =
      FFilter ? static_cast<size_t>(std::lower_bound(FRows.begin(), FRows.end(), drop) - FRows.begin()) : shownDropped;
  if (rowsDropped > 0)
    beginRemoveRows({}, 0, static_cast<int>(rowsDropped) - 1);
  FLines.erase(FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(drop));
  FShown -= shownDropped;
  if (FFilter) {
    FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(rowsDropped));
    for (uint32_t &line : FRows)
      line -= static_cast<uint32_t>(drop);
  }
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
  FShown = 0;
  FDropped = 0;
  FWaiting = 0;
  FRows = {};
  FLines.clear();
  FLines.shrink_to_fit();
  FAwaitingAcceptance.clear();
  // Lines added after the clearing still belong to the current connection.
  if (!FConnections.empty())
    FConnections = {{0, FConnections.back().second}};
  endResetModel();
}

namespace {
constexpr size_t ProgressEvery = 4096;
} // namespace

bool WriteLog(const TFrameLogModel &log, QIODevice &out, TLogWriter &writer,
              const std::function<bool(size_t written)> &progress) {
  QByteArray chunk;
  auto flush = [&] {
    const bool ok = out.write(chunk) == chunk.size();
    chunk.clear();
    return ok;
  };
  // The lines there were when the export began; progress lets events run,
  // so the log is asked again for its size in case it was cleared.
  const size_t count = log.Count();
  // Formats that count from a start count from the trace's.
  chunk += writer.Begin(count > 0 ? log.WallTimeUs(0) - log.At(0).TimeUs : QDateTime::currentMSecsSinceEpoch() * 1000);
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
  for (size_t i = 0; i < count && i < log.Count(); ++i) {
    const size_t row = order.empty() ? i : order[i];
    if (row >= log.Count())
      break;
    if (!log.Passes(row))
      continue;
    const TLogLine &line = log.At(row);
    TLogRecord record;
    record.Frame = line.Frame();
    record.WallUs = log.WallTimeUs(row);
    writer.Append(record, chunk);
    if ((i + 1) % ProgressEvery == 0) {
      if (!flush())
        return false;
      if (progress && !progress(i + 1))
        return false;
    }
  }
  chunk += writer.End();
  if (!flush())
    return false;
  const QByteArray header = writer.FinalHeader();
  return header.isEmpty() || (out.seek(0) && out.write(header) == header.size());
}

