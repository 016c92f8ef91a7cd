// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport view: the messages a trace's frames carry, reassembled as
// the file is read, or a live bus's as they come: ISO-TP messages
// (diagnostic identifiers) with their UDS or OBD-II meaning, and J1939
// parameter groups sent by the transport protocol. Both read a trace: a
// file's on a thread, the live log's on the window's as lines are added. A
// broken transfer shows in red with its reason; choosing a row of a trace
// shows its first frame. A filter narrows the rows to those whose texts
// hold what is typed.

#include "frame/LogLine.h"
#include "protocol/TransportMonitor.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;
class TFrameLogModel;
class TTraceStore;
class TTransportModel;

class TFormTransport : public QWidget {
  Q_OBJECT
public:
  // A trace, its frames taken on a thread of its own as they are read (the
  // trace says when it is whole).
  TFormTransport(const TTraceStore &store, const QString &title, QWidget *parent);
  // The live log's trace, its lines taken as they are added (each on the
  // time base of its connection, as the log shows it); its messages are
  // shown a few times a second.
  TFormTransport(const TFrameLogModel &live, const QString &title, QWidget *parent);
  ~TFormTransport() override;
  // Shows what was found since the last call; true once the trace has been
  // taken whole.
  bool Take();
  // The live view keeps the newest messages.
  static constexpr int MaxLiveRows = 100000;

  QLineEdit *EditTransportFilter;
  QTreeView *TableTransport;
  QLabel *LabelTransportState;
  TTransportModel *Model() const { return FModel; }

signals:
  // A row chosen: its first frame.
  void FrameChosen(qint64 timeUs, quint32 id, bool extended);

protected:
  void showEvent(QShowEvent *event) override;

private:
  TFormTransport(const TTraceStore *store, const QString &title, QWidget *parent);
  void TakeLive(const TFrameLogModel &live, size_t first);
  void Work();
  void AddTaken();
  // Each monitor's turn at a frame, then at the end.
  void Monitor(const TFrame &frame, std::vector<TTransfer> &out);
  void FinishMonitors(std::vector<TTransfer> &out);
  void ShowState(bool finished);

  const TTraceStore *FStore;
  std::vector<TTransfer> FTransfers;
  QTimer *FTimer;
  // A trace's: the thread that takes its frames, what it found and how far
  // it got, under FFoundLock.
  std::thread FWorker;
  std::atomic<bool> FStop{false};
  std::mutex FFoundLock;
  std::vector<TTransfer> FFound;
  size_t FWorked = 0;
  bool FWorkDone = false;
  std::vector<std::unique_ptr<TTransportMonitor>> FMonitors;
  size_t FTaken = 0;
  bool FFinished = false;
  bool FPlaced = false;
  TTransportModel *FModel;
};
