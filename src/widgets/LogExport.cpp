// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the frame log and traces to log files.
#include "LogExport.h"

#include "formats/LogFormats.h"
#include "trace/FrameLog.h"

#include <QApplication>
#include <QIODevice>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>

namespace {
// What writes the frames: to out, with the writer, telling step how many
// are written (false from step: cancelled).
using TWrite = std::function<bool(QIODevice &out, TLogWriter &writer, const std::function<bool(size_t)> &step)>;

// The file replaced only when written whole, the progress shown over parent.
bool ExportWith(QWidget *parent, const QString &path, const QString &chosenFilter, size_t total, const TWrite &write,
                QString &error, QString *notWritten = nullptr) {
  // QSaveFile writes to a temporary file and replaces path only on commit(), so a cancelled or
  // failed export leaves any earlier file at path as it was.
  QSaveFile file(path);
  auto refused = [&](const QString &reason) {
    error = QString("The file \"%1\" could not be written: %2").arg(path, reason);
    return false;
  };
  // Cleared first because an empty error on a false return is how callers tell a cancel from a
  // failure.
  error.clear();
  if (!file.open(QIODevice::WriteOnly))
    return refused(file.errorString());
  QProgressDialog progress("Exporting the log...", "Cancel", 0, 1000, parent);
  progress.setObjectName("ProgressExport");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  auto step = [&](size_t written) {
    // Progress runs in thousandths of total: 250 of 1000 frames gives 250. The std::max keeps a
    // zero total from dividing by zero.
    progress.setValue(static_cast<int>(written * 1000 / std::max<size_t>(total, 1)));
    // Lets the dialog paint and take the Cancel click during the write. A false return tells write
    // to stop.
    QApplication::processEvents();
    return !progress.wasCanceled();
  };
  const std::unique_ptr<TLogWriter> writer = LogFormatToWrite(path, chosenFilter).Writer();
  const bool written = write(file, *writer, step);
  progress.reset();
  if (!written) {
    // Read before cancelWriting(). On a cancel, false is returned with error still empty from the
    // clear above.
    const bool cancelled = progress.wasCanceled();
    const QString reason = file.errorString();
    file.cancelWriting();
    return cancelled ? false : refused(reason);
  }
  // Taken from the writer after every frame has gone through it, and before the commit.
  if (notWritten)
    *notWritten = NotWrittenText(*writer);
  // A failing commit is reported like a failed open, with the file's own reason.
  return file.commit() || refused(file.errorString());
}
} // namespace

bool ExportLogFile(QWidget *parent, TFrameLogModel &log, const QString &path, QString &error,
                   const QString &chosenFilter) {
  // Frames keep coming while the progress lets events in.
  log.Hold(true);
  // Releases the hold on every return from ExportWith, early refusals included.
  const auto release = qScopeGuard([&log] { log.Hold(false); });
  return ExportWith(
      parent, path, chosenFilter, log.Count(),
      [&log](QIODevice &out, TLogWriter &writer, const std::function<bool(size_t)> &step) {
        return WriteLog(log, out, writer, step);
      },
      error);
}

bool ExportFrames(QWidget *parent, size_t count, const std::function<TLogRecord(size_t)> &record, int64_t startWallUs,
                  const QString &path, QString &error, const QString &chosenFilter, QString *notWritten) {
  return ExportWith(
      parent, path, chosenFilter, count,
      [&](QIODevice &out, TLogWriter &writer, const std::function<bool(size_t)> &step) {
        return WriteRecords(
            out, writer, startWallUs, count,
            [&record](size_t i, TLogRecord &r) {
              // Always reports success, so every index from 0 to count - 1 is asked of record
              // once.
              r = record(i);
              return true;
            },
            step);
      },
      error, notWritten);
}
