// SPDX-License-Identifier: GPL-3.0-or-later
#include "Csv.h"
#include "TextFields.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cctype>

using namespace textfields;

// Seconds since the log's start, and since the Unix epoch; the length code
// (a classic one above 8, an FD one, as sent) with the bytes it stands for;
// the channel, and the frame's flags ("FD", "FD BRS", "FD ESI",
// "FD BRS ESI", "ERR" for an error frame, "ERR CLASS" for one whose ID is
// SocketCAN's error classes; empty for a classic frame). Files
// of before lack the wall time, the channel and the flags, and are read as
// they were.
const char *const CsvHeader = "Time,Wall time,Direction,ID,Format,Remote,DLC,Data,Channel,Flags";

namespace {

// Room for the longest line: three characters per FD byte (two digits and a space) plus the fixed
// columns.
constexpr qsizetype LineRoom = 128 + 3 * MaxFdDataLength;

char *PutMolvarLine(char *p, const TFrame &msg, int64_t wallUs) {
  p = PutSeconds(p, msg.TimeUs, 1);
  *p++ = ',';
  p = PutSeconds(p, wallUs, 1);
  p = Put(p, msg.Direction == TDirection::Rx ? ",Rx," : ",Tx,");
  p = PutHex(p, MaskedId(msg), IsExtended(msg) ? 8 : 3);
  p = Put(p, IsExtended(msg) ? ",ext," : ",std,");
  p = Put(p, IsRemote(msg) ? "1," : "0,");
  // The raw length code, not the byte count, so an FD code of 9 to 15 survives; the Molvar reader
  // reads this column back as the code.
  p = PutDecimal(p, msg.DLC);
  *p++ = ',';
  for (int i = 0; i < PayloadLength(msg); ++i) {
    if (i > 0)
      *p++ = ' ';
    p = PutHexByte(p, msg.Data[i]);
  }
  *p++ = ',';
  // Channel 0 is written as 1, so each row names a bus.
  p = PutDecimal(p, std::max<uint8_t>(msg.Channel, 1));
  *p++ = ',';
  if (IsErrorFrame(msg)) {
    p = Put(p, (msg.Flags & frameflag::ErrorClass) ? "ERR CLASS" : "ERR");
  } else if (IsFd(msg)) {
    p = Put(p, "FD");
    if (msg.Flags & frameflag::BitRateSwitch)
      p = Put(p, " BRS");
    if (msg.Flags & frameflag::ErrorStateIndicator)
      p = Put(p, " ESI");
  }
  return p;
}

} // namespace

QByteArray CsvLine(const TFrame &frame, int64_t wallUs) {
  QByteArray out;
  Done(out, PutMolvarLine(Room(out, LineRoom), frame, wallUs));
  return out;
}

namespace {

const char *const SavvyHeader = "Time Stamp,ID,Extended,Dir,Bus,LEN,D1,D2,D3,D4,D5,D6,D7,D8";
const char *const PythonCanHeader = "timestamp,arbitration_id,extended,remote,error,dlc,data";

// Strips blanks, tabs and double quotes at both ends, and a trailing carriage return, so quoted
// fields and CRLF lines read as bare values.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Case-insensitive equality over bytes, compared through unsigned char so that tolower gets a
// valid value.
bool Named(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The comma-separated fields of a line, at most max; the count.
int SplitCommas(std::string_view line, std::string_view *fields, int max) {
  // Once max fields are taken, the rest of the line is ignored.
  int n = 0;
  while (n < max) {
    const size_t comma = line.find(',');
    fields[n++] = Trimmed(line.substr(0, comma));
    if (comma == std::string_view::npos)
      break;
    line.remove_prefix(comma + 1);
  }
  return n;
}

// "1", "true", "ext" or "yes" in any case; anything else, empty included, is false.
bool Yes(std::string_view s) { return s == "1" || Named(s, "true") || Named(s, "ext") || Named(s, "yes"); }

// Accepts both the standard alphabet and the URL-safe one ('-' and '_').
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+' || c == '-')
    return 62;
  if (c == '/' || c == '_')
    return 63;
  return -1;
}

// Base64 of at most 64 bytes; false on anything else.
bool Base64(std::string_view s, uint8_t *out, int &count) {
  // After the padding is stripped, each 6-bit digit is shifted in, and a byte comes out whenever 8
  // bits are held. For example, "ESI=" gives 0x11 and then 0x22, and the 2 bits left over are
  // dropped. Bits shifted out of the 32-bit value do not matter, because each byte takes only the
  // 8 bits above the held remainder.
  while (!s.empty() && s.back() == '=')
    s.remove_suffix(1);
  uint32_t bits = 0;
  int held = 0;
  count = 0;
  for (char c : s) {
    const int d = Base64Digit(c);
    if (d < 0)
      return false;
    bits = (bits << 6) | static_cast<uint32_t>(d);
    held += 6;
    if (held >= 8) {
      held -= 8;
      // More than 64 bytes fails.
      if (count == MaxFdDataLength)
        return false;
      out[count++] = static_cast<uint8_t>(bits >> held);
    }
  }
  return true;
}

// Each 3 bytes become 4 digits; a short last group is padded with '=', so 11 22 becomes "ESI=".
char *PutBase64(char *p, const uint8_t *data, int count) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < count; i += 3) {
    const int n = std::min(3, count - i);
    const uint32_t bits = (uint32_t{data[i]} << 16) | (n > 1 ? uint32_t{data[i + 1]} << 8 : 0) | (n > 2 ? data[i + 2] : 0);
    *p++ = Digits[bits >> 18];
    *p++ = Digits[(bits >> 12) & 63];
    *p++ = n > 1 ? Digits[(bits >> 6) & 63] : '=';
    *p++ = n > 2 ? Digits[bits & 63] : '=';
  }
  return p;
}

// What each column of a file holds.
enum class TColumn { Other, Time, Wall, Id, Extended, Remote, Error, Direction, Bus, Channel, Flags, Length, Data, Byte };

// Columns[i] tells what the header's i-th column holds; Count is how many columns were read, at
// most 32.
struct TLayout {
  TCsvDialect Dialect = TCsvDialect::Molvar;
  std::array<TColumn, 32> Columns{};
  int Count = 0;
};

TColumn ColumnOf(std::string_view name) {
  static const struct {
    const char *Name;
    TColumn Column;
  } Names[] = {{"Time", TColumn::Time},          {"Time Stamp", TColumn::Time},     {"timestamp", TColumn::Time},
               {"Wall time", TColumn::Wall},
               {"ID", TColumn::Id},              {"arbitration_id", TColumn::Id},   {"Format", TColumn::Extended},
               {"Extended", TColumn::Extended},  {"Remote", TColumn::Remote},       {"RTR", TColumn::Remote},
               {"error", TColumn::Error},        {"Direction", TColumn::Direction}, {"Dir", TColumn::Direction},
               {"Bus", TColumn::Bus},            {"DLC", TColumn::Length},          {"LEN", TColumn::Length},
               {"Data", TColumn::Data},          {"Channel", TColumn::Channel},     {"Flags", TColumn::Flags}};
  for (const auto &n : Names)
    if (Named(name, n.Name))
      return n.Column;
  // "D1" to "D8" are one data byte per column; any other unknown name is Other and ignored.
  if (name.size() == 2 && (name[0] == 'D' || name[0] == 'd') && name[1] >= '1' && name[1] <= '8')
    return TColumn::Byte;
  return TColumn::Other;
}

// The layout a header line gives, and whether it is one of the dialects.
bool ReadHeader(std::string_view line, TLayout &layout) {
  // A UTF-8 byte order mark before the first name is skipped.
  if (line.substr(0, 3) == "\xEF\xBB\xBF")
    line.remove_prefix(3);
  std::string_view f[32];
  layout.Count = SplitCommas(line, f, 32);
  bool time = false, id = false;
  for (int i = 0; i < layout.Count; ++i) {
    layout.Columns[static_cast<size_t>(i)] = ColumnOf(f[i]);
    time |= layout.Columns[static_cast<size_t>(i)] == TColumn::Time;
    id |= layout.Columns[static_cast<size_t>(i)] == TColumn::Id;
  }
  // A Time and an ID column are both required; the dialect is then chosen by the first column's
  // name alone.
  if (!time || !id)
    return false;
  if (Named(f[0], "Time Stamp"))
    layout.Dialect = TCsvDialect::SavvyCan;
  else if (Named(f[0], "timestamp"))
    layout.Dialect = TCsvDialect::PythonCan;
  else if (Named(f[0], "Time"))
    layout.Dialect = TCsvDialect::Molvar;
  else
    return false;
  return true;
}

// The first non-blank line must be a header; its layout then tells which column of each later row
// fills which part of the frame.
class TCsvReader : public TTextLogReader {
public:
  explicit TCsvReader(QIODevice &in) : TTextLogReader(in) {}

protected:
  // Forgets the header and the start, so reading again from the top finds both anew.
  void Restart() override {
    FHaveHeader = false;
    FStarted = false;
  }

  TLine Read(std::string_view line, TLogRecord &record, const char *&why) override {
    if (Trimmed(line).empty())
      return TLine::PassedOver;
    // Until a header is found, each non-blank line is skipped with that reason.
    if (!FHaveHeader) {
      FHaveHeader = ReadHeader(line, FLayout);
      if (FHaveHeader)
        return TLine::PassedOver;
      why = "not the header of a CSV log";
      return TLine::Skipped;
    }
    std::string_view f[32];
    const int n = SplitCommas(line, f, 32);
    TFrame &m = record.Frame;
    why = "a row that cannot be read";
    bool extended = false, haveTime = false, haveId = false, haveLength = false, haveWall = false;
    int64_t time = 0, wall = 0, bus = -1, length = 0;
    bool fd = false;
    uint32_t id = 0;
    int bytes = 0, byteColumns = 0;
    std::string_view idText;
    for (int i = 0; i < n && i < FLayout.Count; ++i) {
      const std::string_view v = f[i];
      switch (FLayout.Columns[static_cast<size_t>(i)]) {
      case TColumn::Time:
        // python-can writes Python's float text ("1e-05"); the others plain
        // decimals.
        haveTime = FLayout.Dialect == TCsvDialect::PythonCan ? ParseScaled(v, 6, time) && time >= 0
                                                             : ParseFixed(v, FLayout.Dialect == TCsvDialect::SavvyCan ? 0 : 6, time);
        break;
      case TColumn::Wall:
        haveWall = ParseFixed(v, 6, wall);
        break;
      case TColumn::Id:
        // An optional "0x" prefix is dropped before the hexadecimal digits are read.
        idText = v.substr(0, 2) == "0x" || v.substr(0, 2) == "0X" ? v.substr(2) : v;
        haveId = ParseHex(idText, id);
        break;
      case TColumn::Extended:
        extended = Yes(v);
        break;
      case TColumn::Remote:
        SetRemote(m, Yes(v));
        break;
      case TColumn::Error:
        if (Yes(v))
          m.Flags |= frameflag::Error;
        break;
      case TColumn::Direction:
        record.Frame.Direction = Named(v, "Tx") ? TDirection::Tx : TDirection::Rx;
        break;
      case TColumn::Bus:
        if (!ParseDecimal(v, bus, 3))
          bus = -1;
        else if (FLayout.Dialect == TCsvDialect::SavvyCan)
          ++bus; // counted from 0
        break;
      case TColumn::Channel:
        if (!ParseDecimal(v, bus, 3))
          bus = -1;
        break;
      case TColumn::Flags:
        // "FD", "FD BRS", "FD ESI", "FD BRS ESI", "ERR", "ERR CLASS"; empty for a classic
        // frame.
        if (v == "ERR" || v == "ERR CLASS")
          m.Flags |= frameflag::Error | (v.size() > 3 ? frameflag::ErrorClass : 0);
        // The flags text also decides whether the length column is taken as an FD frame's code.
        fd = v.substr(0, 2) == "FD";
        if (fd)
          m.Flags |= frameflag::Fd | (v.find("BRS") != std::string_view::npos ? frameflag::BitRateSwitch : 0) |
                     (v.find("ESI") != std::string_view::npos ? frameflag::ErrorStateIndicator : 0);
        break;
      case TColumn::Length:
        haveLength = ParseDecimal(v, length, 2);
        break;
      case TColumn::Data:
        if (!(FLayout.Dialect == TCsvDialect::PythonCan ? Base64(v, m.Data, bytes) : HexBytes(v, m.Data, bytes)))
          return TLine::Skipped;
        break;
      // An empty cell still counts as a byte column; a ninth byte or a value above FF skips the
      // row.
      case TColumn::Byte: {
        ++byteColumns;
        uint32_t byte = 0;
        if (v.empty())
          break;
        if (bytes == MaxDataLength || !ParseHex(v, byte) || byte > 0xFF)
          return TLine::Skipped;
        m.Data[bytes++] = static_cast<uint8_t>(byte);
        break;
      }
      case TColumn::Other:
        break;
      }
    }
    // Rows missing a time, an ID or a length are skipped, as are IDs too wide for their format.
    if (!haveTime || !haveId || !haveLength || (id > (extended ? ExtendedIdMask : StandardIdMask)))
      return TLine::Skipped;
    // Molvar's column is the length code; the others' the bytes. python-can
    // has no FD flag: more than 8 bytes make an FD frame.
    int code = static_cast<int>(length);
    // Only python-can may go above 8 bytes, and only with a CAN FD length: 12 passes and becomes
    // its code, while 10 is skipped.
    if (FLayout.Dialect != TCsvDialect::Molvar && length > MaxDataLength) {
      fd = FLayout.Dialect == TCsvDialect::PythonCan && FdLength(FdDlc(code)) == code;
      if (!fd) {
        why = "a length above 8 that is no CAN FD frame's";
        return TLine::Skipped;
      }
      m.Flags |= frameflag::Fd;
      code = FdDlc(code);
    }
    // A code above 15, or a remote request on an FD frame, skips the row.
    if (code > 15 || (fd && IsRemote(m)))
      return TLine::Skipped;
    m.DLC = static_cast<uint8_t>(code);
    // From here on, length is the byte count the code stands for.
    length = FrameLength(m);
    // A SavvyCAN row with a length but no bytes is a remote request.
    if (byteColumns > 0 && bytes == 0 && length > 0)
      SetRemote(m, true);
    // Bytes past the length are not the frame's (python-can keeps both).
    if (!IsRemote(m) && bytes < length) {
      why = "a row with fewer data bytes than its length";
      return TLine::Skipped;
    }
    // Zeroes every byte past the length (all of them for a remote request), so extra columns leave
    // nothing behind.
    std::fill(std::begin(m.Data) + (IsRemote(m) ? 0 : length), std::end(m.Data), 0);
    SetExtended(m, extended);
    m.ID = id;
    // An error frame keeps only its two error flags; any FD flags read with it are dropped.
    if (IsErrorFrame(m))
      m.Flags &= frameflag::Error | frameflag::ErrorClass;
    // A negative bus means the row gave none, and the frame's channel is left as it is.
    if (bus >= 0 && !TakeChannel(m, bus)) {
      why = ChannelTooHigh;
      return TLine::Skipped;
    }
    // The first row with a wall time sets the start: 0.5 s into a log at wall time 1700000000.5 s
    // gives a start of 1700000000.0 s.
    if (FLayout.Dialect == TCsvDialect::Molvar) {
      // Molvar's CSV counts from the log's start, and says since the epoch
      // too (its files of before say no more).
      record.Frame.TimeUs = time;
      record.WallUs = haveWall ? wall : time;
      if (haveWall && !FStarted) {
        SetStart(wall - time);
        FStarted = true;
      }
    } else {
      // The other dialects give one time, taken as wall time; SetTraceTime derives the trace time
      // from it.
      record.WallUs = time;
      SetTraceTime(record);
    }
    return TLine::Frame;
  }

private:
  // "11 22 33", as Molvar writes them; "112233" too.
  static bool HexBytes(std::string_view s, uint8_t *out, int &count) {
    // Spaces between pairs are skipped; an odd digit left over, a non-hex pair or more than 64
    // bytes fails.
    count = 0;
    while (!s.empty()) {
      if (s[0] == ' ') {
        s.remove_prefix(1);
        continue;
      }
      uint32_t byte = 0;
      if (s.size() < 2 || count == MaxFdDataLength || !ParseHex(s.substr(0, 2), byte))
        return false;
      out[count++] = static_cast<uint8_t>(byte);
      s.remove_prefix(2);
    }
    return true;
  }

  TLayout FLayout;
  bool FHaveHeader = false;
  bool FStarted = false;
};

// The dialect is fixed when the writer is made and chooses the header, what can be held and the
// row layout.
class TCsvWriter : public TLogWriter {
public:
  explicit TCsvWriter(TCsvDialect dialect) : FDialect(dialect) {}
  // Molvar's holds every frame; python-can's error frames and classic ones
  // with a length code of 0 to 8; SavvyCAN's those classic ones alone.
  const char *CannotHold(const TLogRecord &r) const override {
    if (FDialect == TCsvDialect::Molvar || (FDialect == TCsvDialect::PythonCan && IsErrorFrame(r.Frame)))
      return nullptr;
    return TLogWriter::CannotHold(r);
  }
  const char *Loses(const TLogRecord &r) const override {
    return FDialect == TCsvDialect::PythonCan && HasErrorClass(r.Frame)
               ? "an error frame's SocketCAN class, which python-can's CSV does not hold"
               : nullptr;
  }
  // The header line only; the start time is not written.
  QByteArray Begin(int64_t) override {
    switch (FDialect) {
    case TCsvDialect::SavvyCan:
      return QByteArray(SavvyHeader) + '\n';
    case TCsvDialect::PythonCan:
      return QByteArray(PythonCanHeader) + '\n';
    default:
      return QByteArray(CsvHeader) + '\n';
    }
  }
  void PutFrame(const TLogRecord &r, QByteArray &out) override {
    const TFrame &m = r.Frame;
    char *p = Room(out, LineRoom);
    switch (FDialect) {
    case TCsvDialect::SavvyCan:
      // Whole microseconds, clamped at 0, which the SavvyCAN reader reads back with no decimals.
      p = PutDecimal(p, static_cast<uint64_t>(std::max<int64_t>(r.WallUs, 0)));
      *p++ = ',';
      p = PutHex(p, MaskedId(m), 8);
      p = Put(p, IsExtended(m) ? ",true," : ",false,");
      p = Put(p, r.Frame.Direction == TDirection::Tx ? "Tx," : "Rx,");
      // Channel 1 is written as bus 0, and channel 0 as 0 too.
      p = PutDecimal(p, static_cast<uint64_t>(std::max<int>(r.Frame.Channel, 1) - 1));
      *p++ = ',';
      p = PutDecimal(p, static_cast<uint64_t>(FrameLength(m)));
      // Always eight byte columns, empty past the payload; a remote request's empty columns read
      // back as remote.
      for (int i = 0; i < MaxDataLength; ++i) {
        *p++ = ',';
        if (i < PayloadLength(m))
          p = PutHexByte(p, m.Data[i]);
      }
      break;
    case TCsvDialect::PythonCan: {
      p = PutSeconds(p, r.WallUs, 1);
      p = Put(p, ",0x");
      // Lower case without leading zeros, as Python's hex() writes it.
      // Its error frames hold the frame the error hit; SocketCAN's class is none.
      const uint32_t id = (m.Flags & frameflag::ErrorClass) ? 0 : MaskedId(m);
      int digits = 1;
      while (digits < 8 && (id >> (4 * digits)) != 0)
        ++digits;
      for (int i = digits - 1; i >= 0; --i)
        *p++ = "0123456789abcdef"[(id >> (4 * i)) & 0xF];
      p = Put(p, IsExtended(m) ? ",1," : ",0,");
      p = Put(p, IsRemote(m) ? "1," : "0,");
      p = Put(p, IsErrorFrame(m) ? "1," : "0,");
      p = PutDecimal(p, static_cast<uint64_t>(FrameLength(m)));
      *p++ = ',';
      p = PutBase64(p, m.Data, PayloadLength(m));
      break;
    }
    default:
      p = PutMolvarLine(p, m, r.WallUs);
      break;
    }
    *p++ = '\n';
    Done(out, p);
  }

private:
  TCsvDialect FDialect;
};

} // namespace

std::unique_ptr<TLogReader> MakeCsvReader(QIODevice &in) { return std::make_unique<TCsvReader>(in); }
std::unique_ptr<TLogWriter> MakeCsvWriter(TCsvDialect dialect) { return std::make_unique<TCsvWriter>(dialect); }

// Reads only the first line, and the header must be of the dialect asked for.
bool LooksLikeCsv(std::string_view head, TCsvDialect dialect) {
  TLayout layout;
  return ReadHeader(head.substr(0, head.find('\n')), layout) && layout.Dialect == dialect;
}
