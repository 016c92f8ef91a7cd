// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overview.h"

#include "widgets/FrameDetailPane.h"

#include "trace/PlotData.h"
#include "database/Database.h"
#include "frame/Frame.h"
#include "protocol/J1939.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace {
QString Milliseconds(double us) { return QString::number(us / 1000.0, 'f', 1); }
} // namespace

using TEntry = TOverviewStatistics::TEntry;
using TLate = TOverviewStatistics::TLate;

// A message row's internal id is 0; a signal row's is its message's row + 1.
QModelIndex TOverviewModel::index(int row, int column, const QModelIndex &parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount)
    return {};
  if (!parent.isValid())
    return row < static_cast<int>(FShownRows) ? createIndex(row, column, quintptr(0)) : QModelIndex();
  if (parent.internalId() != 0 || row >= SignalCount(FShown->At(static_cast<size_t>(parent.row()))))
    return {};
  return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TOverviewModel::parent(const QModelIndex &child) const {
  if (!child.isValid() || child.internalId() == 0)
    return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int TOverviewModel::rowCount(const QModelIndex &parent) const {
  if (!parent.isValid())
    return static_cast<int>(FShownRows);
  if (parent.internalId() != 0 || parent.column() != 0)
    return 0;
  return SignalCount(FShown->At(static_cast<size_t>(parent.row())));
}

int TOverviewModel::columnCount(const QModelIndex &) const { return ColumnCount; }

int TOverviewModel::SignalCount(const TEntry &e) const {
  const TDbMessage *m = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
  return m ? static_cast<int>(m->Signals.size()) : 0;
}

void TOverviewModel::SetDatabase(const TDatabase *db) {
  beginResetModel();
  FDatabase = db;
  FById.SetDatabase(db);
  FByGroup.SetDatabase(db);
  FShownRows = FShown->Size();
  endResetModel();
}

// A signal's row: its name in the name column, its value in the data column
// (the last one it had while its multiplexer selects another, shown as old).
QString TOverviewModel::SignalCell(const TEntry &e, int signal, int column) const {
  const TDbMessage *m = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
  if (!m || signal >= static_cast<int>(m->Signals.size()))
    return QString();
  const TSignal &s = m->Signals[static_cast<size_t>(signal)];
  if (column == ColName)
    return QString::fromStdString(s.Name);
  if (column != ColData)
    return QString();
  const auto v = TOverviewStatistics::Held(e, static_cast<size_t>(signal));
  if (!v)
    return QString();
  if (const std::string *text = ValueText(s, v->Raw))
    return QString::fromStdString(*text);
  const QString value = QString::number(v->Value, 'g', 10);
  return s.Unit.empty() ? value : value + ' ' + QString::fromStdString(s.Unit);
}

void TOverviewModel::SetPlot(const TPlotData *plot) {
  FPlot = plot;
}

Qt::ItemFlags TOverviewModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractItemModel::flags(index);
  if (FPlot && index.isValid() && index.internalId() != 0 && index.column() == 0)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TOverviewModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
    return false;
  const TEntry &owner = FShown->At(static_cast<size_t>(index.internalId() - 1));
  emit PlotTicked(owner.Id, owner.Extended, index.row(), value.toInt() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant TOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char *const names[ColumnCount] = {"Dir",   "Type",      "ID",          "Message",   "Len",        "Data",
                                                 "Count", "Period ms", "Expected ms", "Jitter ms", "Last seen s"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
    return QString(names[section]);
  return QAbstractItemModel::headerData(section, orientation, role);
}

void TOverviewModel::Add(const TLogLine &line) {
  FById.Add(line);
  FByGroup.Add(line);
}

void TOverviewModel::SetByGroup(bool byGroup) {
  beginResetModel();
  FShown = byGroup ? &FByGroup : &FById;
  FShownRows = FShown->Size();
  endResetModel();
}

QString TOverviewModel::Cell(const TEntry &e, int column) const {
  switch (column) {
  case ColDirection:
    return e.Direction == TDirection::Rx ? "Rx" : "Tx";
  case ColType:
    return QString(e.Extended ? "Ext" : "Std") + (e.Remote ? " Rtr" : "");
  case ColId:
    if (e.Group) {
      const TJ1939Id j = SplitJ1939Id(e.Id);
      return QString("%1 SA %2").arg(j.Pgn, 5, 16, QChar('0')).arg(j.Source, 2, 16, QChar('0')).toUpper();
    }
    return QString("%1").arg(e.Id, e.Extended ? 8 : 3, 16, QChar('0')).toUpper();
  case ColLength:
    return QString::number(e.Length);
  case ColData: {
    if (e.Remote)
      return QString();
    QString text;
    for (int i = 0; i < e.Length; ++i)
      text += QString("%1%2").arg(i ? " " : "").arg(e.Data[i], 2, 16, QChar('0')).toUpper();
    return text;
  }
  case ColCount:
    return QString::number(e.Count);
  case ColPeriod: {
    // Whole microseconds, as the intervals are.
    const auto period = TOverviewStatistics::PeriodUs(e);
    return period ? Milliseconds(static_cast<double>(static_cast<int64_t>(*period))) : QString();
  }
  case ColJitter: {
    const auto jitter = TOverviewStatistics::JitterUs(e);
    return jitter ? Milliseconds(double(jitter->first)) + " - " + Milliseconds(double(jitter->second)) : QString();
  }
  case ColExpected: {
    const int expected = FShown->ExpectedMs(e);
    return expected > 0 ? QString::number(expected) : QString();
  }
  case ColLastSeen:
    return e.Count == 0 ? QString()
                        : QString::number(std::max<int64_t>(0, FNowUs - TOverviewStatistics::LastStampUs(e)) / 1e6, 'f', 1);
  case ColName: {
    const TDbMessage *m = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
    if (!m && e.Group)
      return QString::fromStdString(J1939GroupName(SplitJ1939Id(e.Id).Pgn));
    return m ? QString::fromStdString(m->Name) : QString();
  }
  default:
    return QString();
  }
}

QVariant TOverviewModel::SortValue(const TEntry &e, int column) const {
  switch (column) {
  case ColId:
    if (e.Group)
      return uint64_t{1} << 32 | qulonglong{J1939GroupSource(e.Id)};
    return static_cast<qulonglong>(e.Id);
  case ColLength:
    return e.Length;
  case ColCount:
    return static_cast<qulonglong>(e.Count);
  case ColPeriod:
    return TOverviewStatistics::PeriodUs(e).value_or(0.0);
  case ColExpected:
    return FShown->ExpectedMs(e);
  case ColLastSeen:
    return e.Count == 0 ? std::numeric_limits<qlonglong>::max()
                        : static_cast<qlonglong>(FNowUs - TOverviewStatistics::LastStampUs(e));
  default:
    return Cell(e, column);
  }
}

QVariant TOverviewModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  if (index.internalId() != 0) {
    const TEntry &owner = FShown->At(static_cast<size_t>(index.internalId() - 1));
    if (role == Qt::DisplayRole)
      return SignalCell(owner, index.row(), index.column());
    if ((role == Qt::ForegroundRole || role == Qt::ToolTipRole) && index.column() == ColData) {
      const auto held = TOverviewStatistics::Held(owner, static_cast<size_t>(index.row()));
      if (held && held->Old)
        return role == Qt::ForegroundRole
                   ? QVariant(QColor(128, 128, 128))
                   : QVariant(QString("the value of an earlier frame: the multiplexer now selects another page"));
    }
    if (role == Qt::CheckStateRole && FPlot && index.column() == 0) {
      const TDbMessage *m = FDatabase ? FDatabase->Find(owner.Id, owner.Extended) : nullptr;
      const bool plotted = m && index.row() < static_cast<int>(m->Signals.size()) &&
                           FPlot->Find(owner.Id, owner.Extended, m->Signals[static_cast<size_t>(index.row())].Name) >= 0;
      return plotted ? Qt::Checked : Qt::Unchecked;
    }
    // A message's signals stay in the database's order.
    if (role == SortRole)
      return index.row();
    if (role == Qt::ToolTipRole) {
      const TDbMessage *m = FDatabase ? FDatabase->Find(owner.Id, owner.Extended) : nullptr;
      if (m && index.row() < static_cast<int>(m->Signals.size()) && !m->Signals[static_cast<size_t>(index.row())].Detail().Comment.empty())
        return QString::fromStdString(m->Signals[static_cast<size_t>(index.row())].Detail().Comment);
    }
    return {};
  }
  if (index.row() >= static_cast<int>(FShownRows))
    return {};
  const TEntry &e = FShown->At(static_cast<size_t>(index.row()));
  if (role == Qt::DisplayRole)
    return Cell(e, index.column());
  if (role == SortRole)
    return SortValue(e, index.column());
  if (role == ChangedBytesRole && index.column() == ColData)
    return TOverviewStatistics::ChangedBytes(e, FNowUs);
  if (role == BitHeatRole && index.column() == ColData) {
    QByteArray heat;
    if (e.Compared > 0)
      for (const uint32_t changes : e.BitChanges)
        heat += static_cast<char>(static_cast<uint64_t>(changes) * 255 / e.Compared);
    return heat;
  }
  if (role == Qt::TextAlignmentRole && index.column() >= ColCount)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  const TLate late = FShown->Lateness(e, FNowUs);
  if (role == Qt::BackgroundRole && late != TLate::No)
    return QColor(255, 205, 205);
  if (role == Qt::ToolTipRole) {
    const TDbMessage *m = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
    QStringList tip;
    if (m && !m->Comment.empty())
      tip << QString::fromStdString(m->Comment);
    if (late == TLate::Missing)
      tip << QString("missing: expected every %1 ms, not seen").arg(FShown->ExpectedMs(e));
    else if (late == TLate::Late)
      tip << QString("late: last seen %1 ms ago, expected every %2 ms")
                 .arg((FNowUs - TOverviewStatistics::LastStampUs(e)) / 1000)
                 .arg(FShown->ExpectedMs(e));
    return tip.isEmpty() ? QVariant() : QVariant(tip.join('\n'));
  }
  return {};
}

std::vector<double> TOverviewModel::ChangeRates(const TLogLine &line) const {
  const TEntry *e = FById.Find(line);
  return e ? TOverviewStatistics::ChangeRates(*e) : std::vector<double>();
}

void TOverviewModel::Refresh(int64_t nowUs) {
  FNowUs = nowUs;
  FShown->AddMissing();
  if (FShown->Size() > FShownRows) {
    beginInsertRows({}, static_cast<int>(FShownRows), static_cast<int>(FShown->Size()) - 1);
    FShownRows = FShown->Size();
    endInsertRows();
  }
  if (FShownRows == 0)
    return;
  emit dataChanged(index(0, 0), index(static_cast<int>(FShownRows) - 1, ColumnCount - 1));
  // The signal rows of each message that has them.
  for (size_t r = 0; r < FShownRows; ++r) {
    const int signalRows = SignalCount(FShown->At(r));
    if (signalRows > 0) {
      const QModelIndex parent = index(static_cast<int>(r), 0);
      emit dataChanged(index(0, 0, parent), index(signalRows - 1, ColumnCount - 1, parent));
    }
  }
}

void TOverviewModel::Clear() {
  beginResetModel();
  FById.Clear();
  FByGroup.Clear();
  FShownRows = 0;
  endResetModel();
}

QString TOverviewModel::RowText(int row) const {
  if (row < 0 || row >= static_cast<int>(FShownRows))
    return QString();
  QStringList cells;
  for (int c = 0; c < ColumnCount; ++c)
    cells << Cell(FShown->At(static_cast<size_t>(row)), c);
  return cells.join('\t');
}

void TOverviewDataDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
  // A signal's value is drawn as any text.
  if (index.parent().isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt;
  const QString text = DrawFrame(painter, option, index, opt);
  const int changed = index.data(TOverviewModel::ChangedBytesRole).toInt();
  const QByteArray heat = index.data(TOverviewModel::BitHeatRole).toByteArray();
  const QFontMetrics fm(opt.font);
  const int byteWidth = fm.horizontalAdvance("00 ");
  QRect r = opt.rect.adjusted(4, 0, 0, 0);
  painter->save();
  painter->setFont(opt.font);
  const QStringList bytes = text.split(' ', Qt::SkipEmptyParts);
  for (int i = 0; i < bytes.size(); ++i) {
    const QRect cell(r.left() + i * byteWidth, r.top(), fm.horizontalAdvance("00"), r.height());
    // Under each byte its bits, 7 first, in the colour of how often each
    // changes (a shade darker, to stand out from the lit bytes); a bit that
    // never changes leaves the background (most bits of most traffic:
    // little to draw).
    const bool hot = heat.size() >= (i + 1) * 8;
    const int strip = hot ? std::max(3, cell.height() / 5) : 0;
    if (changed & (1 << i))
      painter->fillRect(cell.adjusted(-1, 1, 1, -1 - strip), QColor(255, 200, 80));
    if (hot) {
      for (int b = 0; b < 8;) {
        const uint8_t rate = static_cast<uint8_t>(heat[i * 8 + 7 - b]);
        int end = b + 1; // a run of bits of one rate, one rectangle
        while (end < 8 && static_cast<uint8_t>(heat[i * 8 + 7 - end]) == rate)
          ++end;
        if (rate > 0) {
          const int left = cell.left() + cell.width() * b / 8, right = cell.left() + cell.width() * end / 8;
          painter->fillRect(QRect(left, cell.bottom() - strip + 1, std::max(1, right - left), strip),
                            ChangeHeat(rate / 255.0).darker(125));
        }
        b = end;
      }
    }
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(cell, Qt::AlignCenter, bytes[i]);
  }
  painter->restore();
}
