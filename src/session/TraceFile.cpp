// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceFile.h"

#include "formats/InputFile.h"
#include "formats/LogFormats.h"

#include <QElapsedTimer>
#include <QFile>

namespace {
// Lines are published at least this often, and at every block.
constexpr qint64 PublishEveryMs = 50;
// A followed file is looked at for more this often.
constexpr int FollowEveryMs = 200;
} // namespace

TTraceFile::TTraceFile(QString path, bool following)
    : FPath(std::move(path)), FFollowing(following), FThread([this] { Read(); }) {}

TTraceFile::~TTraceFile() {
  {
    std::lock_guard<std::mutex> lock(FWaitLock);
    FStop.store(true, std::memory_order_relaxed);
  }
  FWake.notify_all();
  FThread.join();
}

TTraceFile::TOutcome TTraceFile::Outcome() const {
  std::lock_guard<std::mutex> lock(FOutcomeLock);
  return FOutcome;
}

void TTraceFile::SetFollowing(bool following) {
  {
    std::lock_guard<std::mutex> lock(FWaitLock);
    FFollowing = following;
  }
  FWake.notify_all();
}

bool TTraceFile::Following() const {
  std::lock_guard<std::mutex> lock(FWaitLock);
  return FFollowing;
}

// Waits until stopped or, with want, until following is asked for (or,
// without, until it is no longer asked for) or the time has passed; whether
// to go on reading.
bool TTraceFile::Wait(bool want, int ms) {
  std::unique_lock<std::mutex> lock(FWaitLock);
  const auto done = [&] { return FStop.load(std::memory_order_relaxed) || FFollowing == want; };
  if (ms < 0)
    FWake.wait(lock, done);
  else
    FWake.wait_for(lock, std::chrono::milliseconds(ms), done);
  return !FStop.load(std::memory_order_relaxed);
}

void TTraceFile::Read() {
  TOutcome outcome;
  TInputFile file;
  file.SetStop(&FStop); // a FIFO, an idle writer or an endless device never hold a close
  std::unique_ptr<TLogReader> reader;
  if (!file.Open(FPath)) {
    outcome.Error = file.errorString();
  } else {
    FSize.store(file.size(), std::memory_order_relaxed);
    reader = OpenLogReader(file, FPath, outcome.Error);
  }
  if (reader) {
    // A line or object the end of the file cuts off may be one still being
    // written: it waits until the reading ends for good.
    reader->SetFollowing(file.IsRegular());
    bool started = false;
    size_t count = 0;
    QElapsedTimer sincePublish;
    sincePublish.start();
    auto readOn = [&] {
      TLogRecord r;
      while (!FStop.load(std::memory_order_relaxed) && reader->Next(r)) {
        if (!started) {
          int64_t start = 0;
          FStore.SetStartWallUs(reader->Start(start) ? start : r.WallUs - r.Frame.TimeUs);
          started = true;
        }
        if (!FStore.Append(r.Frame)) {
          outcome.Error = "more frames than a trace holds";
          return false;
        }
        if (++count % 4096 == 0 && (count % TTraceStore::BlockLines == 0 || sincePublish.elapsed() >= PublishEveryMs)) {
          FStore.Publish();
          FPosition.store(reader->Position(), std::memory_order_relaxed);
          sincePublish.restart();
        }
      }
      FStore.Publish();
      FPosition.store(reader->Position(), std::memory_order_relaxed);
      FSize.store(file.size(), std::memory_order_relaxed);
      return reader->Error().isEmpty() && !FStop.load(std::memory_order_relaxed);
    };
    auto tell = [&] {
      if (outcome.Error.isEmpty())
        outcome.Error = reader->Error();
      outcome.Skipped = reader->Skipped();
      outcome.SkippedFirst = reader->SkippedFirst();
      outcome.SkippedByReason = reader->SkippedByReason();
      std::lock_guard<std::mutex> lock(FOutcomeLock);
      FOutcome = outcome;
    };
    for (;;) {
      if (!readOn())
        break;
      if (Following()) {
        // As tail -f does: a look for more a few times a second.
        if (!Wait(false, FollowEveryMs))
          break;
        continue;
      }
      // The end: what it cut off is read as it is, and the trace is whole
      // unless following is asked for later.
      reader->SetFollowing(false);
      if (!readOn())
        break;
      tell();
      FStore.Publish(true);
      if (!file.IsRegular() || !Wait(true, -1))
        return;
      FStore.Publish(false);
      reader->SetFollowing(true);
    }
    tell();
  }
  {
    std::lock_guard<std::mutex> lock(FOutcomeLock);
    FOutcome = std::move(outcome);
  }
  FStore.Publish(true);
}
