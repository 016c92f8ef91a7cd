// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recorder.h"

#include "formats/LogFormats.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {
// Written before a second has passed when this many have collected.
constexpr size_t WriteAtLines = 4096;

// Writes until everything is written or the system refuses; the count
// written, and the refusal's errno. The system's own reason is what a user
// needs ("No space left on device"), which a short write through QFile loses.
qint64 WriteAll(int fd, const QByteArray &bytes, int &reason) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      reason = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}
} // namespace

void TRecorder::SetTrigger(std::unique_ptr<TCondition> condition, TBusDatabases dbs, int64_t beforeUs,
                           int64_t afterUs) {
  FCondition = std::move(condition);
  FTriggerDbs = std::move(dbs);
  FBeforeUs = beforeUs;
  FAfterUs = afterUs;
}

bool TRecorder::Start(const QString &path, int64_t startWallUs, QString &error, const QString &chosenFilter) {
  if (FFile.isOpen())
    Close(error);
  // The first occurrence's file is made now, so that a name that cannot be
  // written is said at once.
  FTrigger = FCondition ? std::make_unique<TTrigger>(*FCondition, FBeforeUs, FAfterUs) : nullptr;
  if (FCondition)
    FCondition->Reset();
  FFirstPath = path;
  FChosenFilter = chosenFilter;
  FOccurrence = 1;
  FError.clear();
  return Open(path, startWallUs, error, chosenFilter);
}

bool TRecorder::Open(const QString &path, int64_t startWallUs, QString &error, const QString &chosenFilter) {
  FFile.setFileName(path);
  FPath = path;
  FFrames = FWrittenFrames = FBytes = 0;
  FLastWallUs = INT64_MIN;
  FLines.clear();
  FPending.clear();
  FWriter = LogFormatToWrite(path, chosenFilter).Writer();
  FStartWallUs = startWallUs;
  FBegun = false;
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return Fail(error, FFile.errorString());
  FSinceWrite.start();
  return Flush(error, true);
}

void TRecorder::Add(const TLogLine &line, int64_t wallUs) {
  if (!FFile.isOpen())
    return;
  if (!FTrigger) {
    FLines.push_back({line, wallUs});
    ++FFrames;
    return;
  }
  // The trigger's spans are measured on the wall clock.
  TLogRecord r;
  r.Frame = line.Frame();
  r.Frame.TimeUs = wallUs;
  r.WallUs = wallUs;
  FTrigger->Add(r, [this](int occurrence, const TLogRecord &record) { Take(occurrence, record); });
}

void TRecorder::Take(int occurrence, const TLogRecord &record) {
  if (occurrence != FOccurrence) {
    // The next occurrence's file beside the first: the last one made whole.
    const int64_t start = FStartWallUs;
    QString error;
    if (!Close(error) || !Open(OccurrencePath(FFirstPath, occurrence), start, error, FChosenFilter)) {
      FError = error;
      return;
    }
    FOccurrence = occurrence;
  }
  TLogLine line = TLogLine::From(record.Frame);
  line.TimeUs = record.WallUs - FStartWallUs;
  FLines.push_back({line, record.WallUs});
  ++FFrames;
}

bool TRecorder::Flush(QString &error, bool force) { return Write(error, force, false); }

bool TRecorder::Write(QString &error, bool force, bool end) {
  // An occurrence's file that could not be begun stopped the recording.
  if (!FError.isEmpty()) {
    error = FError;
    FError.clear();
    return false;
  }
  if (!FFile.isOpen())
    return true;
  if (!force && FLines.size() < WriteAtLines && FSinceWrite.elapsed() < 1000)
    return true;
  FSinceWrite.restart();
  // In time order: a frame sent is taken when the adapter accepted it, after
  // frames received before then may have been. One that still comes later
  // than lines already written takes the time of the last of them, so that
  // the file's stamps never go backwards.
  std::stable_sort(FLines.begin(), FLines.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  if (!FLines.empty())
    Begin();
  for (const auto &[line, wallUs] : FLines) {
    FLastWallUs = std::max(FLastWallUs, wallUs);
    TLogRecord record;
    record.Frame = line.Frame();
    record.WallUs = FLastWallUs;
    record.Frame.TimeUs = line.TimeUs + (FLastWallUs - wallUs);
    FWriter->Append(record, FPending);
  }
  FLines.clear();
  // The end after the last frames: a format that packs frames in blocks
  // closes its last one there.
  if (end)
    FPending += FWriter->End();
  else
    FWriter->Flush(FPending);
  if (!FPending.isEmpty()) {
    int reason = 0;
    const qint64 written = WriteAll(FFile.handle(), FPending, reason);
    if (written != FPending.size()) {
      // A line cut off by the full disk goes; the complete ones stay.
      if (written > 0 && ::ftruncate(FFile.handle(), static_cast<off_t>(FBytes)) != 0)
        return Fail(error, qt_error_string(reason) + ", and the last line stays cut off");
      return Fail(error, qt_error_string(reason));
    }
    FBytes += static_cast<uint64_t>(written);
    FWrittenFrames = FFrames;
    FPending.clear();
  }
  // On the disk, not only in the system's cache.
  if (::fdatasync(FFile.handle()) != 0 && errno != EINVAL && errno != EROFS)
    return Fail(error, qt_error_string(errno));
  return true;
}

// The header waits for the first frames: those taken just after the start
// may have come before it (they wait for the user-interface thread), and a
// format whose stamps count from the start cannot hold an earlier one, so
// the start is the earliest of them.
void TRecorder::Begin() {
  if (FBegun || !FWriter)
    return;
  if (!FLines.empty())
    FStartWallUs = std::min(FStartWallUs, FLines.front().second);
  FPending.prepend(FWriter->Begin(FStartWallUs));
  FBegun = true;
}

bool TRecorder::Stop(QString &error) {
  // A trigger is for one recording.
  FTrigger.reset();
  FCondition.reset();
  FTriggerDbs.Clear();
  return Close(error);
}

bool TRecorder::Close(QString &error) {
  if (FFile.isOpen() && FWriter)
    Begin();
  bool ok = Write(error, true, FWriter != nullptr);
  if (ok && FFile.isOpen()) {
    const QByteArray header = FWriter->FinalHeader();
    if (!header.isEmpty() && (::pwrite(FFile.handle(), header.constData(), static_cast<size_t>(header.size()), 0) !=
                                  header.size() ||
                              ::fdatasync(FFile.handle()) != 0))
      ok = Fail(error, qt_error_string(errno));
  }
  FFile.close();
  FLines.clear();
  FPending.clear();
  return ok;
}

bool TRecorder::Fail(QString &error, const QString &reason) {
  error = QString("Recording to \"%1\" stopped: %2").arg(FPath, reason);
  // What was written stays; nothing more is collected.
  FFile.close();
  FLines.clear();
  FPending.clear();
  return false;
}
