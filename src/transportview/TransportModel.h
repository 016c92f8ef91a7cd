// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport view's rows: each reassembled message kept compactly (its
// addresses, times and payload), its texts made only when a row is shown,
// so that a log of millions of frames and hundreds of thousands of
// messages costs little more than their payloads.

#include "protocol/TransportMonitor.h"

#include <QAbstractTableModel>

#include <deque>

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
  // Drops the oldest rows beyond rows.
  void Keep(int rows);
  int Broken() const { return FBroken; }

  // A row's first frame: the frame itself, or the announcement that began
  // its transfer.
  TTransferStart FirstFrame(int row) const;

private:
  QString Text(const TTransfer &r, int column) const;

  std::deque<TTransfer> FRows;
  int FBroken = 0;
};
