// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two logs compared in a window: a trace window's (A) and another file
// (B), a row per bus and identifier with both counts and mean periods and
// what differs, those that differ first. The other file is read, and both
// counted, on a thread of its own; the window says when it is done.

#include "analysis/Compare.h"
#include "database/BusDatabases.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QTimer;
class QTreeWidget;
class TTraceStore;

class TFormCompare : public QWidget {
  Q_OBJECT
public:
  // The trace (A) is read as far as it is published; the window keeps its
  // own copy of the databases.
  TFormCompare(const TTraceStore &a, const QString &nameA, const QString &pathB, const TBusDatabases &dbs,
               QWidget *parent);
  ~TFormCompare() override;
  bool Done() const { return FDone; }

  QLabel *LabelCompare;
  QCheckBox *CheckCompareDiffering;
  QTreeWidget *TableCompare;

private:
  void Finish();
  void Show();

  TBusDatabases FDbs;
  TTraceFigures FA, FB;
  QString FError;
  std::atomic<bool> FStop{false}, FReady{false};
  bool FDone = false;
  std::vector<TComparisonRow> FRows;
  QTimer *FTimer;
  std::thread FThread;
};
