// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceFile.h"

#include "formats/InputFile.h"
#include "formats/LogFormats.h"

#include <QElapsedTimer>
#include <QFile>

namespace {
// Lines are published at least this often, and at every block.
constexpr qint64 PublishEveryMs = 50;
} // namespace

TTraceFile::TTraceFile(QString path) : FPath(std::move(path)), FThread([this] { Read(); }) {}

TTraceFile::~TTraceFile() {
  FStop.store(true, std::memory_order_relaxed);
  FThread.join();
}

TTraceFile::TOutcome TTraceFile::Outcome() const {
  std::lock_guard<std::mutex> lock(FOutcomeLock);
  return FOutcome;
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
    TLogRecord r;
    bool started = false;
    QElapsedTimer sincePublish;
    sincePublish.start();
    size_t count = 0;
    while (!FStop.load(std::memory_order_relaxed) && reader->Next(r)) {
      if (!started) {
        int64_t start = 0;
        FStore.SetStartWallUs(reader->Start(start) ? start : r.WallUs - r.TimeUs);
        started = true;
      }
      if (!FStore.Append(TLogLine::From(r.Direction, r.Msg, r.TimeUs))) {
        outcome.Error = "more frames than a trace holds";
        break;
      }
      if (++count % 4096 == 0 && (count % TTraceStore::BlockLines == 0 || sincePublish.elapsed() >= PublishEveryMs)) {
        FStore.Publish();
        FPosition.store(reader->Position(), std::memory_order_relaxed);
        sincePublish.restart();
      }
    }
    FStore.Publish();
    FPosition.store(reader->Position(), std::memory_order_relaxed);
    if (outcome.Error.isEmpty())
      outcome.Error = reader->Error();
    outcome.Skipped = reader->Skipped();
    outcome.SkippedFirst = reader->SkippedFirst();
    outcome.SkippedByReason = reader->SkippedByReason();
  }
  {
    std::lock_guard<std::mutex> lock(FOutcomeLock);
    FOutcome = std::move(outcome);
  }
  FStore.Publish(true);
}
