// SPDX-License-Identifier: GPL-3.0-or-later
#include "MergedLog.h"

#include "InputFile.h"
#include "LogFormats.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

// The base reader is handed the empty FNothing buffer, since each input reads through its own
// device and reader.
TMergedLogReader::TMergedLogReader(std::vector<TInput> inputs) : TLogReader(FNothing), FInputs(std::move(inputs)) {}

// Takes each input's first frame as its head, and sets the merged start to the earliest start any
// input gives: its header's start, else its first frame's WallUs minus its TimeUs (WallUs 1000 at
// TimeUs 0 gives 1000). With neither from any input the start is 0.
void TMergedLogReader::Begin() {
  FBegun = true;
  FHeads.assign(FInputs.size(), TLogRecord{});
  FHas.assign(FInputs.size(), false);
  int64_t start = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < FInputs.size(); ++i) {
    FHas[i] = FInputs[i].Reader->Next(FHeads[i]);
    int64_t s = 0;
    if (FInputs[i].Reader->Start(s))
      start = std::min(start, s);
    else if (FHas[i])
      start = std::min(start, FHeads[i].WallUs - FHeads[i].Frame.TimeUs);
  }
  FStartUs = start == std::numeric_limits<int64_t>::max() ? 0 : start;
  SetStart(FStartUs);
}

// Returns the head with the smallest WallUs and refills that input's head. On equal times the
// input listed first wins, as only a strictly earlier time replaces the choice.
bool TMergedLogReader::Next(TLogRecord &record) {
  if (!FBegun)
    Begin();
  size_t earliest = FInputs.size();
  for (size_t i = 0; i < FInputs.size(); ++i)
    if (FHas[i] && (earliest == FInputs.size() || FHeads[i].WallUs < FHeads[earliest].WallUs))
      earliest = i;
  // When no input has a head left, each input's skips are taken over only once, however often Next
  // is called at the end.
  if (earliest == FInputs.size()) {
    // Every input has ended: what each skipped, and the first that failed.
    if (!FCounted) {
      FCounted = true;
      for (const TInput &in : FInputs)
        TakeSkipsOf(*in.Reader, in.Name);
    }
    for (const TInput &in : FInputs)
      if (!in.Reader->Error().isEmpty()) {
        Fail(in.Name + ": " + in.Reader->Error());
        break;
      }
    return false;
  }
  // TimeUs is restamped against the merged start: WallUs 1500 with a start of 1000 gives 500.
  record = std::move(FHeads[earliest]);
  record.Frame.TimeUs = record.WallUs - FStartUs;
  FHas[earliest] = FInputs[earliest].Reader->Next(FHeads[earliest]);
  // An input that fails ends the whole: its frames after are lost.
  if (!FHas[earliest] && !FInputs[earliest].Reader->Error().isEmpty())
    std::fill(FHas.begin(), FHas.end(), false);
  return true;
}

// Every input is rewound even after one fails, as the call comes before the &&. Clearing FBegun
// makes the next Next reload the heads and the start.
bool TMergedLogReader::Rewind() {
  TLogReader::Rewind(); // what is skipped from now on is not counted again
  bool ok = true;
  for (TInput &in : FInputs)
    ok = in.Reader->Rewind() && ok;
  FBegun = false;
  return ok;
}

// The sum of the inputs' byte positions.
qint64 TMergedLogReader::Position() const {
  qint64 sum = 0;
  for (const TInput &in : FInputs)
    sum += in.Reader->Position();
  return sum;
}

// The patterns are each format's extensions plus "*.pcap". A path that is not a folder is kept
// unchecked. One folder that cannot be listed or holds no match makes the whole result empty.
QStringList LogFilesOf(const QStringList &paths, QString &error) {
  QStringList patterns;
  for (const TLogFormatInfo &f : LogFormats())
    for (const char *e : f.Extensions)
      patterns << QString("*.") + e;
  patterns << "*.pcap";
  QStringList files;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    if (!info.isDir()) {
      files << path;
      continue;
    }
    const QDir folder(path);
    if (!folder.isReadable()) {
      error = QString("the folder \"%1\" cannot be listed").arg(path);
      return {};
    }
    // Extensions are matched whatever their case ("00000001.MF4").
    QStringList kept;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase))
      if (QDir::match(patterns, name))
        kept << folder.filePath(name);
    if (kept.isEmpty()) {
      error = QString("the folder \"%1\" holds no log files (%2)").arg(path, patterns.join(' '));
      return {};
    }
    files += kept;
  }
  return files;
}

// The first file that cannot be opened, or that has no reader, ends the call with no Reader. A
// given format is used for every file without looking at the content.
TOpenedLogs OpenLogs(const QStringList &files, const TLogFormatInfo *format, const std::atomic<bool> *stop) {
  TOpenedLogs opened;
  std::vector<TMergedLogReader::TInput> inputs;
  for (const QString &name : files) {
    auto in = std::make_unique<TInputFile>();
    in->SetStop(stop);
    const QString shown = name == "-" ? QString("standard input") : name;
    if (!in->Open(name)) {
      opened.Error = QString("cannot read %1: %2").arg(shown, in->errorString());
      return opened;
    }
    std::unique_ptr<TLogReader> reader = format ? format->Reader(*in) : OpenLogReader(*in, shown, opened.Error);
    if (!reader)
      return opened;
    inputs.push_back({shown, std::move(in), std::move(reader)});
  }
  if (inputs.size() == 1) {
    // This cast holds because every File is made as a TInputFile above. It keeps the one file
    // reachable to the caller.
    opened.File.reset(static_cast<TInputFile *>(inputs.front().File.release()));
    opened.Reader = std::move(inputs.front().Reader);
  } else if (!inputs.empty()) {
    opened.Reader = std::make_unique<TMergedLogReader>(std::move(inputs));
  } else {
    opened.Error = "no log files";
  }
  return opened;
}
