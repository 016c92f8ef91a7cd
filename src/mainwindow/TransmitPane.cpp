// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransmitPane.h"

#include "widgets/LineModels.h"
#include "PaneParts.h"
#include "UnitMainLayout.h"
#include "frame/FrameText.h"
#include "dialogs/UnitEditMsg.h"
#include "trace/TransmitList.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A row of buttons, named, in a panel of its own.
QHBoxLayout *ButtonRow(QWidget *parent, const char *name, QWidget *&panel) {
  panel = new QWidget(parent);
  panel->setObjectName(name);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  return row;
}
} // namespace

TTransmitPane::TTransmitPane(QWidget *parent) : QWidget(parent) {
  setObjectName("PanelTx");
  setMinimumHeight(mainlayout::SplitterMinSize);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout *heading;
  column->addWidget(PaneHeading(this, "   Transmission (hex)", heading));
  QHBoxLayout *left = ButtonRow(this, "PanelTxFunctionLeft", PanelTxFunctionLeft);
  BitBtnNew = PaneButton(PanelTxFunctionLeft, "BitBtnNew", "&New...", "create new message");
  BitBtnTxEdit = PaneButton(PanelTxFunctionLeft, "BitBtnTxEdit", "&Edit...", "edit selected message");
  BitBtnDelete = PaneButton(PanelTxFunctionLeft, "BitBtnDelete", "&Delete", "delete selected message");
  for (QPushButton *b : {BitBtnNew, BitBtnTxEdit, BitBtnDelete})
    left->addWidget(b);
  QHBoxLayout *right = ButtonRow(this, "PanelTxFunctionRight", PanelTxFunctionRight);
  BitBtnTx = PaneButton(PanelTxFunctionRight, "BitBtnTx", "&Transmit", "transmit selected message");
  BitBtnTxAll = PaneButton(PanelTxFunctionRight, "BitBtnTxAll", "Tx &all", "transmit all messages");
  // Alt+C is Connect's; cyclic transmission answers to Alt+Y.
  BitBtnTxCyclic = PaneButton(PanelTxFunctionRight, "BitBtnTxCyclic", "Tx c&yclic",
                              "transmit the messages that have a cycle time on their cycles");
  BitBtnTxCyclic->setCheckable(true);
  // Shown only while an entry has a cycle time: without one it does nothing.
  BitBtnTxCyclic->setVisible(false);
  for (QPushButton *b : {BitBtnTx, BitBtnTxAll, BitBtnTxCyclic})
    right->addWidget(b);
  heading->insertWidget(1, PanelTxFunctionLeft);
  heading->addWidget(PanelTxFunctionRight);
  ListBoxTx = new QListView(this);
  ListBoxTx->setObjectName("ListBoxTx");
  FList = new TTransmitList(ListBoxTx);
  ListBoxTx->setModel(FList);
  SetUpFrameListView(ListBoxTx);
  column->addWidget(ListBoxTx);
  connect(BitBtnNew, &QPushButton::clicked, this, &TTransmitPane::New);
  connect(BitBtnTxEdit, &QPushButton::clicked, this, &TTransmitPane::Edit);
  connect(BitBtnDelete, &QPushButton::clicked, this, &TTransmitPane::Delete);
  connect(BitBtnTx, &QPushButton::clicked, this, &TTransmitPane::Transmit);
  connect(BitBtnTxAll, &QPushButton::clicked, this, &TTransmitPane::TransmitAll);
  connect(BitBtnTxCyclic, &QPushButton::clicked, this, &TTransmitPane::Cyclic);
  connect(ListBoxTx, &QListView::doubleClicked, this, &TTransmitPane::Transmit);
}

int TTransmitPane::ItemIndex() const {
  const QModelIndexList sel = ListBoxTx->selectionModel()->selectedRows();
  return sel.isEmpty() ? -1 : sel.first().row();
}

void TTransmitPane::SetItemIndex(int row) {
  if (row < 0 || row >= FList->rowCount()) {
    ListBoxTx->selectionModel()->clearSelection();
    ListBoxTx->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex i = FList->index(row);
  ListBoxTx->setCurrentIndex(i);
  ListBoxTx->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
  ListBoxTx->scrollTo(i);
}

void TTransmitPane::SetEntries(std::vector<TTransmitEntry> entries) {
  Cyclic(false);
  FList->SetAll(std::move(entries));
  UpdateCyclicButton();
}

void TTransmitPane::SetDatabase(const TDatabase *db) {
  FDatabase = db;
  FList->SetDatabase(db);
}

void TTransmitPane::New() {
  TTransmitEntry e;
  FormEditMsg->SetDatabase(FDatabase);
  if (!FormEditMsg->NewMessage(e.Frame, window()->x() + 20, window()->y() + 20, &e.CycleMs))
    return;
  e.Line = MessageToLine(QString(), e.Frame);
  e.DueMs = FCycleNow();
  FList->Append(std::move(e));
  UpdateCyclicButton();
  SetItemIndex(FList->rowCount() - 1);
}

void TTransmitPane::Edit() {
  const int i = ItemIndex();
  if (i < 0)
    return;
  TTransmitEntry &e = FList->At(static_cast<size_t>(i));
  FormEditMsg->SetDatabase(FDatabase);
  if (FormEditMsg->EditMessage(e.Frame, window()->x() + 20, window()->y() + 20, &e.CycleMs)) {
    e.DueMs = FCycleNow(); // an edited entry starts its cycle again
    FList->Changed(static_cast<size_t>(i));
    SetItemIndex(i);
    UpdateCyclicButton();
  }
}

void TTransmitPane::Delete() {
  const int i = ItemIndex();
  if (i < 0)
    return;
  FList->Remove(static_cast<size_t>(i));
  SetItemIndex(i - 1);
  UpdateCyclicButton();
}

void TTransmitPane::Transmit() {
  const int i = ItemIndex();
  if (i >= 0)
    emit SendEntries({static_cast<size_t>(i)});
}

void TTransmitPane::TransmitAll() {
  std::vector<size_t> rows(FList->Size());
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = i;
  if (!rows.empty())
    emit SendEntries(rows);
}

void TTransmitPane::Cyclic(bool start) {
  SetCycling(start);
  emit CyclesWanted(start);
}

void TTransmitPane::SetCycling(bool running) {
  BitBtnTxCyclic->setChecked(running);
  FList->SetCycling(running);
}

void TTransmitPane::UpdateCyclicButton() {
  const bool any = FList->AnyCyclic();
  if (!any && BitBtnTxCyclic->isChecked())
    Cyclic(false);
  BitBtnTxCyclic->setVisible(any);
}
