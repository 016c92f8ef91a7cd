// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A trace's undocumented traffic taken apart, in a window of its own: a
// row per bus and identifier (length, count, period) unfolding into its
// counters, checksums, multiplexer and candidate signals; the chosen
// identifier's bits as a heat map of how often each changes. Fitted to a
// reference (OBD-II answers in the trace, a value over the databases'
// signals, or a file of typed values), the fields that follow it, best
// first; the chosen fit added to the skeleton database as a signal of the
// reference's name, and the skeleton saved as a DBC. The frames are taken
// apart on a thread of their own; the window says when it is done.

#include "analysis/Infer.h"
#include "database/BusDatabases.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QTreeWidget;
class TTraceStore;

class TFormInfer : public QWidget {
  Q_OBJECT
public:
  // The trace is read as far as it is published now; it must outlive the
  // window (the trace window closes it first). A live trace (read on its
  // appending thread only, the window's) is taken apart as its frames come,
  // a slice at each tick, and its findings shown again on Update.
  TFormInfer(const TTraceStore &store, const QString &name, const TBusDatabases &dbs, QWidget *parent,
             bool live = false);
  // A live trace whose store may be replaced (the live log cleared): asked
  // for at each use; the inference keeps what it took from the one before.
  void FollowStore(std::function<const TTraceStore &()> store);
  ~TFormInfer() override;
  bool Done() const { return FDone; }
  // The skeleton with the fits added, as it would be saved.
  TDatabase Skeleton() const;

  QLabel *LabelInfer;
  QTreeWidget *TableInfer;
  QTableWidget *TableInferBits;
  QLineEdit *EditInferReference;
  QPushButton *ButtonInferFit, *ButtonInferAdd, *ButtonInferSave;
  QPushButton *ButtonInferUpdate; // a live trace's: the findings of the frames taken so far
  QTreeWidget *TableInferFits;
  QFileDialog *InferSaveDialog;

  // A live trace's frames taken apart so far.
  size_t Taken() const { return FCount; }

private:
  void Finish();
  // The findings in the table, the chosen identifier kept.
  void ShowFindings();
  // A live trace: the frames appended since the last tick, a slice at most.
  void TakeLive();
  void ShowBits();
  void Fit();
  void AddFit();
  void Save();

  const TTraceStore &Store() const { return FStoreOf ? FStoreOf() : FStore; }
  const TTraceStore &FStore;
  std::function<const TTraceStore &()> FStoreOf;
  const TTraceStore *FTakingFrom = nullptr; // a live trace's store taken from last
  const bool FLive;
  size_t FCount;         // the store's lines taken apart
  size_t FTakenEver = 0; // a live store's: lines ever appended taken (its drops counted)
  TBusDatabases FDbs;
  TInference FInference;
  std::vector<TIdFindings> FFindings;
  std::vector<TFit> FFits;
  // Fits chosen, each with the name of the signal it becomes.
  std::vector<std::pair<TFit, std::string>> FAdded;
  std::string FReferenceName;
  std::atomic<bool> FStop{false}, FReady{false};
  bool FDone = false;
  QTimer *FTimer;
  std::thread FThread;
};
