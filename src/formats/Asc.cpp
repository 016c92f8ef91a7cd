// SPDX-License-Identifier: GPL-3.0-or-later
#include "Asc.h"
#include "LocalTime.h"
#include "TextFields.h"

#include "frame/Frame.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

using namespace textfields;

namespace {

bool Is(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Wed Sep 30 03:42:01.123 pm 2020", "Mi Sep 30 15:42:01 2020": the
// fields of a date in any order the analysers write them, English or German.
bool ReadDate(const std::string_view *f, int n, int64_t &wallUs) {
  civil::TLocalTime t;
  bool month = false, day = false, time = false, year = false;
  int half = 0; // 1 am, 2 pm
  for (int i = 0; i < n; ++i) {
    const std::string_view s = f[i];
    int64_t v = 0;
    if (Is(s, "am") || Is(s, "pm")) {
      half = Is(s, "am") ? 1 : 2;
    } else if (s.find(':') != std::string_view::npos && !time) {
      int64_t h = 0, m = 0, us = 0;
      const size_t a = s.find(':'), b = s.find(':', a + 1);
      if (b == std::string_view::npos || !ParseDecimal(s.substr(0, a), h, 2) ||
          !ParseDecimal(s.substr(a + 1, b - a - 1), m, 2) || !ParseFixed(s.substr(b + 1), 6, us))
        return false;
      t.Hour = static_cast<int>(h);
      t.Minute = static_cast<int>(m);
      t.Second = static_cast<int>(us / 1000000);
      t.Microsecond = static_cast<int>(us % 1000000);
      time = true;
    } else if (AllDigits(s) && s.size() == 4 && ParseDecimal(s, v, 4)) {
      t.Year = static_cast<int>(v);
      year = true;
    } else if (AllDigits(s) && s.size() <= 2 && month && !day && ParseDecimal(s, v, 2)) {
      t.Day = static_cast<int>(v);
      day = true;
    } else if (!month) {
      if (const int m = civil::MonthOfName(s.data(), static_cast<int>(s.size()))) {
        t.Month = m;
        month = true;
      }
    }
  }
  if (!(month && day && time && year))
    return false;
  if (half == 1 && t.Hour == 12)
    t.Hour = 0;
  else if (half == 2 && t.Hour < 12)
    t.Hour += 12;
  return civil::WallFromLocal(t, wallUs);
}

class TAscReader : public TTextLogReader {
public:
  explicit TAscReader(QIODevice &in) : TTextLogReader(in) {}

protected:
  void Restart() override {
    FHex = true;
    FRelative = false;
    FLastUs = 0;
    FTriggerDate = false;
  }

  TLine Read(std::string_view line, TLogRecord &record, const char *&why) override {
    std::string_view *f = FFields.data();
    const int n = SplitFields(line, f, static_cast<int>(FFields.size()));
    if (n == 0 || f[0].substr(0, 2) == "//")
      return TLine::PassedOver;
    int64_t stamp = 0;
    if (!ParseFixed(f[0], 6, stamp))
      return Header(f, n, why);
    if (FRelative)
      stamp = FLastUs += stamp;
    if (n < 3)
      return TLine::PassedOver;
    if (Is(f[1], "CANFD")) {
      if (n > 4 && Is(f[4], "ErrorFrame")) {
        record.Frame.Flags = frameflag::Error;
        return Finish(f[2], f[3], stamp, record, why);
      }
      if (n < 5 || !AllDigits(f[2]) || !(Is(f[3], "Rx") || Is(f[3], "Tx")))
        return TLine::PassedOver; // a transmit request, a bus's statistics
      why = "a CAN FD line that cannot be read";
      if (!FdFrame(f, n, record.Frame, why))
        return TLine::Skipped;
      return Timed(Finish(f[2], f[3], stamp, record, why), record.Frame);
    }
    if (!AllDigits(f[1]))
      return TLine::PassedOver; // an event: "Start of measurement", "SV: ...", a marker
    if (Is(f[2], "ErrorFrame")) {
      // The bus reported an error; the line says no more of it.
      record.Frame.Flags = frameflag::Error;
      return Finish(f[1], "Rx", stamp, record, why);
    }
    if (n < 5 || !(Is(f[3], "Rx") || Is(f[3], "Tx")))
      return TLine::PassedOver; // statistics, chip states, J1939 transport messages
    why = "a frame line that cannot be read";
    if (!Frame(f, n, record.Frame))
      return TLine::Skipped;
    return Timed(Finish(f[1], f[3], stamp, record, why), record.Frame);
  }

private:
  // A frame's time on the bus and its bits, where its line says them, for
  // the bus's bit rates.
  TLine Timed(TLine line, const TFrame &frame) {
    if (line == TLine::Frame && FDurationNs > 0)
      FTiming.Add(frame, FDurationNs, FBits);
    return line;
  }

  // The line's channel and direction, and the stamp.
  TLine Finish(std::string_view channelField, std::string_view direction, int64_t stamp, TLogRecord &record,
               const char *&why) const {
    int64_t channel = 1;
    if (!ParseDecimal(channelField, channel, 4) || !TakeChannel(record.Frame, channel)) {
      why = ChannelTooHigh;
      return TLine::Skipped;
    }
    record.Frame.Direction = Is(direction, "Tx") ? TDirection::Tx : TDirection::Rx;
    record.Frame.TimeUs = stamp;
    int64_t start = 0;
    record.WallUs = Start(start) ? start + stamp : stamp;
    return TLine::Frame;
  }

  // A length code in the file's base; in a decimal file, a hexadecimal
  // digit above 9 as some writers put it.
  bool ParseHexOrNumber(std::string_view s, uint32_t &value) const {
    return Number(s, value) || (s.size() == 1 && ParseHex(s, value));
  }

  bool Identifier(std::string_view id, TFrame &m) const {
    const bool extended = !id.empty() && (id.back() == 'x' || id.back() == 'X');
    if (extended)
      id.remove_suffix(1);
    uint32_t value = 0;
    if (!Number(id, value) || value > (extended ? ExtendedIdMask : StandardIdMask))
      return false;
    SetExtended(m, extended);
    m.ID = value;
    return true;
  }

  // "CANFD 1 Rx 123 [name] 1 0 9 12 <12 bytes> <duration> <length> 3000 ...",
  // from the channel on. The flags' bits say whether the line carries an FD
  // frame (EDL, bit 12) or a classic one, and a classic remote request (bit
  // 4); a line without them is an FD frame.
  bool FdFrame(const std::string_view *f, int n, TFrame &m, const char *&why) {
    FDurationNs = FBits = 0;
    if (!Identifier(f[4], m))
      return false;
    int i = 5;
    if (n > i && !(f[i] == "0" || f[i] == "1"))
      ++i; // the message's name
    uint32_t dlc = 0;
    int64_t length = 0;
    if (n < i + 4 || !(f[i] == "0" || f[i] == "1") || !(f[i + 1] == "0" || f[i + 1] == "1") ||
        !ParseHex(f[i + 2], dlc) || dlc > 15 || !ParseDecimal(f[i + 3], length, 2) || length > MaxFdDataLength)
      return false;
    const bool brs = f[i] == "1", esi = f[i + 1] == "1";
    const int data = i + 4;
    if (n < data + length)
      return false;
    // The frame's time on the bus in nanoseconds and its bits follow the bytes.
    const int timing = data + static_cast<int>(length);
    int64_t duration = 0, bits = 0;
    if (n > timing + 1 && ParseDecimal(f[timing], duration, 12) && ParseDecimal(f[timing + 1], bits, 5)) {
      FDurationNs = duration;
      FBits = static_cast<int>(bits);
    }
    uint32_t flags = 0x1000;
    const int flagsAt = data + static_cast<int>(length) + 2;
    if (n > flagsAt && !ParseHex(f[flagsAt], flags))
      return false;
    // A remote request by its flag, or as some writers give it: a length
    // code without a byte (CAN FD has no remote frames: a classic one).
    const bool remote = (flags & 0x10) != 0 || (length == 0 && dlc != 0);
    const bool fd = (flags & 0x1000) != 0 && !remote;
    if (fd ? FdLength(static_cast<int>(dlc)) != length : (!remote && length != std::min<int>(dlc, MaxDataLength))) {
      why = "a CAN FD line whose length code and length differ";
      return false;
    }
    m.DLC = static_cast<uint8_t>(dlc);
    if (fd)
      m.Flags |= frameflag::Fd | (brs ? frameflag::BitRateSwitch : 0) | (esi ? frameflag::ErrorStateIndicator : 0);
    SetRemote(m, remote);
    for (int k = 0; k < length; ++k) {
      uint32_t byte = 0;
      if (!Number(f[data + k], byte) || byte > 0xFF)
        return false;
      m.Data[k] = static_cast<uint8_t>(byte);
    }
    return true;
  }

  bool Number(std::string_view s, uint32_t &value) const {
    if (FHex)
      return ParseHex(s, value);
    int64_t v = 0;
    if (!ParseDecimal(s, v, 10) || v > 0xFFFFFFFFLL)
      return false;
    value = static_cast<uint32_t>(v);
    return true;
  }

  // "123x Rx d 2 11 22", "123 Tx r", "123 Rx r 8", from the identifier on.
  // A data frame's length code above 8 is kept as sent; it carries 8 bytes.
  bool Frame(const std::string_view *f, int n, TFrame &m) {
    FDurationNs = FBits = 0;
    uint32_t dlc = 0;
    if (!Identifier(f[2], m))
      return false;
    const std::string_view kind = f[4];
    if (Is(kind, "r")) {
      // The length follows from version 8.5 on; before, none is given.
      if (n > 5 && !Number(f[5], dlc))
        dlc = 0;
      SetRemote(m, true);
      m.DLC = static_cast<uint8_t>(std::min<uint32_t>(dlc, 15));
      return true;
    }
    if (!Is(kind, "d") || n < 6 || !ParseHexOrNumber(f[5], dlc) || dlc > 15)
      return false;
    m.DLC = static_cast<uint8_t>(dlc);
    if (n < 6 + FrameLength(m))
      return false;
    for (int i = 0; i < FrameLength(m); ++i) {
      uint32_t byte = 0;
      if (!Number(f[6 + i], byte) || byte > 0xFF)
        return false;
      m.Data[i] = static_cast<uint8_t>(byte);
    }
    // "Length = 240000 BitCount = 122": the frame's time on the bus in
    // nanoseconds and its bits.
    for (int i = 6 + FrameLength(m); i + 2 < n; ++i) {
      int64_t value = 0;
      if (f[i + 1] != "=" || !ParseDecimal(f[i + 2], value, 12))
        continue;
      if (Is(f[i], "Length"))
        FDurationNs = value;
      else if (Is(f[i], "BitCount"))
        FBits = static_cast<int>(std::min<int64_t>(value, 1000));
    }
    return true;
  }

  // The header's lines and the trigger blocks' bounds.
  TLine Header(const std::string_view *f, int n, const char *&why) {
    if (Is(f[0], "date")) {
      int64_t wall = 0;
      if (n < 2 || !ReadDate(f + 1, n - 1, wall)) {
        why = "a date that cannot be read";
        return TLine::Skipped;
      }
      if (!FTriggerDate)
        SetStart(wall);
      return TLine::PassedOver;
    }
    if (Is(f[0], "base")) {
      if (n >= 2 && (Is(f[1], "hex") || Is(f[1], "dec")))
        FHex = Is(f[1], "hex");
      for (int i = 2; i + 1 < n; ++i)
        if (Is(f[i], "timestamps"))
          FRelative = Is(f[i + 1], "relative");
      return TLine::PassedOver;
    }
    if (n >= 2 && Is(f[0], "Begin") && Is(f[1], "Triggerblock")) {
      // Stamps count from the first block's start where it is given: some
      // writers date the header when the file was made.
      int64_t wall = 0;
      if (!FTriggerDate && n > 2 && ReadDate(f + 2, n - 2, wall)) {
        SetStart(wall);
        FTriggerDate = true;
      }
      FLastUs = 0;
      return TLine::PassedOver;
    }
    if ((n >= 2 && Is(f[0], "End") && Is(f[1], "Triggerblock")) || Is(f[n - 1], "logged") ||
        (n >= 2 && Is(f[0], "no") && Is(f[1], "internal")))
      return TLine::PassedOver;
    why = "not a line of an ASC log";
    return TLine::Skipped;
  }

  // A line's fields, kept between lines: made anew for each, they would
  // cost more than reading it. An FD line: stamp, CANFD, channel,
  // direction, identifier, name, BRS, ESI, DLC, length, 64 bytes and eight
  // trailing fields.
  std::array<std::string_view, 96> FFields;
  bool FHex = true;
  bool FRelative = false;
  int64_t FLastUs = 0;
  bool FTriggerDate = false;
  // The timing of the line read last, if it gave one.
  int64_t FDurationNs = 0;
  int FBits = 0;
};

// Hours of a 12-hour clock, as the analysers write a date.
void AppendDate(QByteArray &out, int64_t wallUs) {
  const civil::TLocalTime t = civil::LocalFromWall(wallUs);
  const int hour12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
  out += civil::WeekDayName(t.WeekDay);
  out += ' ';
  out += civil::MonthName(t.Month);
  out += ' ';
  out += QByteArray::number(t.Day);
  out += ' ';
  out += QByteArray::number(hour12).rightJustified(2, '0') + ':' + QByteArray::number(t.Minute).rightJustified(2, '0') +
         ':' + QByteArray::number(t.Second).rightJustified(2, '0') + '.' +
         QByteArray::number(t.Microsecond / 1000).rightJustified(3, '0');
  out += t.Hour < 12 ? " am " : " pm ";
  out += QByteArray::number(t.Year);
}

// The identifier without leading zeros, an "x" after an extended one.
char *PutId(char *p, const TFrame &m) {
  const uint32_t id = MaskedId(m);
  int digits = 1;
  while (digits < 8 && (id >> (4 * digits)) != 0)
    ++digits;
  p = PutHex(p, id, digits);
  if (IsExtended(m))
    *p++ = 'x';
  return p;
}

class TAscWriter : public TLogWriter {
public:
  QByteArray Begin(int64_t startWallUs) override {
    // The date holds milliseconds: the stamps count from it, so that each
    // frame keeps its time to the microsecond.
    FStartUs = startWallUs - ((startWallUs % 1000) + 1000) % 1000;
    QByteArray date;
    AppendDate(date, FStartUs);
    return "date " + date + "\nbase hex  timestamps absolute\ninternal events logged\n// version 9.0.0\n" +
           "Begin Triggerblock " + date + "\n   0.000000 Start of measurement\n";
  }
  // "   0.001234 1  123             Rx   d 2 11 22": the stamp right-aligned
  // in 11 places, the identifier without leading zeros in 16; a classic
  // frame's length code as sent. An FD frame:
  // "   0.001234 CANFD   1 Rx        123                                  1 0 9 12 <12 bytes>        0    0     3000        0        0        0        0        0",
  // its flags saying FD (bit 12), BRS (13) and ESI (14). An error frame:
  // "   0.001234 1  ErrorFrame".
  void PutFrame(const TLogRecord &r, QByteArray &out) override {
    const TFrame &m = r.Frame;
    char *p = Room(out, 256 + 3 * MaxFdDataLength);
    char stamp[32];
    const char *stampEnd = PutSeconds(stamp, std::max<int64_t>(r.WallUs - FStartUs, 0), 1);
    for (auto n = stampEnd - stamp; n < 11; ++n)
      *p++ = ' ';
    p = Put(p, std::string_view(stamp, static_cast<size_t>(stampEnd - stamp)));
    *p++ = ' ';
    const uint64_t channel = std::max<uint8_t>(r.Frame.Channel, 1);
    if (IsErrorFrame(m)) {
      p = PutDecimal(p, channel);
      p = Put(p, "  ErrorFrame\n");
      Done(out, p);
      return;
    }
    if (IsFd(m)) {
      p = Put(p, "CANFD ");
      char *at = p;
      p = PutDecimal(p, channel);
      p = PadLeft(at, p, 3);
      *p++ = ' ';
      p = Put(p, m.Direction == TDirection::Tx ? "Tx   " : "Rx   ");
      at = p;
      p = PutId(p, m);
      p = PadLeft(at, p, 8);
      p = Put(p, "                                   "); // no message name
      *p++ = (m.Flags & frameflag::BitRateSwitch) ? '1' : '0';
      *p++ = ' ';
      *p++ = (m.Flags & frameflag::ErrorStateIndicator) ? '1' : '0';
      *p++ = ' ';
      p = PutHex(p, m.DLC, 1);
      *p++ = ' ';
      at = p;
      p = PutDecimal(p, static_cast<uint64_t>(FrameLength(m)));
      p = PadLeft(at, p, 2);
      for (int i = 0; i < PayloadLength(m); ++i) {
        *p++ = ' ';
        p = PutHexByte(p, m.Data[i]);
      }
      const uint32_t flags = 0x1000u | ((m.Flags & frameflag::BitRateSwitch) ? 0x2000u : 0u) |
                             ((m.Flags & frameflag::ErrorStateIndicator) ? 0x4000u : 0u);
      p = Put(p, "        0    0 ");
      at = p;
      p = PutHex(p, flags, 4);
      p = PadLeft(at, p, 8);
      p = Put(p, "        0        0        0        0        0\n");
      Done(out, p);
      return;
    }
    p = PutDecimal(p, channel);
    *p++ = ' ';
    *p++ = ' ';
    const char *idStart = p;
    p = PutId(p, m);
    *p++ = ' ';
    p = PadTo(p, idStart, 16);
    p = Put(p, r.Frame.Direction == TDirection::Tx ? "Tx   " : "Rx   ");
    *p++ = IsRemote(m) ? 'r' : 'd';
    *p++ = ' ';
    p = PutHex(p, m.DLC, 1);
    for (int i = 0; i < PayloadLength(m); ++i) {
      *p++ = ' ';
      p = PutHexByte(p, m.Data[i]);
    }
    *p++ = '\n';
    Done(out, p);
  }
  const char *CannotHold(const TLogRecord &) const override { return nullptr; }
  const char *Loses(const TLogRecord &r) const override {
    return IsErrorFrame(r.Frame) && (r.Frame.ID != 0 || r.Frame.DLC != 0)
               ? "an error frame's class and data, which ASC's error frame line does not hold"
               : nullptr;
  }
  QByteArray End() override { return "End TriggerBlock\n"; }

private:
  int64_t FStartUs = 0;
};

} // namespace

std::unique_ptr<TLogReader> MakeAscReader(QIODevice &in) { return std::make_unique<TAscReader>(in); }
std::unique_ptr<TLogWriter> MakeAscWriter() { return std::make_unique<TAscWriter>(); }

bool LooksLikeAsc(std::string_view head) {
  // The first line that is not blank or a comment starts the header.
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view f[2];
    const int n = SplitFields(head.substr(0, end), f, 2);
    if (n > 0 && f[0].substr(0, 2) != "//")
      return Is(f[0], "date") || Is(f[0], "base") || (n == 2 && Is(f[0], "Begin") && Is(f[1], "Triggerblock"));
    if (end == std::string_view::npos)
      break;
    head.remove_prefix(end + 1);
  }
  return false;
}
