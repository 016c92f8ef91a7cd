// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport view's rows: each reassembled message kept compactly (its
// addresses, times and payload), its texts made only when a row is shown,
// so that a log of millions of frames and hundreds of thousands of
// messages costs little more than their payloads.

#include "can/IsoTp.h"
#include "can/J1939.h"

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

  // Messages at the end: ISO-TP's all, J1939's sent by a transport protocol
  // or said in words (the other single frames are the trace's lines).
  void Append(std::vector<TIsoTpMessage> &messages, std::vector<TJ1939Message> &groups);
  // Drops the oldest rows beyond rows.
  void Keep(int rows);
  int Broken() const { return FBroken; }

  // A row's first frame: the frame itself, or the announcement that began
  // its transfer.
  struct TFirstFrame {
    int64_t TimeUs;
    uint32_t Id;
    bool Extended;
  };
  TFirstFrame FirstFrame(int row) const;

private:
  enum class TKind : uint8_t { IsoTp, J1939Frame, J1939Broadcast, J1939Connection, J1939Extended };
  struct TRow {
    int64_t StartUs;
    uint32_t Id;     // ISO-TP: the sender's identifier; J1939: the group
    uint32_t Length; // as announced
    int16_t AddressExtension;
    TKind Kind;
    bool Extended, Broken, HasFlow;
    TDirection Direction;
    uint8_t Priority, Source, Destination, BlockSize, STmin;
    std::vector<uint8_t> Payload;
    std::string Problem;
  };
  QString Text(const TRow &r, int column) const;
  QString Meaning(const TRow &r) const;

  std::deque<TRow> FRows;
  int FBroken = 0;
};
