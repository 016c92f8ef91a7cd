// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording: every frame written to a file as it comes, in the format the
// file's name asks for, in time order. Frames are collected and written as
// whole lines or objects (a binary format's block closed), and the file is
// synced to the disk at least once a second, so that a recording cut short
// by a crash or a power loss is valid up to its last complete frame; memory
// stays that of one second's frames however long it runs. A format whose
// header counts the file's frames gets it written when the recording stops.

#include "frame/LogLine.h"
#include "formats/LogFormat.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TRecorder {
public:
  // Creates (or replaces) the file, in the format of the file dialog's
  // chosen type where it fits the name, else of the name; the trace's stamps
  // count from startWallUs (or from an earlier first frame) where the format
  // counts from a start. False with
  // the reason naming the file.
  bool Start(const QString &path, int64_t startWallUs, QString &error, const QString &chosenFilter = {});
  bool Recording() const { return FFile.isOpen(); }
  const QString &Path() const { return FPath; }
  // Frames and bytes in the file so far.
  uint64_t Frames() const { return FWrittenFrames; }
  uint64_t Bytes() const { return FBytes; }

  void Add(const TLogLine &line, int64_t wallUs);
  // Writes what was collected when a second has passed since the last
  // write (or always, with force). False, with the reason naming the file,
  // when the disk refused it: the recording has then stopped, and the lines
  // written before stay in the file.
  bool Flush(QString &error, bool force = false);
  // Writes the rest and closes the file; false as Flush.
  bool Stop(QString &error);

private:
  bool Fail(QString &error, const QString &reason);
  void Begin();
  // The lines held written out; with end, the format's end after them.
  bool Write(QString &error, bool force, bool end);

  QFile FFile;
  QString FPath;
  std::unique_ptr<TLogWriter> FWriter;
  std::vector<std::pair<TLogLine, int64_t>> FLines; // collected, with their wall-clock times
  int64_t FLastWallUs = INT64_MIN; // of the last line written
  int64_t FStartWallUs = 0;
  bool FBegun = false; // the format's header is written
  QByteArray FPending; // the text being written
  QElapsedTimer FSinceWrite;
  uint64_t FFrames = 0; // collected
  uint64_t FWrittenFrames = 0;
  uint64_t FBytes = 0;
};
