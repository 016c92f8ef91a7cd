// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransportModel.h"


#include <QBrush>

#include <algorithm>
#include <QColor>

namespace {

QString Seconds(int64_t us) { return QString::number(us / 1e6, 'f', 6); }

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
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTransportModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TTransportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char *const Names[ColumnCount] = {"Time (s)", "Protocol", "Addresses", "Dir",
                                                 "Length",   "Meaning",  "Data"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
    return QString(Names[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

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
  while (next < rows.size() && !FRows.empty() && rows[next].StartUs < FRows.back().StartUs) {
    // Before rows already there: each into its place (near the end).
    const auto at = std::upper_bound(FRows.begin(), FRows.end(), rows[next].StartUs,
                                     [](int64_t us, const TTransfer &r) { return us < r.StartUs; });
    const int row = static_cast<int>(at - FRows.begin());
    beginInsertRows({}, row, row);
    FBroken += rows[next].Broken;
    FRows.insert(at, std::move(rows[next]));
    endInsertRows();
    ++next;
  }
  if (next == rows.size())
    return;
  const int first = static_cast<int>(FRows.size());
  beginInsertRows({}, first, first + static_cast<int>(rows.size() - next) - 1);
  for (; next < rows.size(); ++next) {
    FBroken += rows[next].Broken;
    FRows.push_back(std::move(rows[next]));
  }
  endInsertRows();
}

void TTransportModel::Keep(int rows) {
  if (static_cast<int>(FRows.size()) <= rows)
    return;
  const int drop = static_cast<int>(FRows.size()) - rows;
  beginRemoveRows({}, 0, drop - 1);
  for (int i = 0; i < drop; ++i) {
    FBroken -= FRows.front().Broken;
    FRows.pop_front();
  }
  endRemoveRows();
}

TTransferStart TTransportModel::FirstFrame(int row) const { return TransferStart(FRows.at(static_cast<size_t>(row))); }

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
    return QString();
  }
}

QVariant TTransportModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()))
    return {};
  const TTransfer &r = FRows[static_cast<size_t>(index.row())];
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
    if (r.Kind == TTransfer::TKind::IsoTp && !r.Broken && r.HasFlow)
      return QString::fromStdString(TransferMeaning(r)) + QString("\nflow control: block size %1, STmin %2")
                                                             .arg(r.BlockSize)
                                                             .arg(QString::fromStdString(STminText(r.STmin)));
    return QString::fromStdString(TransferMeaning(r));
  default:
    return {};
  }
}
