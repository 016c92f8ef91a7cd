// SPDX-License-Identifier: GPL-3.0-or-later
// Log formats: a million frames written and read back in each format, by
// Molvar's writers and readers and by python-can's on the same files.

#include "BenchTable.h"

#include "formats/LogFormats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Makes count records in a fixed order from seed 11. Every third record is extended, every 50th is
// remote, DLC cycles through 0 to 8, Tx is set where i % 4 == 1, and the channel alternates
// between 1 and 2.
std::vector<TLogRecord> Frames(int count) {
  std::mt19937 rng(11);
  std::vector<TLogRecord> out(static_cast<size_t>(count));
  int64_t t = 1700000000000000;
  for (int i = 0; i < count; ++i) {
    TLogRecord &r = out[static_cast<size_t>(i)];
    const bool extended = i % 3 == 0;
    SetExtended(r.Frame, extended);
    // The mask follows the extended flag set just before: 29 bits for extended identifiers, 11
    // bits for standard ones.
    r.Frame.ID = rng() & (extended ? 0x1FFFFFFF : 0x7FF);
    SetRemote(r.Frame, i % 50 == 0);
    r.Frame.DLC = static_cast<uint8_t>(i % 9);
    // Remote frames keep their data bytes unwritten.
    for (int b = 0; b < r.Frame.DLC && !IsRemote(r.Frame); ++b)
      r.Frame.Data[b] = static_cast<uint8_t>(rng());
    r.Frame.Direction = i % 4 == 1 ? TDirection::Tx : TDirection::Rx;
    r.Frame.Channel = 1 + i % 2;
    // Each step adds 1 to 500 us, so times strictly increase.
    t += 1 + rng() % 500;
    r.WallUs = t;
    // TimeUs is counted from the start value, so the first frame's is between 1 and 500.
    r.Frame.TimeUs = t - 1700000000000000;
  }
  return out;
}

// CAN FD frames of every length above 8 on two buses, a few error frames
// among them.
std::vector<TLogRecord> FdFrames(int count) {
  // Starts from Frames, so identifiers, extended flags and times match the classic log.
  std::vector<TLogRecord> out = Frames(count);
  std::mt19937 rng(13);
  for (size_t i = 0; i < out.size(); ++i) {
    TFrame &f = out[i].Frame;
    // Records 999, 1999 and so on become error frames with no identifier and no data, one in every
    // thousand.
    if (i % 1000 == 999) {
      f.Flags = frameflag::Error;
      f.ID = 0;
      f.DLC = 0;
      continue;
    }
    // Keeps only the extended bit, which drops the remote flag. Fd is set on every frame, and the
    // bit-rate switch on odd records.
    f.Flags = static_cast<uint8_t>((f.Flags & frameflag::Extended) | frameflag::Fd |
                                   (i % 2 ? frameflag::BitRateSwitch : 0));
    // DLC cycles through 9 to 15, and the data is filled up to FrameLength of that DLC.
    f.DLC = static_cast<uint8_t>(9 + i % 7);
    for (int b = 0; b < FrameLength(f); ++b)
      f.Data[b] = static_cast<uint8_t>(rng());
  }
  return out;
}

// Seconds to read a file through its format's reader, and the frames read.
double ReadAll(const QString &path, int &read) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  QElapsedTimer t;
  // Timing starts after the file is open, so it covers opening the reader and reading.
  t.start();
  QString error;
  const auto reader = OpenLogReader(file, path, error);
  TLogRecord r;
  read = 0;
  while (reader && reader->Next(r))
    ++read;
  return t.nsecsElapsed() / 1e9;
}

// Frames per second of python-can reading the file and writing what it read
// in the same format; zeros when it could not.
bool PythonCan(const char *key, const QString &path, const QString &out, double &readRate, double &writeRate) {
  QProcess p;
  // Passes the format key, the file to read and the file to write.
  p.start("/usr/bin/python3", {MOLVAR_SOURCE_DIR "/bench/python_can_formats.py", key, path, out});
  // Waits with no time limit.
  if (!p.waitForFinished(-1) || p.exitCode() != 0) {
    std::fprintf(stderr, "python-can on %s: %s\n", key, p.readAllStandardError().constData());
    return false;
  }
  // Expects two numbers on standard output, the read rate and then the write rate; returns false
  // unless both parse.
  return std::sscanf(p.readAllStandardOutput().constData(), "%lf %lf", &readRate, &writeRate) == 2;
}

} // namespace

void WriteLog(QFile &file, TLogWriter &writer, int64_t startWallUs, size_t count,
              const std::function<const TLogRecord &(size_t)> &record) {
  QByteArray chunk = writer.Begin(startWallUs);
  for (size_t i = 0; i < count; ++i) {
    writer.Append(record(i), chunk);
    // Writes once the chunk reaches 1 MiB (1,048,576 bytes), which bounds memory however large
    // count is.
    if (chunk.size() >= (1 << 20)) {
      file.write(chunk);
      chunk.clear();
    }
  }
  chunk += writer.End();
  file.write(chunk);
  const QByteArray header = writer.FinalHeader();
  // Overwrites the start of the file only when the writer has a header to give and the seek
  // succeeds.
  if (!header.isEmpty() && file.seek(0))
    file.write(header);
}

// For each format, writes and reads back the same classic frames and times both. Every format
// except the two csv kinds is compared with python-can. Where the format takes an FD frame, the
// same is done for FD frames.
void LogFormatsCost(int count) {
  QTemporaryDir dir;
  const std::vector<TLogRecord> frames = Frames(count);
  const std::vector<TLogRecord> fd = FdFrames(count);
  for (const TLogFormatInfo &f : LogFormats()) {
    const QString path = dir.filePath(QString("bench-%1.%2").arg(f.Key, f.Extensions.front()));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QElapsedTimer t;
    t.start();
    const auto writer = f.Writer();
    WriteLog(file, *writer, frames.front().WallUs, frames.size(), [&](size_t i) -> const TLogRecord & { return frames[i]; });
    file.close();
    // The time includes creating the writer and closing the file.
    const double writeRate = count / (t.nsecsElapsed() / 1e9);

    file.open(QIODevice::ReadOnly);
    t.restart();
    QString error;
    const auto reader = OpenLogReader(file, path, error);
    TLogRecord r;
    int read = 0;
    while (reader && reader->Next(r))
      ++read;
    // Divides by the frames actually read, not by count.
    const double readRate = read / (t.nsecsElapsed() / 1e9);
    const std::string name = std::string("log formats, ") + f.Name + ": ";
    Add(name + "file bytes per frame", Fmt("%.1f", file.size() / double(count)));
    file.close();
    if (read != count)
      Add(name + "frames read back", std::to_string(read) + " of " + std::to_string(count), "all");
    double pyRead = 0, pyWrite = 0;
    const std::string key = f.Key;
    // Only the two csv formats get no python-can comparison.
    const bool peer = key != "csv" && key != "csv-savvycan";
    if (peer && PythonCan(f.Key, path, dir.filePath("python-can-out"), pyRead, pyWrite)) {
      Add(name + "read, frames per s (python-can; times as fast)",
          Fmt("%.0f", readRate) + Fmt(" (%.0f; ", pyRead) + Fmt("%.0f)", readRate / pyRead),
          key == "candump" || key == "blf" ? ">= 5000000; >= 10" : ">= 10");
      Add(name + "write, frames per s (python-can; times as fast)",
          Fmt("%.0f", writeRate) + Fmt(" (%.0f; ", pyWrite) + Fmt("%.0f)", writeRate / pyWrite), ">= 10");
    } else {
      Add(name + "read, frames per s", Fmt("%.0f", readRate), key == "candump" || key == "blf" || key == "mf4" || key == "pcapng" ? ">= 5000000" : "");
      Add(name + "write, frames per s", Fmt("%.0f", writeRate));
    }
    // The same count of FD frames, where the format holds them: read as fast
    // per byte as classic ones.
    const double classicBytesPerS = file.size() / (double(count) / readRate);
    // File bytes over read seconds: 20 MB read at 5,000,000 frames/s for 1,000,000 frames is 20 MB
    // in 0.2 s, or 100 MB/s.
    const auto fdWriter = f.Writer();
    QByteArray probe;
    // The probe uses its own writer, separate from w below, so the probe record never reaches the
    // FD file. A false result skips FD for this format.
    if (fdWriter->Append(fd.front(), probe)) {
      const QString fdPath = dir.filePath(QString("bench-fd-%1.%2").arg(f.Key, f.Extensions.front()));
      QFile fdFile(fdPath);
      fdFile.open(QIODevice::WriteOnly);
      const auto w = f.Writer();
      WriteLog(fdFile, *w, fd.front().WallUs, fd.size(), [&](size_t i) -> const TLogRecord & { return fd[i]; });
      const double bytes = static_cast<double>(fdFile.size());
      fdFile.close();
      ::sync();
      int fdRead = 0;
      const double seconds = ReadAll(fdPath, fdRead);
      Add(name + "read, MB per s, classic; FD (frames per s)",
          Fmt("%.0f; ", classicBytesPerS / 1e6) + Fmt("%.0f", bytes / seconds / 1e6) + Fmt(" (%.0f)", fdRead / seconds),
          "FD >= classic");
      // FdFrames(count) made count records, so anything fewer means frames were lost.
      if (fdRead != count)
        Add(name + "FD frames read back", std::to_string(fdRead) + " of " + std::to_string(count), "all");
      QFile::remove(fdPath);
    }
    // Each format on a disk as clean as the first's: the system's write-back
    // of earlier files would slow the later ones.
    QFile::remove(path);
    // python-can's output is removed along with the log.
    QFile::remove(dir.filePath("python-can-out"));
    ::sync();
  }
}
