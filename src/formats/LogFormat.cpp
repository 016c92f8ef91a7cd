// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormat.h"
#include "InputFile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {
// A line longer than this is no line of a log of CAN frames: it is skipped
// in pieces, and memory stays small whatever the file holds.
constexpr qsizetype MaxLine = 4096;
// Bytes read from a file at a time.
constexpr qsizetype Block = 1 << 20;
} // namespace

int ChannelOfInterface(std::string_view name) {
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
    --digits;
  const std::string_view number = name.substr(digits);
  if (number.empty() || number.size() > 4)
    return 1;
  int n = 0;
  for (char c : number)
    n = n * 10 + (c - '0');
  return n + 1;
}

std::string InterfaceOfChannel(int channel) { return "can" + std::to_string(std::max(channel, 1) - 1); }

bool TLogReader::Rewind() {
  FCounting = false;
  return FIn.seek(0);
}

qint64 TLogReader::Position() const { return FIn.pos(); }
qint64 TLogReader::Size() const { return FIn.isSequential() ? 0 : FIn.size(); }

void TLogReader::Skip(TWhere where, int64_t at, const char *why) {
  if (!FCounting)
    return;
  ++FSkipped;
  auto reason = std::find_if(FReasons.begin(), FReasons.end(),
                             [why](const auto &r) { return r.first == why || std::strcmp(r.first, why) == 0; });
  if (reason == FReasons.end())
    FReasons.push_back({why, 1});
  else
    ++reason->second;
  if (FSkipped <= KeptSkips)
    FSkippedFirst << QString("%1 %2: %3").arg(where == TWhere::Line ? "line" : "byte").arg(at).arg(why);
}

void TLogReader::TakeSkipsOf(const TLogReader &other, const QString &name) {
  if (!FCounting)
    return;
  for (const auto &[why, count] : other.FReasons) {
    auto reason = std::find_if(FReasons.begin(), FReasons.end(),
                               [w = why](const auto &r) { return r.first == w || std::strcmp(r.first, w) == 0; });
    if (reason == FReasons.end())
      FReasons.push_back({why, count});
    else
      reason->second += count;
  }
  FSkipped += other.FSkipped;
  for (const QString &first : other.FSkippedFirst)
    if (FSkippedFirst.size() < KeptSkips)
      FSkippedFirst << name + ": " + first;
}

QByteArray LookAt(QIODevice &in, qint64 maxSize) {
  auto *input = qobject_cast<TInputFile *>(&in);
  return input ? input->LookAhead(maxSize) : in.peek(maxSize);
}

TTextLogReader::TTextLogReader(QIODevice &in) : TLogReader(in) {}

bool TTextLogReader::Rewind() {
  FLine = 0;
  FEolKnown = false;
  FEol = '\n';
  FBegin = FEnd = 0;
  FAtEnd = false;
  FHaveFirst = false;
  Restart();
  return TLogReader::Rewind();
}

qint64 TTextLogReader::Position() const { return FIn.pos() - (FEnd - FBegin); }

void TTextLogReader::SetTraceTime(TLogRecord &record) {
  int64_t start = 0;
  if (!Start(start)) {
    if (!FHaveFirst) {
      FFirstUs = record.WallUs;
      FHaveFirst = true;
    }
    start = FFirstUs;
  }
  record.Frame.TimeUs = record.WallUs - start;
}

bool TTextLogReader::NextLine(std::string_view &line) {
  bool overLong = false;
  for (;;) {
    const char *begin = FBuffer.constData() + FBegin;
    const qsizetype available = FEnd - FBegin;
    if (FLine == 0 && !FEolKnown && available > 0) {
      // A UTF-8 byte-order mark is no part of the first line; lines that end
      // with a carriage return alone (as some tools write them) end there.
      if (available >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        FBegin += 3;
        continue;
      }
      const std::string_view seen(begin, static_cast<size_t>(available));
      if (seen.find('\n') != std::string_view::npos || FAtEnd || available >= MaxLine) {
        FEol = seen.find('\n') == std::string_view::npos && seen.find('\r') != std::string_view::npos ? '\r' : '\n';
        FEolKnown = true;
      }
    }
    if (const void *newline = std::memchr(begin, FEol, static_cast<size_t>(available))) {
      const qsizetype length = static_cast<const char *>(newline) - begin;
      FBegin += length + 1;
      ++FLine;
      if (overLong || length > MaxLine) {
        Skip(TWhere::Line, FLine, "longer than any line of a log of CAN frames");
        overLong = false;
        continue;
      }
      line = std::string_view(begin, static_cast<size_t>(length));
      return true;
    }
    if (FAtEnd) {
      if (Following())
        return false; // a line without its end waits for the rest
      if (available == 0) {
        // An over-long last line, all of it dropped already, counts too.
        if (overLong) {
          ++FLine;
          Skip(TWhere::Line, FLine, "longer than any line of a log of CAN frames");
        }
        return false;
      }
      FBegin = FEnd;
      ++FLine;
      if (overLong || available > MaxLine) {
        Skip(TWhere::Line, FLine, "longer than any line of a log of CAN frames");
        return false;
      }
      line = std::string_view(begin, static_cast<size_t>(available));
      return true;
    }
    if (available > MaxLine) {
      // The start of an over-long line: dropped, and the rest of it with it.
      overLong = true;
      FBegin = FEnd = 0;
    } else if (FBegin > 0) {
      std::memmove(FBuffer.data(), begin, static_cast<size_t>(available));
      FBegin = 0;
      FEnd = available;
    }
    if (FBuffer.size() < Block + MaxLine)
      FBuffer.resize(Block + MaxLine);
    // A pipe gives what has come, so that a live log is read as it comes;
    // a file gives a whole block.
    auto *input = qobject_cast<TInputFile *>(&FIn);
    const qint64 got = !FIn.isSequential() ? FIn.read(FBuffer.data() + FEnd, Block)
                       : input             ? input->ReadSome(FBuffer.data() + FEnd, FBuffer.size() - FEnd)
                                           : FIn.readLine(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    if (got < 0) {
      if (!FIn.atEnd() && FIn.isOpen())
        Fail(FIn.errorString());
      FAtEnd = true;
    } else if (got == 0) {
      FAtEnd = FIn.atEnd() || !FIn.isSequential();
      if (!FAtEnd && !FIn.waitForReadyRead(-1))
        FAtEnd = true;
    } else {
      FEnd += got;
    }
  }
}

bool TTextLogReader::Next(TLogRecord &record) {
  std::string_view text;
  if (Following())
    FAtEnd = false; // the file may have grown
  while (NextLine(text)) {
    if (!text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    record.Frame = TFrame{};
    record.WallUs = 0;
    record.Interface.clear();
    const char *why = "not a frame";
    switch (Read(text, record, why)) {
    case TLine::Frame:
      // Channel 0 is none: the analysers count from 1.
      record.Frame.Channel = std::max<uint8_t>(record.Frame.Channel, 1);
      return true;
    case TLine::Skipped:
      Skip(TWhere::Line, FLine, why);
      break;
    case TLine::PassedOver:
      break;
    }
  }
  return false;
}

const char *TLogWriter::CannotHold(const TLogRecord &record) const {
  if (IsErrorFrame(record.Frame))
    return cannothold::ErrorFrame;
  if (IsFd(record.Frame))
    return cannothold::Fd;
  if (record.Frame.DLC > MaxDataLength)
    return cannothold::LongCode;
  return nullptr;
}

void TLogWriter::Count(uint64_t &total, TReasons &reasons, const char *why) {
  ++total;
  for (auto &[reason, count] : reasons)
    if (reason == why) {
      ++count;
      return;
    }
  reasons.emplace_back(why, 1);
}

QString NotWrittenText(const TLogWriter &writer) {
  QStringList parts;
  auto say = [&parts](uint64_t total, const auto &byReason, const char *what) {
    if (total == 0)
      return;
    QStringList reasons;
    for (const auto &[reason, count] : byReason)
      reasons << QString("%1: %2").arg(QString::fromLatin1(reason)).arg(count);
    parts << QString("%1 %2 (%3)").arg(total).arg(what).arg(reasons.join("; "));
  };
  say(writer.Refused(), writer.RefusedByReason(), "not written");
  say(writer.Reduced(), writer.ReducedByReason(), "written in part");
  return parts.join("; ");
}

bool WriteRecords(QIODevice &out, TLogWriter &writer, int64_t startWallUs, size_t count,
                  const std::function<bool(size_t, TLogRecord &)> &record, const std::function<bool(size_t)> &progress) {
  constexpr size_t ProgressEvery = 4096;
  QByteArray chunk = writer.Begin(startWallUs);
  auto flush = [&] {
    const bool ok = out.write(chunk) == chunk.size();
    chunk.clear();
    return ok;
  };
  TLogRecord r;
  for (size_t i = 0; i < count; ++i) {
    if (record(i, r))
      writer.Append(r, chunk);
    if ((i + 1) % ProgressEvery == 0 && (!flush() || (progress && !progress(i + 1))))
      return false;
  }
  chunk += writer.End();
  if (!flush())
    return false;
  const QByteArray header = writer.FinalHeader();
  return header.isEmpty() || (out.seek(0) && out.write(header) == header.size());
}
