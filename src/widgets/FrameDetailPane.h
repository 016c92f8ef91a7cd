// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pane beside a log that shows its current frame in detail: the
// signals it carries (raw, value with unit, value name, multiplexer page)
// and its bits as a grid, a row per byte, each signal's bits in its own
// colour, the others in the colour of how often they change (a heat map of
// the identifier), the bits that changed since the identifier's frame
// before in bold red. Choosing a signal (a click, or Space) asks for it to be
// plotted.

#include "trace/FrameDetail.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTreeWidget;

// How often a bit changes as a colour: white (never) through yellow to red
// (in every frame).
QColor ChangeHeat(double rate);
// A colour per signal (its row), light enough for the bits' text on it.
QColor RowColour(int row);

class TFrameDetailPane : public QWidget {
  Q_OBJECT
public:
  // names prefix the children's object names: "Trace" makes TreeTraceDetail,
  // TableTraceBits and LabelTraceDetail.
  TFrameDetailPane(const QString &names, QWidget *parent);
  // The frame, told by a line of text (its identifier and message).
  void Show(const QString &title, const TFrameDetail &detail);
  void Clear();

  QLabel *Label;
  QTreeWidget *Signals;
  QTableWidget *Bits;

signals:
  // The message's signal (its index) was chosen.
  void SignalChosen(int index);
};
