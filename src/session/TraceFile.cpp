// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceFile.h"

#include "formats/InputFile.h"
#include "formats/LogFormats.h"
#include "formats/MergedLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {
// Lines are published at least this often, and at every block.
constexpr qint64 PublishEveryMs = 50;
// A followed file is looked at for more this often.
constexpr int FollowEveryMs = 200;
} // namespace

TTraceFile::TTraceFile(QString path, bool following) : TTraceFile(QStringList{std::move(path)}, following) {}

TTraceFile::TTraceFile(QStringList paths, bool following)
    : FPaths(paths.isEmpty() ? QStringList{QString()} : std::move(paths)), FFollowing(following),
      FThread([this] { Read(); }) {}

QString TTraceFile::Name() const {
  const QString first = QFileInfo(FPaths.front()).fileName();
  return FPaths.size() == 1 ? first : QString("%1 and %2 more").arg(first).arg(FPaths.size() - 1);
}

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
  QStringList files = LogFilesOf(FPaths, outcome.Error);
  TOpenedLogs opened = files.isEmpty() ? TOpenedLogs{} : OpenLogs(files, nullptr, &FStop);
  if (!files.isEmpty() && !opened.Reader)
    outcome.Error = opened.Error;
  // Several files are read to their ends, never followed.
  const bool regular = opened.File ? opened.File->IsRegular() : true;
  const bool followable = opened.File && regular;
  auto size = [&] {
    qint64 total = 0;
    for (const QString &f : files)
      total += QFileInfo(f).size();
    return opened.File ? opened.File->size() : total;
  };
  FSize.store(size(), std::memory_order_relaxed);
  TLogReader *reader = opened.Reader.get();
  if (reader) {
    // A line or object the end of the file cuts off may be one still being
    // written: it waits until the reading ends for good.
    reader->SetFollowing(followable);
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
      FSize.store(size(), std::memory_order_relaxed);
      return reader->Error().isEmpty() && !FStop.load(std::memory_order_relaxed);
    };
    auto tell = [&] {
      if (outcome.Error.isEmpty())
        outcome.Error = reader->Error();
      outcome.Skipped = reader->Skipped();
      outcome.SkippedFirst = reader->SkippedFirst();
      outcome.SkippedByReason = reader->SkippedByReason();
      outcome.BitRates = reader->BitRates().Rates();
      std::lock_guard<std::mutex> lock(FOutcomeLock);
      FOutcome = outcome;
    };
    for (;;) {
      if (!readOn())
        break;
      if (followable && Following()) {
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
      if (!followable || !Wait(true, -1))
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
