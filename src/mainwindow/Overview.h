// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The overview's item model: a row per entry of the overview statistics,
// with its last data, its count, its period and jitter and the time since it
// was last seen. The view hears of new frames only at Refresh, a few times a
// second, so a saturated bus costs the window little. With a database, a
// row the database describes carries its message name and unfolds into
// the message's signals (name, and value with unit or value text); its
// expected period stands beside the measured one, and a message late by
// more than half its period, or expected and never seen, is marked. By
// J1939's parameter groups, a row stands for a group and its source; both
// ways of counting go on all the time, so either is whole when chosen.

class TDatabase;
class TPlotData;

#include "frame/LogLine.h"
#include "trace/OverviewStatistics.h"

#include "widgets/LineModels.h"

#include <QAbstractItemModel>


class TOverviewModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum TColumn {
    ColDirection, ColType, ColId, ColName, ColLength, ColData, ColCount, ColPeriod, ColExpected, ColJitter,
    ColLastSeen, ColumnCount
  };
  // The value a column sorts by (numbers sort as numbers).
  static constexpr int SortRole = Qt::UserRole + 1;
  // For the data column: the bytes that changed within the last second, one
  // bit per byte.
  static constexpr int ChangedBytesRole = Qt::UserRole + 2;
  // The data column's bits as a heat map: a byte per bit, 0 (never
  // changes) to 255 (in every frame); empty before two frames.
  static constexpr int BitHeatRole = Qt::UserRole + 3;

  using QAbstractItemModel::QAbstractItemModel;
  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // A signal row's tick (its first column) plots the signal.
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // A frame at its stamp (microseconds on the log's clock).
  void Add(const TLogLine &line);
  // How often each bit of the line's identifier changed (empty before two
  // frames of it).
  std::vector<double> ChangeRates(const TLogLine &line) const;
  // Shows what was added since the last refresh, as at nowUs.
  void Refresh(int64_t nowUs);
  void Clear();
  void SetByGroup(bool byGroup);
  bool ByGroup() const { return FShown == &FByGroup; }
  // The row's cells as shown, separated by TABs.
  QString RowText(int row) const;
  // Names and signals by this database (none: bytes only). The model does
  // not own it; it must outlive the model or be replaced first.
  void SetDatabase(const TDatabase *db);
  // Which signals are plotted, for the ticks of the signal rows (none: no
  // ticks). Not owned.
  void SetPlot(const TPlotData *plot);

signals:
  // The user ticked (or cleared) a signal's row: the message's signal by its
  // index in the database.
  void PlotTicked(quint32 id, bool extended, int signal, bool plotted);

private:
  using TEntry = TOverviewStatistics::TEntry;
  QString Cell(const TEntry &e, int column) const;
  QString SignalCell(const TEntry &e, int signal, int column) const;
  int SignalCount(const TEntry &e) const;
  QVariant SortValue(const TEntry &e, int column) const;

  TOverviewStatistics FById, FByGroup{true};
  TOverviewStatistics *FShown = &FById;
  size_t FShownRows = 0;
  int64_t FNowUs = 0;
  const TDatabase *FDatabase = nullptr;
  const TPlotData *FPlot = nullptr;
};

// Draws the data column with each recently changed byte lit.
class TOverviewDataDelegate : public TTextDrawingDelegate {
public:
  using TTextDrawingDelegate::TTextDrawingDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
