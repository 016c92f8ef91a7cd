// SPDX-License-Identifier: GPL-3.0-or-later
#include "Replay.h"

#include "frame/Frame.h"
#include "formats/LogFormats.h"

bool TReplay::Start(const QString &path, const TReplayOptions &options, QString &error) {
  Stop();
  FPath = path;
  FOptions = options;
  FOptions.Speed = options.Speed > 0 ? options.Speed : 1;
  FSent = FSkipped = FLeftOut = 0;
  FSentPos = FNextEndPos = 0;
  FRound = 1;
  FSkippedLines.clear();
  FHaveNext = false;
  FFramesInFile = false;
  FRoundStartUs = -1;
  if (!FFile.Open(path)) {
    error = QString("The file \"%1\" could not be read: %2").arg(path, FFile.errorString());
    return false;
  }
  // Replay reads beside the window, which a pipe or a device could hold
  // without end, and a loop reads the file again from its start.
  if (!FFile.IsRegular()) {
    FFile.close();
    error = QString("The file \"%1\" cannot be replayed: it is no regular file (a pipe, FIFO or device)").arg(path);
    return false;
  }
  QString why;
  FReader = OpenLogReader(FFile, path, why);
  if (!FReader) {
    FFile.close();
    error = QString("The file \"%1\" cannot be replayed: %2").arg(path, why);
    return false;
  }
  FHaveNext = ReadNext();
  if (!FHaveNext)
    Stop();
  return true;
}

void TReplay::Stop() {
  if (FReader) {
    FSkipped = FReader->Skipped();
    FSkippedLines = FReader->SkippedFirst();
  }
  FReader.reset();
  FFile.close();
}

bool TReplay::ReadNext() {
  for (;;) {
    const bool got = FReader->Next(FNext);
    FSkipped = FReader->Skipped();
    FSkippedLines = FReader->SkippedFirst();
    // Past the span: the round ends there.
    const bool inSpan = got && FNext.Frame.TimeUs <= FOptions.ToUs;
    if (inSpan) {
      FFramesInFile = true;
      FNextEndPos = FReader->Position();
      if (FNext.Frame.TimeUs < FOptions.FromUs || (FOptions.Ids && !FOptions.Ids->PassesFrame(FNext.Frame))) {
        ++FLeftOut;
        continue;
      }
      if (!IsClassic(FNext.Frame)) {
        ++FNotSendable;
        continue;
      }
      return true;
    }
    // A loop starts over, unless the file holds no frame at all (or could
    // not be read further).
    if (!FOptions.Loop || !FFramesInFile || !FReader->Error().isEmpty() || !FReader->Rewind())
      return false;
    FRoundStartUs = -1; // the next round's first frame goes at once
    ++FRound;
  }
}

void TReplay::Run(int64_t nowUs, const std::function<bool(const TFrame &)> &send) {
  while (FHaveNext) {
    if (FRoundStartUs < 0) {
      // A round's first frame goes at once; the others keep the file's
      // intervals from it.
      FRoundStartUs = nowUs;
      FFirstStampUs = FNext.WallUs;
    }
    const int64_t due =
        FRoundStartUs + static_cast<int64_t>(static_cast<double>(FNext.WallUs - FFirstStampUs) / FOptions.Speed);
    if (!FOptions.Fast && due > nowUs)
      return;
    if (!send(FNext.Frame))
      return;
    ++FSent;
    FSentPos = FNextEndPos;
    FHaveNext = ReadNext();
  }
  Stop();
}

int TReplay::Percent() const {
  const qint64 size = FFile.size();
  return size > 0 && FFile.isOpen() ? static_cast<int>(FSentPos * 100 / size) : 100;
}
