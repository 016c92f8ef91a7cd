// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replay of a log file in any format the registry reads: its frames in
// order, each when its stamp says (relative to the first), or as fast as the
// adapter takes them, once or in a loop. The file is read as the replay
// goes, so files of any length replay in little memory. What is not a
// classic CAN frame (comments, damaged lines, error frames, CAN FD frames)
// is skipped and counted, once however many rounds a loop makes; the first
// few are kept with where and why.

#include "frame/IdFilter.h"
#include "formats/InputFile.h"
#include "formats/LogFormat.h"

#include <QStringList>

#include <climits>
#include <functional>
#include <memory>
#include <optional>

struct TReplayOptions {
  bool Fast = false; // as fast as the adapter takes frames, not on the file's time
  bool Loop = false;
  double Speed = 1; // the file's time runs this many times as fast
  std::optional<TIdFilter> Ids; // the identifiers sent; none: all
  std::string IdsText;          // as typed
  // The span of the file sent, in microseconds since its start.
  int64_t FromUs = INT64_MIN, ToUs = INT64_MAX;
};

class TReplay {
public:
  // Opens the file; false with the reason naming it.
  bool Start(const QString &path, const TReplayOptions &options, QString &error);
  bool Start(const QString &path, bool fast, bool loop, QString &error) {
    TReplayOptions o;
    o.Fast = fast;
    o.Loop = loop;
    return Start(path, o, error);
  }
  void Stop();
  bool Running() const { return FFile.isOpen(); }

  // Hands every frame due at nowUs (microseconds on the caller's clock,
  // the start being its first call) to send, while send takes them. Returns
  // at a frame send refuses, to offer it again at the next call.
  void Run(int64_t nowUs, const std::function<bool(const TFrame &)> &send);

  const QString &Path() const { return FPath; }
  uint64_t Sent() const { return FSent; }
  uint64_t Skipped() const { return FSkipped; }
  // Frames the options left out (other identifiers, outside the span).
  uint64_t LeftOut() const { return FLeftOut; }
  // FD and error frames of the file, which a classic adapter cannot send.
  uint64_t NotSendable() const { return FNotSendable; }
  const TReplayOptions &Options() const { return FOptions; }
  // The first skipped lines, as "line N: why".
  const QStringList &SkippedLines() const { return FSkippedLines; }
  // The loop's round, from 1.
  uint64_t Round() const { return FRound; }
  // How far through the file (its round) the frames sent reach, 0 to 100.
  int Percent() const;

private:
  // The next frame of the file into FNext; false at the end (after a loop's
  // last round).
  bool ReadNext();

  TInputFile FFile;
  std::unique_ptr<TLogReader> FReader;
  QString FPath;
  TReplayOptions FOptions;
  uint64_t FLeftOut = 0;
  uint64_t FNotSendable = 0;
  bool FHaveNext = false;
  TLogRecord FNext;
  int64_t FFirstStampUs = 0; // the stamp of the round's first frame
  int64_t FRoundStartUs = -1; // the caller's time the round began; -1: not yet
  uint64_t FSent = 0;
  uint64_t FSkipped = 0;
  QStringList FSkippedLines;
  uint64_t FRound = 1;
  qint64 FNextEndPos = 0; // where the next frame ends in the file
  qint64 FSentPos = 0;    // where the last sent frame ends
  bool FFramesInFile = false;
};
