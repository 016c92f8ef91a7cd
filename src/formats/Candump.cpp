// SPDX-License-Identifier: GPL-3.0-or-later
#include "Candump.h"

#include <algorithm>
#include "LocalTime.h"
#include "TextFields.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"

#include <QIODevice>

using namespace textfields;

namespace {
constexpr uint32_t CandumpErrorFlag = 0x20000000;
} // namespace

namespace {
// The line without its end, at p; room for LineRoom plus the name.
constexpr qsizetype LineRoom = 56 + 2 * MaxFdDataLength;
char *PutLine(char *p, const TFrame &msg, int64_t wallUs, std::string_view interfaceName, char direction) {
  *p++ = '(';
  p = PutSeconds(p, wallUs, 10);
  *p++ = ')';
  *p++ = ' ';
  p = Put(p, interfaceName);
  *p++ = ' ';
  if (IsErrorFrame(msg)) {
    // Another format's error frame holds the bytes of the frame it hit,
    // which are no error's details.
    const bool report = msg.Flags & frameflag::ErrorClass;
    p = PutHex(p, CandumpErrorFlag | SocketCanErrorClass(msg), 8);
    *p++ = '#';
    for (int i = 0; i < (report ? std::min(FrameLength(msg), MaxDataLength) : MaxDataLength); ++i)
      p = PutHexByte(p, report ? msg.Data[i] : 0);
  } else if (IsFd(msg)) {
    p = PutHex(p, MaskedId(msg), IsExtended(msg) ? 8 : 3);
    *p++ = '#';
    *p++ = '#';
    p = PutHex(p, ((msg.Flags & frameflag::BitRateSwitch) ? 1u : 0u) | ((msg.Flags & frameflag::ErrorStateIndicator) ? 2u : 0u), 1);
    for (int i = 0; i < FrameLength(msg); ++i)
      p = PutHexByte(p, msg.Data[i]);
  } else {
    p = PutHex(p, MaskedId(msg), IsExtended(msg) ? 8 : 3);
    *p++ = '#';
    if (IsRemote(msg)) {
      *p++ = 'R';
      if (FrameLength(msg) > 0)
        p = PutHex(p, static_cast<uint32_t>(FrameLength(msg)), 1);
    } else {
      for (int i = 0; i < PayloadLength(msg); ++i)
        p = PutHexByte(p, msg.Data[i]);
    }
    // The code of an eight-byte frame sent with a larger one.
    if (msg.DLC > MaxDataLength) {
      *p++ = '_';
      p = PutHex(p, std::min<uint32_t>(msg.DLC, 15), 1);
    }
  }
  if (direction) {
    *p++ = ' ';
    *p++ = direction;
  }
  return p;
}
} // namespace

QByteArray CandumpLine(const TFrame &msg, int64_t wallUs, std::string_view interfaceName, char direction) {
  QByteArray out;
  Done(out, PutLine(Room(out, LineRoom + static_cast<qsizetype>(interfaceName.size())), msg, wallUs, interfaceName,
                    direction));
  return out;
}

namespace {

bool Printable(std::string_view s) {
  for (char c : s)
    if (c < 0x21 || c > 0x7E)
      return false;
  return !s.empty();
}

// The identifier's digits decide its kind: up to 3 standard, 4 to 8
// extended. Error frames carry their flag in an 8-digit identifier.
bool ReadId(std::string_view digits, TCandumpRecord &r) {
  uint32_t value = 0;
  if (!ParseHex(digits, value))
    return false;
  const bool extended = digits.size() > 3;
  if (extended && (value & CandumpErrorFlag)) {
    r.Kind = TCandumpKind::Error;
    r.Frame.Flags = frameflag::Error | frameflag::ErrorClass;
    r.Frame.ID = value & ExtendedIdMask;
    return true;
  }
  if (value > (extended ? ExtendedIdMask : StandardIdMask))
    return false;
  SetExtended(r.Frame, extended);
  r.Frame.ID = value;
  return true;
}

// "(seconds.fraction)" or "(YYYY-MM-DD HH:MM:SS.ffffff)"; the rest of the
// line after it.
bool ReadStamp(std::string_view &line, TCandumpRecord &r) {
  const size_t close = line.find(')');
  if (close == std::string_view::npos)
    return false;
  const std::string_view stamp = line.substr(1, close - 1);
  line.remove_prefix(close + 1);
  if (stamp.size() >= 19 && stamp[4] == '-' && stamp[7] == '-' && stamp[10] == ' ') {
    civil::TLocalTime t;
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    if (stamp[13] != ':' || stamp[16] != ':' || !ParseDecimal(stamp.substr(0, 4), y, 4) ||
        !ParseDecimal(stamp.substr(5, 2), mo, 2) || !ParseDecimal(stamp.substr(8, 2), d, 2) ||
        !ParseDecimal(stamp.substr(11, 2), h, 2) || !ParseDecimal(stamp.substr(14, 2), mi, 2) ||
        !ParseFixed(stamp.substr(17), 6, us))
      return false;
    s = us / 1000000;
    t = {static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
         static_cast<int>(mi), static_cast<int>(s), static_cast<int>(us % 1000000)};
    r.Stamp = TCandumpStamp::LocalDate;
    // A date before the epoch is none a logger wrote.
    return us >= 0 && civil::WallFromLocal(t, r.WallUs) && r.WallUs >= 0;
  }
  const size_t dot = stamp.find('.');
  int64_t seconds = 0, micro = 0;
  if (dot == std::string_view::npos || !ParseDecimal(stamp.substr(0, dot), seconds, 12) ||
      dot + 1 == stamp.size() || stamp.size() - dot - 1 > 9 || !ParseFixed(stamp.substr(dot), 6, micro))
    return false;
  r.Stamp = TCandumpStamp::Seconds;
  r.WallUs = seconds * 1000000 + micro;
  return true;
}

// Data bytes as hexadecimal pairs, a "." allowed between them; false past
// max bytes or on anything else.
bool ReadBytes(std::string_view payload, uint8_t *data, int max, int &count) {
  count = 0;
  while (!payload.empty()) {
    if (payload[0] == '.') {
      payload.remove_prefix(1);
      continue;
    }
    if (payload.size() < 2 || count == max || !ParseHexByte(payload.data(), data[count]))
      return false;
    ++count;
    payload.remove_prefix(2);
  }
  return true;
}

// "id#data", "id#R", "id#R8", "id##1data" (FD, the flags nibble first: 1 the
// bit-rate switch, 2 the error-state indicator), "20000080#data" (an error
// frame: its class in the identifier).
bool ReadLogFrame(std::string_view frame, TCandumpRecord &r) {
  const size_t hash = frame.find('#');
  if (hash == std::string_view::npos || !ReadId(frame.substr(0, hash), r))
    return false;
  std::string_view payload = frame.substr(hash + 1);
  TFrame &m = r.Frame;
  int count = 0;
  if (r.Kind == TCandumpKind::Error) {
    if (!ReadBytes(payload, m.Data, MaxDataLength, count))
      return false;
    m.DLC = static_cast<uint8_t>(count);
    return true;
  }
  if (!payload.empty() && payload[0] == '#') {
    uint32_t flags = 0;
    if (payload.size() < 2 || !ParseHex(payload.substr(1, 1), flags) ||
        !ReadBytes(payload.substr(2), m.Data, MaxFdDataLength, count) || FdLength(FdDlc(count)) != count)
      return false;
    m.Flags = static_cast<uint8_t>(m.Flags | frameflag::Fd | ((flags & 1) ? frameflag::BitRateSwitch : 0) |
                                   ((flags & 2) ? frameflag::ErrorStateIndicator : 0));
    m.DLC = static_cast<uint8_t>(FdDlc(count));
    r.Kind = TCandumpKind::FdFrame;
    return true;
  }
  // A raw length of 9 to F for an 8-byte frame ("#R8_9", "#1122334455667788_9").
  uint32_t raw = 0;
  if (const size_t at = payload.find('_'); at != std::string_view::npos) {
    if (!ParseHex(payload.substr(at + 1), raw) || payload.size() - at != 2)
      return false;
    payload = payload.substr(0, at);
  }
  if (!payload.empty() && (payload[0] == 'R' || payload[0] == 'r')) {
    payload.remove_prefix(1);
    uint32_t length = 0;
    if (payload.size() > 1 || (!payload.empty() && !ParseHex(payload, length)))
      return false;
    SetRemote(m, true);
    m.DLC = static_cast<uint8_t>(std::min<uint32_t>(length, MaxDataLength));
  } else {
    if (!ReadBytes(payload, m.Data, MaxDataLength, count))
      return false;
    m.DLC = static_cast<uint8_t>(count);
  }
  // The code a classic frame of eight bytes was sent with, kept.
  if (m.DLC == MaxDataLength && raw > MaxDataLength)
    m.DLC = static_cast<uint8_t>(raw);
  r.Kind = TCandumpKind::Frame;
  return true;
}

// "123   [2]  11 22", "123   [2]  remote request", after the interface and
// an optional "TX - -".
bool ReadScreenFrame(const std::string_view *f, int n, TCandumpRecord &r) {
  if (n < 2 || !ReadId(f[0], r))
    return false;
  const std::string_view len = f[1];
  int64_t length = 0;
  if (len.size() < 3 || len.front() != '[' || len.back() != ']' ||
      !ParseDecimal(len.substr(1, len.size() - 2), length, 2))
    return false;
  if (r.Kind == TCandumpKind::Error)
    return true;
  TFrame &m = r.Frame;
  if (length > MaxDataLength) {
    // An FD frame (the screen form gives neither of its flags).
    if (length > MaxFdDataLength || FdLength(FdDlc(static_cast<int>(length))) != length)
      return false;
    m.Flags |= frameflag::Fd;
  }
  m.DLC = static_cast<uint8_t>(IsFd(m) ? FdDlc(static_cast<int>(length)) : length);
  int i = 2;
  if (n >= 4 && f[2] == "remote" && f[3] == "request") {
    if (IsFd(m))
      return false; // CAN FD has no remote frames
    SetRemote(m, true);
    i = 4;
  } else {
    for (int b = 0; b < length; ++b, ++i)
      if (i >= n || f[i].size() != 2 || !ParseHexByte(f[i].data(), m.Data[b]))
        return false;
  }
  // What -a adds (the bytes as text, quoted) may follow; nothing else.
  if (i < n && f[i].front() != '\'')
    return false;
  r.Kind = IsFd(m) ? TCandumpKind::FdFrame : TCandumpKind::Frame;
  return true;
}

} // namespace

TCandumpRecord ParseCandumpLine(std::string_view line) {
  TCandumpRecord r;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.remove_suffix(1);
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return r;
  const bool indented = first > 0;
  line.remove_prefix(first);
  if (line[0] == '(' && !ReadStamp(line, r)) {
    r = TCandumpRecord{};
    return r;
  }
  // candump -L, the common case, read without splitting the line: "(stamp)
  // iface frame", optionally " T" or " R".
  if (!indented && r.Stamp == TCandumpStamp::Seconds && line.size() > 1 && line[0] == ' ' && line[1] != ' ') {
    const size_t nameEnd = line.find(' ', 1);
    const std::string_view name = line.substr(1, nameEnd - 1);
    std::string_view frame = nameEnd == std::string_view::npos ? std::string_view() : line.substr(nameEnd + 1);
    const size_t frameEnd = frame.find(' ');
    const std::string_view direction = frameEnd == std::string_view::npos ? std::string_view() : frame.substr(frameEnd + 1);
    frame = frame.substr(0, frameEnd);
    if (frame.find('#') != std::string_view::npos) {
      r.Interface = name;
      r.Transmitted = direction == "T";
      const bool ok = Printable(name) && (frameEnd == std::string_view::npos || direction == "T" || direction == "R") &&
                      ReadLogFrame(frame, r);
      if (!ok)
        r = TCandumpRecord{};
      return r; // the one object every path returns: made in place
    }
  }
  // Up to the interface, a direction, two flags, the identifier, the length,
  // eight bytes and the text -a adds.
  constexpr int MaxFields = 16;
  std::string_view f[MaxFields];
  const int n = SplitFields(line, f, MaxFields);
  if (n < 2 || !Printable(f[0]))
    return r;
  r.Interface = f[0];
  bool ok = false;
  if (f[1].find('#') != std::string_view::npos && !indented && r.Stamp == TCandumpStamp::Seconds) {
    // The log form with more blanks than candump writes.
    ok = (n == 2 || (n == 3 && (f[2] == "T" || f[2] == "R"))) && ReadLogFrame(f[1], r);
    r.Transmitted = n == 3 && f[2] == "T";
  } else {
    r.ScreenForm = true;
    int at = 1;
    if (n > 4 && (f[1] == "TX" || f[1] == "RX")) {
      r.Transmitted = f[1] == "TX";
      at = 4;
    }
    ok = ReadScreenFrame(f + at, n - at, r);
  }
  if (!ok)
    r = TCandumpRecord{};
  return r;
}

namespace {

// How the stamps of candump's screen form count: -ta's are wall-clock
// seconds, -tz's count from the first frame, -td's from the frame before
// (told apart by stamps that go back).
enum class TScreenTime { Wall, FromStart, FromPrevious };

TScreenTime ScreenTimeOf(std::string_view head) {
  int64_t last = -1;
  bool sawStamp = false;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    const TCandumpRecord r = ParseCandumpLine(head.substr(0, end));
    if (r.ScreenForm && r.Stamp == TCandumpStamp::Seconds) {
      // Ten years after the epoch: no -tz or -td log is that long.
      if (r.WallUs > 315360000LL * 1000000)
        return TScreenTime::Wall;
      if (sawStamp && r.WallUs < last)
        return TScreenTime::FromPrevious;
      last = r.WallUs;
      sawStamp = true;
    }
    if (end == std::string_view::npos)
      break;
    head.remove_prefix(end + 1);
  }
  return TScreenTime::FromStart;
}

class TCandumpReader : public TTextLogReader {
public:
  explicit TCandumpReader(QIODevice &in) : TTextLogReader(in) {
    const QByteArray head = LookAt(in, in.isSequential() ? 4096 : 1 << 16);
    FScreenTime = ScreenTimeOf(std::string_view(head.constData(), static_cast<size_t>(head.size())));
  }

protected:
  void Restart() override { FSumUs = 0; }

  TLine Read(std::string_view line, TLogRecord &record, const char *&why) override {
    const TCandumpRecord r = ParseCandumpLine(line);
    switch (r.Kind) {
    case TCandumpKind::Error:
    case TCandumpKind::Frame:
    case TCandumpKind::FdFrame: {
      const int channel = ChannelOfInterface(r.Interface);
      if (channel > MaxChannel) {
        why = ChannelTooHigh;
        return TLine::Skipped;
      }
      record.Frame = r.Frame;
      record.WallUs = r.WallUs;
      if (r.ScreenForm && r.Stamp == TCandumpStamp::Seconds && FScreenTime == TScreenTime::FromPrevious)
        record.WallUs = FSumUs += r.WallUs;
      record.Interface.assign(r.Interface.data(), r.Interface.size());
      record.Frame.Channel = static_cast<uint8_t>(channel);
      record.Frame.Direction = r.Transmitted ? TDirection::Tx : TDirection::Rx;
      SetTraceTime(record);
      return TLine::Frame;
    }
    default:
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
      if (line.empty())
        return TLine::PassedOver;
      why = line.front() == '#' ? "a comment" : "not a candump frame line";
      return TLine::Skipped;
    }
  }

private:
  TScreenTime FScreenTime = TScreenTime::Wall;
  int64_t FSumUs = 0;
};

class TCandumpWriter : public TLogWriter {
protected:
  // candump's lines hold FD and error frames alike.
  const char *CannotHold(const TLogRecord &) const override { return nullptr; }
  const char *Loses(const TLogRecord &r) const override {
    return IsErrorFrame(r.Frame) && !HasErrorClass(r.Frame)
               ? "an error frame without SocketCAN's class, which candump's lines give as a bus error (80)"
               : nullptr;
  }

public:
  QByteArray Begin(int64_t) override { return {}; }
  void PutFrame(const TLogRecord &record, QByteArray &out) override {
    // Another tool's name for the interface, where it is one a line can
    // hold and it reads back as the frame's bus.
    const std::string &given = record.Interface;
    const bool usable = !given.empty() && given.size() <= 15 &&
                        std::none_of(given.begin(), given.end(), [](char c) { return c <= ' ' || c == '#' || c == '(' || c == ')'; }) &&
                        ChannelOfInterface(given) == record.Frame.Channel;
    const std::string_view name = usable ? std::string_view(given) : std::string_view(FChannelName(record.Frame.Channel));
    char *p = Room(out, LineRoom + static_cast<qsizetype>(name.size()));
    p = PutLine(p, record.Frame, record.WallUs, name, record.Frame.Direction == TDirection::Tx ? 'T' : 'R');
    *p++ = '\n';
    Done(out, p);
  }

private:
  // The interface name of a numbered channel, made once per channel.
  const std::string &FChannelName(int channel) {
    if (channel != FNamedChannel) {
      FName = InterfaceOfChannel(channel);
      FNamedChannel = channel;
    }
    return FName;
  }
  int FNamedChannel = 0;
  std::string FName;
};

} // namespace

std::unique_ptr<TLogReader> MakeCandumpReader(QIODevice &in) { return std::make_unique<TCandumpReader>(in); }
std::unique_ptr<TLogWriter> MakeCandumpWriter() { return std::make_unique<TCandumpWriter>(); }

bool LooksLikeCandump(std::string_view head) {
  // One of the first lines that are not blank or comments.
  for (int tried = 0; !head.empty() && tried < 5;) {
    const size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    if (!line.empty() && line.front() != '#' && line.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (ParseCandumpLine(line).Kind != TCandumpKind::NotFrame)
        return true;
      ++tried;
    }
    if (end == std::string_view::npos)
      break;
    head.remove_prefix(end + 1);
  }
  return false;
}
