// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trigger.h"

#include "formats/LogFormats.h"
#include "formats/OutputFile.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

// The condition is held by reference and must outlive the trigger.
TTrigger::TTrigger(TCondition &condition, int64_t beforeUs, int64_t afterUs)
    : FCondition(condition), FBeforeUs(beforeUs), FAfterUs(afterUs) {}

void TTrigger::Add(const TLogRecord &record, const TSink &sink) {
  const int64_t t = record.Frame.TimeUs;
  // The window closes only once a frame is later than FEndUs, so a frame at exactly FEndUs still
  // belongs to it.
  if (FRunning && t > FEndUs)
    FRunning = false;
  // Evaluated on every frame: the condition's turning and changes() follow
  // the whole stream.
  const bool turned = FCondition.Turns(TFrameRef::Of(record.Frame));
  // While a window is open every frame goes to it; the condition turning again inside it neither
  // starts a new occurrence nor lengthens this one.
  if (FRunning) {
    sink(FCount, record);
  } else if (turned) {
    // Occurrences are numbered from 1. With before 2 s and after 5 s, a turn at 10 s writes the
    // kept frames from 8 s on, then this frame, and keeps writing until 15 s.
    ++FCount;
    FRunning = true;
    FEndUs = t + FAfterUs;
    for (const TLogRecord &r : FRing)
      if (r.Frame.TimeUs >= t - FBeforeUs)
        sink(FCount, r);
    sink(FCount, record);
  }
  // With no span before, no frames are kept.
  if (FBeforeUs <= 0)
    return;
  // Frames are kept whether written or not, so frames near the end of one occurrence can open the
  // next one too.
  FRing.push_back(record);
  while (!FRing.empty() && FRing.front().Frame.TimeUs < t - FBeforeUs)
    FRing.pop_front();
}

// The first occurrence keeps the path; later ones get "-N" before the suffix: "out.blf" with 3
// gives "out-3.blf", "out" gives "out-3".
QString OccurrencePath(const QString &path, int occurrence) {
  if (occurrence <= 1)
    return path;
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
  return stem + "-" + QString::number(occurrence) + (suffix.isEmpty() ? QString() : "." + suffix);
}

void TWriterCounts::Add(const TLogWriter &writer) {
  auto merge = [](std::vector<std::pair<const char *, uint64_t>> &into, const auto &from) {
    for (const auto &[why, n] : from) {
      // Reasons are matched by comparing the const char * pointers, not their text.
      auto it = std::find_if(into.begin(), into.end(), [why = why](const auto &e) { return e.first == why; });
      if (it == into.end())
        into.emplace_back(why, n);
      else
        it->second += n;
    }
  };
  Refused += writer.Refused();
  Reduced += writer.Reduced();
  merge(RefusedByReason, writer.RefusedByReason());
  merge(ReducedByReason, writer.ReducedByReason());
}

bool ConvertOccurrences(TLogReader &reader, const TLogFormatInfo &format, const QString &path,
                        const TConversion &conversion, TTrigger &trigger, TConversionCounts &counts,
                        TWriterCounts &writers, QStringList &written, QString &error) {
  std::unique_ptr<TOutputFile> out;
  std::unique_ptr<TLogWriter> writer;
  QByteArray chunk;
  int current = 0;
  // pending counts records appended to the open occurrence, added to counts.Written only once its
  // file is committed.
  uint64_t pending = 0;
  int64_t start = 0;
  bool failed = false;
  // Only the first error is kept; later ones are dropped.
  auto fail = [&](const QString &why) {
    if (!failed)
      error = why;
    failed = true;
  };
  // The occurrence's file made whole: its end, its final header, in place.
  auto finish = [&] {
    if (!out || failed)
      return;
    chunk += writer->End();
    const QByteArray header = writer->FinalHeader();
    // The data goes out first, then a non-empty final header overwrites the file's start, then
    // Commit; any failure leaves the occurrence out of written.
    if (out->write(chunk) != chunk.size() ||
        (!header.isEmpty() && (!out->seek(0) || out->write(header) != header.size())) || !out->Commit()) {
      fail(QString("%1: %2").arg(out->property("path").toString(), out->errorString()));
      return;
    }
    chunk.clear();
    writers.Add(*writer);
    counts.Written += pending;
    pending = 0;
    written << out->property("path").toString();
    out.reset();
  };
  // The condition reads the frames as they were read; they are written
  // renumbered.
  auto sink = [&](int occurrence, const TLogRecord &read) {
    if (failed)
      return;
    TLogRecord r = read;
    RenumberRecord(conversion, r);
    // A new occurrence number closes the previous file before opening its own.
    if (occurrence != current) {
      finish();
      current = occurrence;
      out = std::make_unique<TOutputFile>();
      const QString name = OccurrencePath(path, occurrence);
      out->setProperty("path", name);
      if (!out->Open(name))
        return fail(QString("%1: %2").arg(name, out->errorString()));
      writer = format.Writer();
      chunk = writer->Begin(start);
    }
    if (writer->Append(r, chunk))
      ++pending;
    // Data is flushed every MiB so a long occurrence does not grow in memory.
    if (chunk.size() >= (1 << 20)) {
      if (out->write(chunk) != chunk.size())
        return fail(QString("%1: %2").arg(out->property("path").toString(), out->errorString()));
      chunk.clear();
    }
  };
  TLogRecord record;
  bool have = reader.Next(record);
  // Without a start from the reader, it comes from the first record's wall time less its trace
  // time, or 0 when there are no records.
  if (!reader.Start(start))
    start = have ? record.WallUs - record.Frame.TimeUs : 0;
  for (; have && !failed; have = reader.Next(record)) {
    ++counts.Read;
    if (!KeepsRecord(conversion, record)) {
      ++counts.LeftOut;
      continue;
    }
    trigger.Add(record, sink);
  }
  // Closes the last occurrence, including one whose window was still open at the end of the input.
  finish();
  if (failed)
    return false;
  // A read error is reported only when writing did not fail first.
  if (!reader.Error().isEmpty()) {
    error = reader.Error();
    return false;
  }
  return true;
}
