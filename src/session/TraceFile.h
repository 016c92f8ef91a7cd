// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log file opened as a trace: a thread of its own reads it, in whatever
// format the registry tells, into a trace store, publishing as it goes, so
// that the window shows and searches the frames read so far and never waits
// for the file. Closing the trace mid-read stops the reading. Several files,
// or a folder of them (a logger's split files), make one trace, their frames
// merged in time order.

#include "frame/FrameBits.h"
#include "trace/TraceStore.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TTraceFile {
public:
  explicit TTraceFile(QString path, bool following = false);
  explicit TTraceFile(QStringList paths, bool following = false);
  ~TTraceFile(); // stops the reading

  // The first path, and all of them as given.
  const QString &Path() const { return FPaths.front(); }
  const QStringList &Paths() const { return FPaths; }
  // As a title names the trace: the file's name, the folder's, or the first
  // file's with how many more.
  QString Name() const;
  const TTraceStore &Store() const { return FStore; }
  // How far the reading is, in bytes of the file, and the file's size.
  qint64 Position() const { return FPosition.load(std::memory_order_relaxed); }
  qint64 Size() const { return FSize.load(std::memory_order_relaxed); }
  // Every frame is in the store and the outcome is known (until following
  // is asked for).
  bool Finished() const { return FStore.Published().Complete; }
  // Following a file still being written, as tail -f does: its frames are
  // read as they are written, and the trace is never finished while it is
  // followed. A pipe or device ends when it ends; several files are not
  // followed.
  void SetFollowing(bool following);
  bool Following() const;

  // Once finished: why the file could not be read (empty when it could), and
  // what was skipped.
  struct TOutcome {
    QString Error;
    uint64_t Skipped = 0;
    QStringList SkippedFirst;
    std::vector<std::pair<const char *, uint64_t>> SkippedByReason;
    // Each bus's bit rates where the file timed its frames.
    std::vector<TBitRateEstimate::TRates> BitRates;
  };
  TOutcome Outcome() const;

private:
  void Read();
  bool Wait(bool want, int ms);

  QStringList FPaths;
  TTraceStore FStore;
  std::atomic<qint64> FPosition{0}, FSize{0};
  std::atomic<bool> FStop{false};
  mutable std::mutex FWaitLock;
  std::condition_variable FWake;
  bool FFollowing = false; // under FWaitLock
  mutable std::mutex FOutcomeLock;
  TOutcome FOutcome;
  std::thread FThread; // last: started once everything it uses is there
};
