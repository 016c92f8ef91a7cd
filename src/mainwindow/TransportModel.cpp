// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransportModel.h"

#include "can/Diagnostics.h"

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

QString TwoHex(unsigned v) { return QString("%1").arg(v, 2, 16, QChar('0')).toUpper(); }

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

void TTransportModel::Append(std::vector<TIsoTpMessage> &messages, std::vector<TJ1939Message> &groups) {
  std::vector<TRow> rows;
  rows.reserve(messages.size() + groups.size());
  for (TIsoTpMessage &m : messages) {
    const bool broken = m.State == TIsoTpMessage::TState::Broken;
    rows.push_back({m.StartUs, m.Id, m.Length, static_cast<int16_t>(m.AddressExtension), TKind::IsoTp, m.Extended,
                    broken, m.HasFlow, m.Direction, 0, 0, 0, m.BlockSize, m.STmin, std::move(m.Payload),
                    broken ? std::move(m.Problem) : std::string()});
  }
  for (TJ1939Message &g : groups) {
    TKind kind = g.Transport == TJ1939Message::TTransport::Broadcast    ? TKind::J1939Broadcast
                 : g.Transport == TJ1939Message::TTransport::Connection ? TKind::J1939Connection
                 : g.Transport == TJ1939Message::TTransport::Extended   ? TKind::J1939Extended
                                                                        : TKind::J1939Frame;
    if (kind == TKind::J1939Frame && DescribeJ1939(g).empty())
      continue;
    const bool broken = g.State == TJ1939Message::TState::Broken;
    rows.push_back({g.StartUs, g.Pgn, g.Length, -1, kind, true, broken, false, g.Direction, g.Priority, g.Source,
                    g.Destination, 0, 0, std::move(g.Payload), broken ? std::move(g.Problem) : std::string()});
  }
  messages.clear();
  groups.clear();
  if (rows.empty())
    return;
  // In time order: a long message ends after short ones that began later.
  std::stable_sort(rows.begin(), rows.end(), [](const TRow &a, const TRow &b) { return a.StartUs < b.StartUs; });
  size_t next = 0;
  while (next < rows.size() && !FRows.empty() && rows[next].StartUs < FRows.back().StartUs) {
    // Before rows already there: each into its place (near the end).
    const auto at = std::upper_bound(FRows.begin(), FRows.end(), rows[next].StartUs,
                                     [](int64_t us, const TRow &r) { return us < r.StartUs; });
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

TTransportModel::TFirstFrame TTransportModel::FirstFrame(int row) const {
  const TRow &r = FRows.at(static_cast<size_t>(row));
  if (r.Kind == TKind::IsoTp)
    return {r.StartUs, r.Id, r.Extended};
  // PDU1 groups name their destination in the identifier, PDU2 groups are
  // the whole group; the transport protocols' announcements are PDU1.
  const bool single = r.Kind == TKind::J1939Frame;
  const uint32_t group = single ? r.Id : r.Kind == TKind::J1939Extended ? 0xC800u : 0xEC00u;
  const bool toOne = (group >> 8 & 0xFF) < 240;
  const uint32_t destination = toOne ? r.Destination : 0;
  return {r.StartUs, uint32_t{r.Priority} << 26 | group << 8 | destination << 8 | r.Source, true};
}

QString TTransportModel::Meaning(const TRow &r) const {
  if (r.Kind == TKind::IsoTp)
    return r.Broken ? "broken: " + QString::fromStdString(r.Problem) : QString::fromStdString(DescribeDiagnostic(r.Payload));
  QString meaning = QString("PGN %1").arg(r.Id, 5, 16, QChar('0')).toUpper();
  const std::string name = J1939GroupName(r.Id);
  if (!name.empty())
    meaning += ' ' + QString::fromStdString(name);
  if (r.Broken)
    return meaning + ", broken: " + QString::fromStdString(r.Problem);
  TJ1939Message m;
  m.Pgn = r.Id;
  m.Source = r.Source;
  m.Destination = r.Destination;
  m.Payload = r.Payload;
  const std::string said = DescribeJ1939(m);
  return said.empty() ? meaning : meaning + ": " + QString::fromStdString(said);
}

QString TTransportModel::Text(const TRow &r, int column) const {
  switch (column) {
  case ColTime:
    return Seconds(r.StartUs);
  case ColProtocol: {
    static const char *const Kinds[] = {"ISO-TP", "J1939", "J1939 BAM", "J1939 CMDT", "J1939 ETP"};
    return Kinds[static_cast<int>(r.Kind)];
  }
  case ColAddress: {
    if (r.Kind != TKind::IsoTp)
      return TwoHex(r.Source) + " -> " + TwoHex(r.Destination);
    QString address = QString("%1").arg(r.Id, r.Extended ? 8 : 3, 16, QChar('0')).toUpper();
    return r.AddressExtension >= 0 ? address + " AE " + TwoHex(static_cast<unsigned>(r.AddressExtension)) : address;
  }
  case ColDirection:
    return r.Direction == TDirection::Tx ? "Tx" : "Rx";
  case ColLength:
    return QString::number(r.Broken ? r.Payload.size() : r.Length);
  case ColMeaning:
    return Meaning(r);
  case ColData:
    return Hex(r.Payload);
  default:
    return QString();
  }
}

QVariant TTransportModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()))
    return {};
  const TRow &r = FRows[static_cast<size_t>(index.row())];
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
    if (r.Kind == TKind::IsoTp && !r.Broken && r.HasFlow)
      return Meaning(r) + QString("\nflow control: block size %1, STmin %2")
                              .arg(r.BlockSize)
                              .arg(QString::fromStdString(STminText(r.STmin)));
    return Meaning(r);
  default:
    return {};
  }
}
