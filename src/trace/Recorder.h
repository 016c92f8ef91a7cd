// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording: every frame written to a file as it comes, in the format the
// file's name asks for, in time order. Frames are collected and written as
// whole lines or objects (a binary format's block closed), and the file is
// synced to the disk at least once a second, so that a recording cut short
// by a crash or a power loss is valid up to its last complete frame; memory
// stays that of one second's frames however long it runs. A format whose
// header counts the file's frames gets it written when the recording stops.

#include "analysis/Trigger.h"
#include "database/BusDatabases.h"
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
  // The next recording on a trigger: each time the condition turns true,
  // the frames from beforeUs before it to afterUs after it; the first time
  // into the file Start names, each next one beside it with its number
  // ("drive-2.blf"). The databases the condition's signals are in go with
  // it. Null: every frame, as ever.
  void SetTrigger(std::unique_ptr<TCondition> condition, TBusDatabases dbs, int64_t beforeUs, int64_t afterUs);
  bool Recording() const { return FFile.isOpen(); }
  // The file being written (on a trigger, the last occurrence's).
  const QString &Path() const { return FPath; }
  // On a trigger: how many times it went off; -1 without one.
  int Occurrences() const { return FTrigger ? FTrigger->Occurrences() : -1; }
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
  // A file begun for frames from now on.
  bool Open(const QString &path, int64_t startWallUs, QString &error, const QString &chosenFilter);
  // The file made whole and closed.
  bool Close(QString &error);
  // A frame of an occurrence, into its file.
  void Take(int occurrence, const TLogRecord &record);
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
  // On a trigger: the condition, its databases and the occurrences.
  std::unique_ptr<TCondition> FCondition;
  TBusDatabases FTriggerDbs;
  std::unique_ptr<TTrigger> FTrigger;
  int64_t FBeforeUs = 0, FAfterUs = 0;
  QString FFirstPath, FChosenFilter;
  int FOccurrence = 1; // the one whose file is open
  QString FError; // why an occurrence's file could not be written
  uint64_t FWrittenFrames = 0;
  uint64_t FBytes = 0;
};
