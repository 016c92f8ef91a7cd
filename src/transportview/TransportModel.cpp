// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransportModel.h"

#include <QBrush>
#include <QColor>

#include "frame/Parts.h"

#include <algorithm>

namespace {

// Microseconds as seconds with six decimals, so no microsecond is lost: 1500000 gives "1.500000".
QString Seconds(int64_t us) { return QString::number(us / 1e6, 'f', 6); }

// Each byte as two uppercase hex digits with a space between, so {0x0A, 0xFF} gives "0A FF". The
// chop removes the last space and does nothing on an empty payload. Past 64 bytes, " ..." marks
// that there is more.
QString Hex(const std::vector<uint8_t> &bytes) {
  // A whole 4095-byte message would make an unreadable row: its start.
  constexpr size_t Shown = 64;
  QString text;
  for (size_t i = 0; i < bytes.size() && i < Shown; ++i)
    text += QString("%1 ").arg(bytes[i], 2, 16, QChar('0')).toUpper();
  text.chop(1);
  return bytes.size() > Shown ? text + " ..." : text;
}

} // namespace

int TTransportModel::rowCount(const QModelIndex &parent) const {
  // The table is flat: only the invisible root has rows. With a filter, the rows are the entries
  // of FShown; without one, every kept message.
  return parent.isValid() ? 0 : static_cast<int>(Filtered() ? FShown.size() : FRows.size());
}

int TTransportModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TTransportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char *const Names[ColumnCount] = {"Time (s)", "Protocol", "Addresses", "Dir",
                                                 "Length",   "Meaning",  "Data"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
    return QString(Names[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Empties the caller's vector. A J1939 single frame is kept only when TransferSays gives it words.
void TTransportModel::Append(std::vector<TTransfer> &transfers) {
  std::vector<TTransfer> rows;
  rows.reserve(transfers.size());
  for (TTransfer &t : transfers)
    if (t.Kind != TTransfer::TKind::J1939Frame || !TransferSays(t).empty())
      rows.push_back(std::move(t));
  transfers.clear();
  if (rows.empty())
    return;
  // In time order: a long message ends after short ones that began later.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TTransfer &a, const TTransfer &b) { return a.StartUs < b.StartUs; });
  size_t next = 0;
  // Rows are sorted, and each one is inserted before FRows.back(), which therefore stays last. So
  // once one row starts no earlier than that back, all later rows do too and can be appended in
  // one go.
  while (next < rows.size() && !FRows.empty() && rows[next].StartUs < FRows.back().StartUs) {
    // Before messages already there: each into its place (near the end).
    const auto at = std::upper_bound(FRows.begin(), FRows.end(), rows[next].StartUs,
                                     [](int64_t us, const TTransfer &r) { return us < r.StartUs; });
    const auto place = static_cast<uint32_t>(at - FRows.begin());
    const bool shown = !Filtered() || Holds(rows[next]);
    // Shown places at or after the insertion point move up by one. Their position in FShown is the
    // view's row for the new message.
    const auto shownAt = std::lower_bound(FShown.begin(), FShown.end(), place);
    const int row = Filtered() ? static_cast<int>(shownAt - FShown.begin()) : static_cast<int>(place);
    if (shown)
      beginInsertRows({}, row, row);
    // The shift comes before the insert, so the new entry is not shifted. For example, FShown
    // {2,5,7} with place 5 becomes {2,6,8}, then {2,5,6,8} if the message is shown.
    for (auto later = shownAt; later != FShown.end(); ++later)
      ++*later;
    if (shown && Filtered())
      FShown.insert(FShown.begin() + row, place);
    FBroken += rows[next].Broken;
    FRows.insert(at, std::move(rows[next]));
    if (shown)
      endInsertRows();
    ++next;
  }
  if (next == rows.size())
    return;
  std::vector<uint32_t> shown;
  // Places are counted before anything is appended, so the first appended row gets FRows.size().
  // With 10 kept and next 2, rows 2 and 4 get 10 and 12.
  for (size_t i = next; Filtered() && i < rows.size(); ++i)
    if (Holds(rows[i]))
      shown.push_back(static_cast<uint32_t>(FRows.size() + i - next));
  // This is taken before the append, so it is the index of the first new row.
  const int first = rowCount();
  const int added = static_cast<int>(Filtered() ? shown.size() : rows.size() - next);
  if (added > 0)
    beginInsertRows({}, first, first + added - 1);
  for (; next < rows.size(); ++next) {
    FBroken += rows[next].Broken;
    FRows.push_back(std::move(rows[next]));
  }
  FShown.insert(FShown.end(), shown.begin(), shown.end());
  if (added > 0)
    endInsertRows();
}

// A filtered view loses only the shown rows whose place is below drop. The rest move down by drop.
// Count 12 kept to 10 with FShown {0,3,5}: one row goes, leaving {1,3}.
void TTransportModel::Keep(int messages) {
  if (Count() <= messages)
    return;
  const auto drop = static_cast<uint32_t>(Count() - messages);
  const int rowsGone = Filtered()
                           ? static_cast<int>(std::lower_bound(FShown.begin(), FShown.end(), drop) - FShown.begin())
                           : static_cast<int>(drop);
  if (rowsGone > 0)
    beginRemoveRows({}, 0, rowsGone - 1);
  for (uint32_t i = 0; i < drop; ++i) {
    // FBroken counts broken messages, so every dropped message takes its share away.
    FBroken -= FRows.front().Broken;
    FRows.pop_front();
  }
  if (Filtered()) {
    FShown.erase(FShown.begin(), FShown.begin() + rowsGone);
    for (uint32_t &place : FShown)
      place -= drop;
  }
  if (rowsGone > 0)
    endRemoveRows();
}

// Case-insensitive substring test over every column's text, including the time and the hex of the
// first 64 bytes. It stops at the first column that matches.
bool TTransportModel::Holds(const TTransfer &r) const {
  for (int column = 0; column < ColumnCount; ++column)
    if (Text(r, column).contains(FFilter, Qt::CaseInsensitive))
      return true;
  return false;
}

void TTransportModel::SetFilter(const QString &text) {
  if (text == FFilter)
    return;
  // Setting the same text returns before this, so no reset happens. An empty text leaves FShown
  // empty, which means unfiltered.
  beginResetModel();
  FFilter = text;
  FShown.clear();
  if (Filtered()) {
    // Making every message's texts is the cost: the messages in parts, one
    // a core, each part's rows in order.
    constexpr size_t MessagesPerPart = 20000;
    const size_t parts = PartsFor(FRows.size(), MessagesPerPart);
    std::vector<std::vector<uint32_t>> found(parts);
    // Each part scans its own slice, [size*part/parts, size*(part+1)/parts), and writes only to
    // found[part], so the parts share no output. Joining them in part order keeps FShown
    // ascending, which the binary searches in Append and Keep rely on.
    auto look = [&](size_t part) {
      for (size_t i = FRows.size() * part / parts, end = FRows.size() * (part + 1) / parts; i < end; ++i)
        if (Holds(FRows[i]))
          found[part].push_back(static_cast<uint32_t>(i));
    };
    RunParts(parts, look);
    for (const std::vector<uint32_t> &part : found)
      FShown.insert(FShown.end(), part.begin(), part.end());
  }
  endResetModel();
}

// The row is a view row, so with a filter it is mapped through FShown.
TTransferStart TTransportModel::FirstFrame(int row) const { return TransferStart(Row(row)); }

QString TTransportModel::Text(const TTransfer &r, int column) const {
  switch (column) {
  case ColTime:
    return Seconds(r.StartUs);
  case ColProtocol:
    return TransferKindText(r);
  case ColAddress:
    return QString::fromStdString(TransferAddressText(r));
  case ColDirection:
    return r.Direction == TDirection::Tx ? "Tx" : "Rx";
  case ColLength:
    return QString::number(TransferBytes(r));
  case ColMeaning:
    return QString::fromStdString(TransferMeaning(r));
  case ColData:
    return Hex(r.Payload);
  default:
    // Columns outside the enum give an empty text, which never matches a filter.
    return QString();
  }
}

QVariant TTransportModel::data(const QModelIndex &index, int role) const {
  // Rows past the current count give nothing.
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const TTransfer &r = Row(index.row());
  switch (role) {
  case Qt::DisplayRole:
    return Text(r, index.column());
  case Qt::ForegroundRole:
    return r.Broken ? QVariant(QBrush(QColor(176, 0, 0))) : QVariant();
  case Qt::ToolTipRole:
    // The whole meaning where the column cuts it short, and what the
    // receiver's flow control asked for.
    if (index.column() != ColMeaning)
      return {};
    // Only the meaning column has a tooltip. The flow control is added only for intact ISO-TP
    // transfers that had one.
    if (r.Kind == TTransfer::TKind::IsoTp && !r.Broken && r.HasFlow)
      return QString::fromStdString(TransferMeaning(r)) + QString("\nflow control: block size %1, STmin %2")
                                                              .arg(r.BlockSize)
                                                              .arg(QString::fromStdString(STminText(r.STmin)));
    return QString::fromStdString(TransferMeaning(r));
  default:
    return {};
  }
}
