// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transmit pane (PanelTx): the transmit list with New, Edit and Delete
// on the left, Transmit, Tx all and Tx cyclic on the right. Frames to send
// and the cycles wanted it says through signals.

#include "frame/Frame.h"

#include <QWidget>

#include <functional>
#include <vector>

class QListView;
class QPushButton;
class TDatabase;
class TTransmitList;
struct TTransmitEntry;

class TTransmitPane : public QWidget {
  Q_OBJECT
public:
  explicit TTransmitPane(QWidget *parent);

  void New();
  void Edit();
  void Delete();
  void Transmit();
  void TransmitAll();
  // The cyclic entries on their cycles, or not.
  void Cyclic(bool start);
  // The button shows whether the cycles run.
  void SetCycling(bool running);

  // The selected line, or -1; selecting a line outside the list selects none.
  int ItemIndex() const;
  void SetItemIndex(int row);
  void SetEntries(std::vector<TTransmitEntry> entries);
  // The database the editor and the list name frames by (not owned).
  void SetDatabase(const TDatabase *db);
  // The clock new entries' cycles count on (milliseconds).
  void SetCycleClock(std::function<qint64()> now) { FCycleNow = std::move(now); }
  TTransmitList &List() const { return *FList; }

  QWidget *PanelTxFunctionLeft;
  QWidget *PanelTxFunctionRight;
  QPushButton *BitBtnNew;
  QPushButton *BitBtnTxEdit;
  QPushButton *BitBtnDelete;
  QPushButton *BitBtnTx;
  QPushButton *BitBtnTxAll;
  QPushButton *BitBtnTxCyclic;
  QListView *ListBoxTx;

signals:
  // The entries in these rows to be sent once each.
  void SendEntries(const std::vector<size_t> &rows);
  void CyclesWanted(bool start);

private:
  void UpdateCyclicButton();

  TTransmitList *FList;
  const TDatabase *FDatabase = nullptr;
  std::function<qint64()> FCycleNow = [] { return qint64{0}; };
};
