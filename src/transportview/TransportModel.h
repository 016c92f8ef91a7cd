// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport view's rows: each reassembled message kept compactly (its
// addresses, times and payload), its texts made only when a row is shown,
// so that a log of millions of frames and hundreds of thousands of
// messages costs little more than their payloads. A filter chooses the rows
// among them.

#include "protocol/TransportMonitor.h"

#include <QAbstractTableModel>

#include <deque>
#include <vector>

class TTransportModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { ColTime, ColProtocol, ColAddress, ColDirection, ColLength, ColMeaning, ColData, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Transfers at the end: ISO-TP's all, J1939's sent by a transport
  // protocol or said in words (the other single frames are the trace's
  // lines).
  void Append(std::vector<TTransfer> &transfers);
  // Drops the oldest messages beyond these many.
  void Keep(int messages);
  // Messages kept, shown or not, and those of them broken.
  int Count() const { return static_cast<int>(FRows.size()); }
  int Broken() const { return FBroken; }
  // The rows are the messages whose texts hold this (in any column, of any
  // case); empty: every message. Looked for on every core and shown in one
  // reset: a view told of each run of rows that went would take minutes
  // over hundreds of thousands of messages.
  void SetFilter(const QString &text);

  // A row's first frame: the frame itself, or the announcement that began
  // its transfer.
  TTransferStart FirstFrame(int row) const;

private:
  QString Text(const TTransfer &r, int column) const;
  bool Holds(const TTransfer &r) const;
  bool Filtered() const { return !FFilter.isEmpty(); }
  const TTransfer &Row(int row) const {
    return FRows[Filtered() ? FShown[static_cast<size_t>(row)] : static_cast<size_t>(row)];
  }

  std::deque<TTransfer> FRows;
  int FBroken = 0;
  QString FFilter;
  std::vector<uint32_t> FShown; // filtered: the messages shown, by their place in FRows
};
