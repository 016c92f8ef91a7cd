// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit list's entries and their lines; see TransmitList.h.

#include "TransmitList.h"

#include "database/Database.h"
#include "frame/Frame.h"
#include "frame/FrameText.h"

#include <algorithm>

// A flat list: only the invisible root has rows.
int TTransmitList::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

// LeadingRole gives two strings, the cycle and the sent count, either empty when its value is 0.
// The display text is the stored line, with the message name after a tab when the database knows
// the masked identifier.
QVariant TTransmitList::data(const QModelIndex &index, int role) const {
  if ((role != Qt::DisplayRole && role != LeadingRole) || !index.isValid() ||
      index.row() >= static_cast<int>(FEntries.size()))
    return {};
  const TTransmitEntry &e = FEntries[index.row()];
  if (role == LeadingRole) {
    // "> 100 ms" while its cycle runs; the frames sent this run.
    const QString cycle = e.CycleMs > 0 ? QString("%1%2 ms").arg(FCycling ? "> " : "").arg(e.CycleMs) : QString();
    return QStringList{cycle, e.Sent > 0 ? QString::number(e.Sent) : QString()};
  }
  if (FDatabase)
    if (const TDbMessage *m = FDatabase->Find(MaskedId(e.Frame), IsExtended(e.Frame)))
      return e.Line + '\t' + QString::fromStdString(m->Name);
  return e.Line;
}

// Every row is refreshed in all roles, as a row's name may appear, change or go.
void TTransmitList::SetDatabase(const TDatabase *db) {
  FDatabase = db;
  if (!FEntries.empty())
    emit dataChanged(index(0), index(static_cast<int>(FEntries.size()) - 1));
}

void TTransmitList::Append(TTransmitEntry entry) {
  const int row = static_cast<int>(FEntries.size());
  beginInsertRows({}, row, row);
  FEntries.push_back(std::move(entry));
  endInsertRows();
}

// Rebuilds the line from the frame with an empty first argument to MessageToLine; an index past
// the end is ignored.
void TTransmitList::Changed(size_t i) {
  if (i >= FEntries.size())
    return;
  FEntries[i].Line = MessageToLine(QString(), FEntries[i].Frame);
  emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
}

void TTransmitList::Remove(size_t i) {
  if (i >= FEntries.size())
    return;
  beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
  endRemoveRows();
}

void TTransmitList::SetAll(std::vector<TTransmitEntry> entries) {
  beginResetModel();
  FEntries = std::move(entries);
  endResetModel();
}

// One dataChanged covers the lowest to the highest row counted, for LeadingRole only. A row listed
// twice counts twice; rows past the end are ignored, and with none left first stays SIZE_MAX and
// nothing is emitted.
void TTransmitList::CountSent(const std::vector<size_t> &rows) {
  size_t first = SIZE_MAX, last = 0;
  for (size_t i : rows)
    if (i < FEntries.size()) {
      ++FEntries[i].Sent;
      first = std::min(first, i);
      last = std::max(last, i);
    }
  if (first <= last)
    emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)), {LeadingRole});
}

// Only the leading column changes, as running adds the "> " before each cycle.
void TTransmitList::SetCycling(bool running) {
  if (running == FCycling)
    return;
  FCycling = running;
  if (!FEntries.empty())
    emit dataChanged(index(0), index(static_cast<int>(FEntries.size()) - 1), {LeadingRole});
}

QStringList TTransmitList::Lines() const {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(FEntries.size()));
  for (const TTransmitEntry &e : FEntries)
    lines.append(e.Line);
  return lines;
}

// Same order as Lines(), so index i of both belongs to one entry.
std::vector<int> TTransmitList::Cycles() const {
  std::vector<int> cycles;
  cycles.reserve(FEntries.size());
  for (const TTransmitEntry &e : FEntries)
    cycles.push_back(e.CycleMs);
  return cycles;
}

bool TTransmitList::AnyCyclic() const {
  return std::any_of(FEntries.begin(), FEntries.end(), [](const TTransmitEntry &e) { return e.CycleMs > 0; });
}
