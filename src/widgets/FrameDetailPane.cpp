// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameDetailPane.h"

#include <QHeaderView>

#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Hues 67 degrees apart: row 1 gets 67, row 6 gets 402 mod 360 = 42; 67 and 360 have no common
// factor, so 360 rows pass before a hue repeats. The saturation of 70 keeps each colour light.
QColor RowColour(int row) { return QColor::fromHsv((row * 67) % 360, 70, 255); }

QColor ChangeHeat(double rate) {
  // Rates outside 0 to 1 take the nearest end: rate 0 gives hue 0.16 and saturation 0.15, rate 1
  // gives hue 0 and saturation 0.9, rate 0.5 gives 0.08 and 0.525.
  const double r = std::clamp(rate, 0.0, 1.0);
  return QColor::fromHsvF(static_cast<float>(0.16 * (1 - r)), static_cast<float>(0.15 + 0.75 * r), 1.0f);
}

TFrameDetailPane::TFrameDetailPane(const QString &names, QWidget *parent) : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  Label = new QLabel(this);
  Label->setObjectName("Label" + names + "Detail");
  Signals = new QTreeWidget(this);
  Signals->setObjectName("Tree" + names + "Detail");
  Signals->setRootIsDecorated(false);
  Signals->setHeaderLabels({"Signal", "Raw", "Value", "Meaning", "Page"});
  Signals->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Signals->setToolTip("a click or Space plots the signal");
  // Eight columns, bit 7 first, so that a byte reads most significant bit leftmost.
  Bits = new QTableWidget(0, 8, this);
  Bits->setObjectName("Table" + names + "Bits");
  Bits->setHorizontalHeaderLabels({"7", "6", "5", "4", "3", "2", "1", "0"});
  Bits->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Bits->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Bits->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Bits->setSelectionMode(QAbstractItemView::NoSelection);
  Bits->setToolTip("each signal's bits in its colour, the others white (never changing) to red (changing in every "
                   "frame); bold red: changed since the frame before of this identifier");
  column->addWidget(Label);
  column->addWidget(Signals, 1);
  column->addWidget(Bits, 1);
  // A click and an activation both ask for the plot; a null item asks for nothing.
  auto chosen = [this](QTreeWidgetItem *item) {
    if (item)
      emit SignalChosen(item->data(0, Qt::UserRole).toInt());
  };
  connect(Signals, &QTreeWidget::itemClicked, this, chosen);
  connect(Signals, &QTreeWidget::itemActivated, this, chosen);
}

void TFrameDetailPane::Clear() {
  Label->clear();
  Signals->clear();
  // The columns stay; only the rows go.
  Bits->setRowCount(0);
}

void TFrameDetailPane::Show(const QString &title, const TFrameDetail &detail) {
  Label->setText(title);
  Signals->clear();
  for (size_t i = 0; i < detail.Signals.size(); ++i) {
    const TFrameDetail::TSignalRow &r = detail.Signals[i];
    auto *item = new QTreeWidgetItem(Signals, {QString::fromStdString(r.Name), QString::number(r.Raw),
                                               QString::fromStdString(r.Value), QString::fromStdString(r.Meaning),
                                               QString::fromStdString(r.Page)});
    // The signal's own index travels with SignalChosen, not its place in the list.
    item->setData(0, Qt::UserRole, r.Index);
    // The colour comes from the place i, the same number BitRow holds for the signal's bits, so a
    // row and its bits match.
    item->setBackground(0, RowColour(static_cast<int>(i)));
  }
  // BitRow holds one entry per bit; a remainder short of a whole byte is not shown. Bytes and
  // BitChanged are read for every bit up to bytes × 8.
  const int bytes = static_cast<int>(detail.BitRow.size() / 8);
  Bits->setRowCount(bytes);
  QStringList rows;
  for (int b = 0; b < bytes; ++b)
    rows << QString::number(b);
  Bits->setVerticalHeaderLabels(rows);
  for (int p = 0; p < bytes * 8; ++p) {
    // p counts bits from byte 0's least significant bit: p = 10 is (Bytes[1] >> 2) & 1.
    auto *cell = new QTableWidgetItem(QString::number(detail.Bytes[static_cast<size_t>(p / 8)] >> (p % 8) & 1));
    // A negative entry means no signal holds the bit; otherwise it is the signal's place in
    // Signals.
    const int row = detail.BitRow[static_cast<size_t>(p)];
    cell->setTextAlignment(Qt::AlignCenter);
    if (row >= 0) {
      cell->setBackground(RowColour(row));
      cell->setToolTip(QString::fromStdString(detail.Signals[static_cast<size_t>(row)].Name));
    } else if (static_cast<size_t>(p) < detail.ChangeRate.size()) {
      // A bit no signal holds: how often it changes.
      const double rate = detail.ChangeRate[static_cast<size_t>(p)];
      // Bits beyond ChangeRate's end keep no colour.
      cell->setBackground(ChangeHeat(rate));
      // A rate of 0.25 reads "changes in 25.0 % of this identifier's frames".
      cell->setToolTip(QString("changes in %1 % of this identifier's frames").arg(rate * 100, 0, 'f', 1));
    }
    // Bold red goes over either background.
    if (detail.BitChanged[static_cast<size_t>(p)]) {
      QFont bold = cell->font();
      bold.setBold(true);
      cell->setFont(bold);
      cell->setForeground(Qt::red);
    }
    // Bit 0 of a byte goes to the last column: p = 10 lands in row 1, column 5, under the heading
    // "2".
    Bits->setItem(p / 8, 7 - p % 8, cell);
  }
}
