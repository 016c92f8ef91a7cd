// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Log files of frames, whatever tool wrote them: a frame as a file holds it,
// a reader that takes a file's frames one at a time (a file is never read
// whole), and a writer that turns frames into a file's bytes. A unit per
// format implements them; the registry (LogFormats.h) finds the one a file
// needs.

#include "frame/Frame.h"
#include "frame/FrameBits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;

// A frame of a log file, as far as the file says: the frame with its
// direction, channel and time, where TimeUs counts from the start of the
// trace (the measurement's start where the file names one, else its first
// frame); WallUs counts microseconds since the Unix epoch where the file says
// when it was made, else from the file's own zero. Channels are numbered from
// 1, as the analysers' formats count them; Interface is a name where the file
// gives one ("can0").
struct TLogRecord {
  TFrame Frame;
  int64_t WallUs = 0;
  std::string Interface;
};

// A file's channel number as the frame's (0, none, as 1); false for one
// above MaxChannel, which a frame cannot hold.
inline bool TakeChannel(TFrame &frame, int64_t channel) {
  if (channel > MaxChannel)
    return false;
  frame.Channel = static_cast<uint8_t>(channel < 1 ? 1 : channel);
  return true;
}
constexpr const char *ChannelTooHigh = "a channel above 255";

// The channel number an interface name stands for ("can1" is channel 2), and
// back; 1 where a name holds no number.
int ChannelOfInterface(std::string_view name);
std::string InterfaceOfChannel(int channel);

// The input's first bytes, up to maxSize, without taking them; of a pipe as
// much as has come once a whole line is there, so that a live log is not
// held for more.
QByteArray LookAt(QIODevice &in, qint64 maxSize);

class TLogReader {
public:
  virtual ~TLogReader() = default;
  // The next frame; false at the end of the file, or when it cannot be read
  // further (Error() then says why).
  virtual bool Next(TLogRecord &record) = 0;
  // Back to the first frame (for a replay's next round). What it skips from
  // then on is not counted again.
  virtual bool Rewind();
  // Where the reading stands, in bytes of the file, and the file's size
  // (0 when it has none, as a pipe).
  virtual qint64 Position() const;
  qint64 Size() const;
  // When the trace began, in microseconds since the Unix epoch, as far as the
  // file has said so far (its header); false when it has not.
  bool Start(int64_t &wallUs) const {
    wallUs = FStartUs;
    return FHasStart;
  }
  // Lines or objects that were not frames a classic CAN adapter takes: their
  // count, the count of each reason, and the first few as "line N: why" or
  // "byte N: why".
  uint64_t Skipped() const { return FSkipped; }
  const std::vector<std::pair<const char *, uint64_t>> &SkippedByReason() const { return FReasons; }
  const QStringList &SkippedFirst() const { return FSkippedFirst; }
  const QString &Error() const { return FError; }
  // A file still being written: what ends it without being whole (a line
  // without its end, an object cut off) is left for later instead of being
  // skipped, and Next, called again once the file has grown, reads on from
  // there. Off (as at first): the end of the file is the end.
  void SetFollowing(bool following) { FFollowing = following; }
  // Each bus's bit rates, where the file timed its frames (ASC's and BLF's
  // frame lengths), as far as it has been read.
  virtual TBitRateEstimate BitRates() const { return FTiming; }

  static constexpr int KeptSkips = 5;

protected:
  explicit TLogReader(QIODevice &in) : FIn(in) {}
  enum class TWhere { Line, Byte };
  void Skip(TWhere where, int64_t at, const char *why);
  void Fail(const QString &error) { FError = error; }
  // What another reader skipped, counted as this one's, its first ones
  // told with the name before them.
  void TakeSkipsOf(const TLogReader &other, const QString &name);
  bool Following() const { return FFollowing; }
  void SetStart(int64_t wallUs) {
    FStartUs = wallUs;
    FHasStart = true;
  }
  QIODevice &FIn;
  TBitRateEstimate FTiming;

private:
  uint64_t FSkipped = 0;
  std::vector<std::pair<const char *, uint64_t>> FReasons;
  QStringList FSkippedFirst;
  QString FError;
  bool FCounting = true;
  int64_t FStartUs = 0;
  bool FHasStart = false;
  bool FFollowing = false;
};

// A reader of a format of text lines: each line is a frame, or skipped with
// a reason, or passed over (blank lines, headers, comments, events). Lines
// are taken from large blocks of the file, so that reading costs little more
// than the parsing.
class TTextLogReader : public TLogReader {
public:
  bool Next(TLogRecord &record) override;
  bool Rewind() override;
  qint64 Position() const override;

protected:
  explicit TTextLogReader(QIODevice &in);
  enum class TLine { Frame, Skipped, PassedOver };
  // A line without its end; why is set for a skipped line. The record comes
  // cleared.
  virtual TLine Read(std::string_view line, TLogRecord &record, const char *&why) = 0;
  // Called when reading starts over from the file's beginning: what the
  // header said is said again.
  virtual void Restart() {}
  int64_t LineNumber() const { return FLine; }
  // Sets TimeUs from WallUs: the time since the start the header gave, else
  // since the file's first frame.
  void SetTraceTime(TLogRecord &record);

private:
  // The next line into line; false at the end of the file.
  bool NextLine(std::string_view &line);
  QByteArray FBuffer;
  qsizetype FBegin = 0; // of the unread bytes in FBuffer
  qsizetype FEnd = 0;
  bool FAtEnd = false;
  char FEol = '\n'; // what ends a line
  bool FEolKnown = false;
  int64_t FLine = 0;
  int64_t FFirstUs = 0;
  bool FHaveFirst = false;
};

// Why a writer leaves a frame out, where a format lacks what it needs.
namespace cannothold {
constexpr const char *ErrorFrame = "an error frame, which this format's writer does not hold";
constexpr const char *Fd = "a CAN FD frame, which this format's writer does not hold";
constexpr const char *LongCode = "a classic frame's length code above 8, which this format's writer does not hold";
} // namespace cannothold

class TLogWriter {
public:
  virtual ~TLogWriter() = default;
  // What a file begins with. startWallUs is when the trace began, in
  // microseconds since the Unix epoch: the time a format's stamps count from
  // where they count from a start.
  virtual QByteArray Begin(int64_t startWallUs) = 0;
  // A frame's bytes, appended to out (or held back, see Flush); false, the
  // frame counted by its reason, when the format cannot hold it: nothing is
  // written changed.
  bool Append(const TLogRecord &record, QByteArray &out) {
    if (const char *why = CannotHold(record)) {
      Refuse(why);
      return false;
    }
    PutFrame(record, out);
    if (const char *what = Loses(record))
      Count(FReduced, FReducedReasons, what);
    return true;
  }
  // The frames the format could not hold, and the count of each reason.
  uint64_t Refused() const { return FRefused; }
  const std::vector<std::pair<const char *, uint64_t>> &RefusedByReason() const { return FReasons; }
  // The frames written without something they held that the format has no
  // place for (an error frame's class in a format that marks error frames
  // alone), and the count of each.
  uint64_t Reduced() const { return FReduced; }
  const std::vector<std::pair<const char *, uint64_t>> &ReducedByReason() const { return FReducedReasons; }
  // What the writer holds back (a binary format packs frames in blocks),
  // appended to out, so that the bytes given so far make a readable file.
  virtual void Flush(QByteArray &) {}
  // What a file ends with, held back frames included.
  virtual QByteArray End() { return {}; }
  // What replaces the file's first bytes once it has ended (a header that
  // counts the file's frames and bytes); empty when nothing does.
  virtual QByteArray FinalHeader() const { return {}; }

protected:
  virtual void PutFrame(const TLogRecord &record, QByteArray &out) = 0;
  // Why the format cannot hold the frame, or null when it can. By default a
  // classic frame with a length code of 0 to 8, of any bus it can number.
  virtual const char *CannotHold(const TLogRecord &record) const;
  // What of a frame it holds the format leaves out, or null.
  virtual const char *Loses(const TLogRecord &) const { return nullptr; }

private:
  using TReasons = std::vector<std::pair<const char *, uint64_t>>;
  static void Count(uint64_t &total, TReasons &reasons, const char *why);
  void Refuse(const char *why) { Count(FRefused, FReasons, why); }
  uint64_t FRefused = 0, FReduced = 0;
  TReasons FReasons, FReducedReasons;
};

// What a writer could not hold, said: "2 not written (a CAN FD frame, which
// this format's writer does not hold: 2)", and what it wrote without a part
// ("1 written in part (an error frame's class and data, which ASC does not
// hold: 1)"); empty when it held every frame whole.
QString NotWrittenText(const TLogWriter &writer);

class QIODevice;
// Writes count records to out with the writer, the stamps of formats that
// count from a start counting from startWallUs: the i-th as record gives it
// (false: none for i). Progress is told every few thousand with how many
// were gone through; false from it stops the writing, and false is
// returned, as when the device refuses a write. The end written, a header
// the format finishes last goes over the file's first bytes.
bool WriteRecords(QIODevice &out, TLogWriter &writer, int64_t startWallUs, size_t count,
                  const std::function<bool(size_t i, TLogRecord &record)> &record,
                  const std::function<bool(size_t gone)> &progress = {});
