// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trc.h"
#include "LocalTime.h"
#include "TextFields.h"

#include "frame/Frame.h"

#include <QDate>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <string>

using namespace textfields;

namespace {

// Day zero of the $STARTTIME day count, shared by the reader and the writer.
const QDate DayZero(1899, 12, 30);
constexpr int64_t DayUs = 86400LL * 1000000;

// ";$STARTTIME=45000.5": days since 30 December 1899 at local midnight, the
// fraction the part of the day.
bool ReadStartTime(std::string_view text, int64_t &wallUs) {
  // Whole days take up to seven digits; the fraction takes up to 15 digits and is scaled to
  // microseconds of the day with rounding. __int128 is used because 15 digits times DayUs overflow
  // int64_t. Example: "45000.5" gives (5 × 86400000000 + 5) / 10 = 43200000000 µs, noon.
  const size_t dot = text.find('.');
  int64_t days = 0;
  if (!ParseDecimal(text.substr(0, dot), days, 7))
    return false;
  __int128 dayUs = 0;
  if (dot != std::string_view::npos) {
    // Digits past the fifteenth are cut off unread; a trailing point leaves the fraction empty and
    // the time at midnight.
    std::string_view fraction = text.substr(dot + 1, 15);
    int64_t numerator = 0;
    if (!fraction.empty() && !ParseDecimal(fraction, numerator, 15))
      return false;
    __int128 scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
      scale *= 10;
    dayUs = (static_cast<__int128>(numerator) * DayUs + scale / 2) / scale;
  }
  const QDate date = DayZero.addDays(days);
  const int64_t us = static_cast<int64_t>(dayUs);
  civil::TLocalTime t{date.year(), date.month(), date.day(), static_cast<int>(us / 3600000000),
                      static_cast<int>(us / 60000000 % 60), static_cast<int>(us / 1000000 % 60),
                      static_cast<int>(us % 1000000)};
  // A fraction that rounds up to a whole day is refused rather than carried into the next date.
  if (us >= DayUs)
    return false;
  // The local date and time become wall microseconds through civil::WallFromLocal, and its false
  // is passed on.
  return civil::WallFromLocal(t, wallUs);
}

// ";   Start time: 12.11.2004 16:12:52.0", where a version 1 file names its
// start in words: day, month, year, time, milliseconds.
bool ReadStartWords(const std::string_view *f, int n, int64_t &wallUs) {
  // f[0] stands for the field before "Start", so f[1] to f[4] are "Start", "time:", the date and
  // the time. The date and time are read at fixed places: "12.11.2004" and "16:12:52".
  if (n < 5 || f[1] != "Start" || f[2] != "time:")
    return false;
  const std::string_view d = f[3], time = f[4];
  int64_t day = 0, month = 0, year = 0, h = 0, m = 0, s = 0, ms = 0;
  if (d.size() != 10 || d[2] != '.' || d[5] != '.' || time.size() < 8 || time[2] != ':' || time[5] != ':' ||
      !ParseDecimal(d.substr(0, 2), day, 2) || !ParseDecimal(d.substr(3, 2), month, 2) ||
      !ParseDecimal(d.substr(6, 4), year, 4) || !ParseDecimal(time.substr(0, 2), h, 2) ||
      !ParseDecimal(time.substr(3, 2), m, 2) || !ParseDecimal(time.substr(6, 2), s, 2))
    return false;
  // Milliseconds follow as ".123", a tenth of one after them as ".4".
  if (time.size() > 9 && time[8] == '.') {
    const std::string_view rest = time.substr(9);
    // Only the digits before a further point count, so "52.123.4" gives 123 ms; unreadable
    // milliseconds become zero rather than refusing the start.
    if (!ParseDecimal(rest.substr(0, rest.find('.')), ms, 3))
      ms = 0;
  }
  civil::TLocalTime t{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), static_cast<int>(h),
                      static_cast<int>(m), static_cast<int>(s), static_cast<int>(ms * 1000)};
  return civil::WallFromLocal(t, wallUs);
}

// Header lines, starting with ';', set the version, the column order and the start; frame lines
// are read by column position in version 2 and by what each field holds in version 1, their
// offsets added to the start.
class TTrcReader : public TTextLogReader {
public:
  explicit TTrcReader(QIODevice &in) : TTextLogReader(in) {}

protected:
  // Puts back everything the header lines set, so each reading starts as version 1.0 with no
  // columns, no start and no column map.
  void Restart() override {
    FVersion = 10;
    FColumns.clear();
    FStartFromHeader = false;
    FPlaced = false;
  }

  TLine Read(std::string_view line, TLogRecord &record, const char *&why) override {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
      return TLine::PassedOver;
    // A ';' line, even an indented one, is a header or a comment and never a frame.
    if (line[first] == ';')
      return Header(line.substr(first + 1));
    std::string_view *f = FFields.data();
    // Fields beyond FFields' size are not split off, so a line with more is read from its first
    // ones only.
    const int n = SplitFields(line, f, static_cast<int>(FFields.size()));
    if (n == 0)
      return TLine::PassedOver; // carriage returns alone
    // A field ending in ')' is version 1's message number, so such a line is read as version 1
    // even after a version 2 header.
    const bool numbered = f[0].back() == ')';
    why = "a frame line that cannot be read";
    TLine result = numbered || FVersion < 20 ? Version1(f, n, record, why) : Version2(f, n, record, why);
    if (result == TLine::Frame) {
      int64_t start = 0;
      // Offsets are relative: with a start from either header form, the wall time is start plus
      // offset; without one, the offset alone.
      record.WallUs = Start(start) ? start + record.Frame.TimeUs : record.Frame.TimeUs;
    }
    return result;
  }

private:
  TLine Header(std::string_view text) {
    // One digit on each side of the point: "2.1" gives 21. A new version or column list clears
    // FPlaced, so Place runs again before the next version 2 line.
    if (text.substr(0, 13) == "$FILEVERSION=") {
      const std::string_view v = text.substr(13);
      int64_t major = 0, minor = 0;
      const size_t dot = v.find('.');
      if (dot != std::string_view::npos && ParseDecimal(v.substr(0, dot), major, 1) &&
          ParseDecimal(v.substr(dot + 1, 1), minor, 1))
        FVersion = static_cast<int>(major * 10 + minor);
      FPlaced = false;
    } else if (text.substr(0, 11) == "$STARTTIME=") {
      int64_t wall = 0;
      if (ReadStartTime(text.substr(11), wall)) {
        SetStart(wall);
        FStartFromHeader = true;
      }
    } else if (text.substr(0, 9) == "$COLUMNS=") {
      FColumns.clear();
      for (char c : text.substr(9))
        if (c != ',' && c != ' ')
          FColumns += c;
      FPlaced = false;
    } else if (!FStartFromHeader) {
      std::string_view f[6];
      // Fields go from f[1], leaving f[0] empty where ReadStartWords expects the line's first
      // field; n counts that empty one.
      const int n = SplitFields(text, f + 1, 5) + 1;
      int64_t wall = 0;
      if (ReadStartWords(f, n, wall))
        SetStart(wall);
    }
    return TLine::PassedOver;
  }

  static bool Type1(std::string_view s) { return s == "Rx" || s == "Tx" || s == "Error" || s == "Warng"; }

  // "1) 1841.0 [1] [Rx] 0001 [-] 8 00 11 ...", the columns of versions 1.0
  // to 1.3 told by what each field holds.
  TLine Version1(const std::string_view *f, int n, TLogRecord &record, const char *&why) {
    // The offset is in milliseconds with up to three decimals, kept as microseconds: "1841.0"
    // gives 1841000.
    if (n < 4 || !ParseFixed(f[1], 3, record.Frame.TimeUs))
      return TLine::Skipped;
    int i = 2;
    int64_t bus = 1;
    // The bus column is optional: a number counts as the bus only when a type word follows it;
    // otherwise bus 1. The type is optional too, Rx by default.
    if (i + 1 < n && Type1(f[i + 1]) && ParseDecimal(f[i], bus, 3))
      ++i;
    std::string_view type = "Rx";
    if (Type1(f[i]))
      type = f[i++];
    // Warning lines, and lines whose identifier field is FFFFFFFF, report bus states; they are
    // passed over rather than counted as skipped.
    if (type == "Warng" || (i < n && f[i] == "FFFFFFFF"))
      return TLine::PassedOver; // a bus state
    if (i >= n || !Identifier(f[i++], record.Frame))
      return TLine::Skipped;
    if (type == "Error")
      record.Frame.Flags = frameflag::Error; // its identifier column holds the error's code
    if (i < n && f[i] == "-")
      ++i; // the reserved column of version 1.3
    int64_t length = 0;
    // The length field is the length code; a value above MaxDataLength is refused.
    if (i >= n || !ParseDecimal(f[i++], length, 2) || length > MaxDataLength)
      return TLine::Skipped;
    // When TakeChannel refuses the bus number, the line is skipped with ChannelTooHigh as its
    // reason.
    if (!TakeChannel(record.Frame, bus)) {
      why = ChannelTooHigh;
      return TLine::Skipped;
    }
    record.Frame.Direction = type == "Tx" ? TDirection::Tx : TDirection::Rx;
    return Payload(f + i, n - i, static_cast<int>(length), i < n && f[i] == "RTR", record.Frame) ? TLine::Frame
                                                                                             : TLine::Skipped;
  }

  // A line of version 2, its fields where the header's columns put them.
  TLine Version2(const std::string_view *f, int n, TLogRecord &record, const char *&why) {
    // The column map is built on the first version 2 line after the header last changed it.
    if (!FPlaced)
      Place();
    const int typeAt = FAt['T'];
    if (typeAt < 0 || typeAt >= n)
      return TLine::Skipped;
    // An error frame's line leaves the identifier's column blank; its
    // bytes say what the error was.
    const bool error = f[typeAt] == "ER";
    // Error lines use the second map: their blank identifier makes no field when split, so every
    // column after it sits one place earlier.
    const std::array<int8_t, 128> &at = error ? FErrorAt : FAt;
    auto field = [&](char c) -> std::string_view {
      const int i = at[static_cast<unsigned char>(c)];
      return i >= 0 && i < n ? f[i] : std::string_view();
    };
    const std::string_view type = field('T');
    // Data, a remote request, and FD frames: FD without either flag, FB
    // with the bit-rate switch, FE with the error-state indicator, BI both.
    const bool fd = type == "FD" || type == "FB" || type == "FE" || type == "BI";
    // Other type words are passed over; an empty one means the type column is missing, and the
    // line is skipped.
    if (type != "DT" && type != "RR" && !fd && !error)
      return type.empty() ? TLine::Skipped : TLine::PassedOver; // bus states, error counters, events
    int64_t bus = 1, code = 0;
    const std::string_view busField = field('B');
    // L is the length code, l the bytes; a file has either, or both.
    const std::string_view codeField = field('L'), bytesField = field('l');
    // L is taken first when it is a code up to 15; otherwise the byte count l is turned into a
    // code. For FD frames only counts a code stands for exactly pass, so 12 becomes code 9, while
    // 13 fails.
    bool known = !codeField.empty() && ParseDecimal(codeField, code, 2) && code <= 15;
    if (!known && !bytesField.empty() && ParseDecimal(bytesField, code, 2)) {
      known = fd ? FdLength(FdDlc(static_cast<int>(code))) == code : code <= MaxDataLength;
      code = fd ? FdDlc(static_cast<int>(code)) : code;
    }
    const int data = at['D'];
    // Skipped when the offset, the identifier (except for error lines), the bus, the length or the
    // data column's place is missing or unreadable.
    if (!ParseFixed(field('O'), 3, record.Frame.TimeUs) || (!error && !Identifier(field('I'), record.Frame)) ||
        (!busField.empty() && !ParseDecimal(busField, bus, 3)) || !known || data < 0)
      return TLine::Skipped;
    if (!TakeChannel(record.Frame, bus)) {
      why = ChannelTooHigh;
      return TLine::Skipped;
    }
    if (error)
      record.Frame.Flags = frameflag::Error;
    if (fd)
      record.Frame.Flags |= frameflag::Fd | ((type == "FB" || type == "BI") ? frameflag::BitRateSwitch : 0) |
                            ((type == "FE" || type == "BI") ? frameflag::ErrorStateIndicator : 0);
    record.Frame.Direction = field('d') == "Tx" ? TDirection::Tx : TDirection::Rx;
    // A frame without bytes may end before the data column; the clamp hands Payload zero fields.
    const int first = std::min(data, n);
    return Payload(f + first, n - first, static_cast<int>(code), type == "RR", record.Frame) ? TLine::Frame
                                                                                         : TLine::Skipped;
  }

  // More than four digits make an extended identifier.
  static bool Identifier(std::string_view s, TFrame &m) {
    uint32_t id = 0;
    const bool extended = s.size() > 4;
    if (!ParseHex(s, id) || id > (extended ? ExtendedIdMask : StandardIdMask))
      return false;
    SetExtended(m, extended);
    m.ID = id;
    return true;
  }

  // The length code and the bytes it stands for (the frame's kind already
  // set).
  static bool Payload(const std::string_view *f, int n, int code, bool remote, TFrame &m) {
    // A remote request's line has no bytes: only the code is stored, and the data is left as it
    // was.
    m.DLC = static_cast<uint8_t>(code);
    if (remote) {
      SetRemote(m, true);
      return true;
    }
    const int length = FrameLength(m);
    if (n < length)
      return false;
    // Each byte must be exactly two hexadecimal digits; fields after the last byte are ignored.
    for (int i = 0; i < length; ++i)
      if (f[i].size() != 2 || !ParseHexByte(f[i].data(), m.Data[i]))
        return false;
    return true;
  }

  // Where each column's letter stands in a line, for frames and for error
  // frames (without the identifier's); -1 where it is not.
  void Place() {
    // Without $COLUMNS the columns follow the version: 2.0 has no bus column, and every other
    // version uses 2.1's. Only a letter's first place counts, and places stop at 100 so they fit
    // int8_t.
    const std::string &columns = FColumns.empty() ? (FVersion == 20 ? Columns20 : Columns21) : FColumns;
    FAt.fill(-1);
    FErrorAt.fill(-1);
    int errorIndex = 0;
    for (size_t i = 0; i < columns.size() && i < 100; ++i) {
      const auto c = static_cast<unsigned char>(columns[i]);
      if (c >= 128)
        continue;
      if (FAt[c] < 0)
        FAt[c] = static_cast<int8_t>(i);
      // errorIndex does not advance at I, which moves each later column one place left for error
      // lines.
      if (c != 'I' && FErrorAt[c] < 0)
        FErrorAt[c] = static_cast<int8_t>(errorIndex);
      errorIndex += c != 'I';
    }
    FPlaced = true;
  }

  inline static const std::string Columns20 = "NOTIdlD";
  inline static const std::string Columns21 = "NOTBIdRLD";
  // Versions below 20 are read as version 1.
  int FVersion = 10; // 10 for 1.0, 21 for 2.1
  std::string FColumns;
  // A line's fields, kept between lines (made anew for each, they would
  // cost more than reading it): up to 64 bytes' and the columns before.
  std::array<std::string_view, 16 + MaxFdDataLength> FFields;
  // Indexed by column letter; -1 where the letter is absent.
  std::array<int8_t, 128> FAt{}, FErrorAt{};
  bool FPlaced = false;
  bool FStartFromHeader = false;
};

class TTrcWriter : public TLogWriter {
protected:
  const char *CannotHold(const TLogRecord &r) const override {
    // The bus column is two places wide.
    if (r.Frame.Channel > 99)
      return "a frame of a channel above 99, which TRC's bus column does not hold";
    return nullptr;
  }
  const char *Loses(const TLogRecord &r) const override {
    // An error frame's identifier holds its class, and the ER line leaves the identifier blank, so
    // a non-zero class is lost.
    return IsErrorFrame(r.Frame) && r.Frame.ID != 0 ? "an error frame's class, which TRC's error line does not hold"
                                                    : nullptr;
  }

public:
  QByteArray Begin(int64_t startWallUs) override {
    // Rounds the start down to a whole millisecond, negative stamps too: 1500 becomes 1000 and
    // -1500 becomes -2000. Both header forms then name the instant that the offsets count from.
    FStartUs = startWallUs - ((startWallUs % 1000) + 1000) % 1000;
    FNumber = 0;
    const civil::TLocalTime t = civil::LocalFromWall(FStartUs);
    const int64_t days = DayZero.daysTo(QDate(t.Year, t.Month, t.Day));
    const int64_t dayMs = ((int64_t{t.Hour} * 60 + t.Minute) * 60 + t.Second) * 1000 + t.Microsecond / 1000;
    // Eleven decimals: the millisecond comes back exactly.
    const int64_t fraction = static_cast<int64_t>((static_cast<__int128>(dayMs) * 100000000000LL + 43200000) / 86400000);
    auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    // The declared columns are in the order PutFrame writes them.
    QByteArray out = ";$FILEVERSION=2.1\r\n;$STARTTIME=" + QByteArray::number(days) + '.' +
                     QByteArray::number(fraction).rightJustified(11, '0') + "\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n;\r\n";
    // The same start in words, with ".0" after the milliseconds as the tenth field that
    // ReadStartWords skips.
    out += ";   Start time: " + two(t.Day) + '.' + two(t.Month) + '.' + QByteArray::number(t.Year) + ' ' + two(t.Hour) +
           ':' + two(t.Minute) + ':' + two(t.Second) + '.' + QByteArray::number(t.Microsecond / 1000).rightJustified(3, '0') +
           ".0\r\n";
    out += ";   Generated by Molvar\r\n"
           ";-------------------------------------------------------------------------------\r\n"
           ";   Message   Time    Type    ID     Rx/Tx\r\n"
           ";   Number    Offset  |  Bus  [hex]  |  Reserved\r\n"
           ";   |         [ms]    |  |    |      |  |  Data Length Code\r\n"
           ";   |         |       |  |    |      |  |  |    Data [hex] ...\r\n"
           ";   |         |       |  |    |      |  |  |    |\r\n"
           ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\r\n";
    return out;
  }
  // "      1      1841.000 DT 1      0300 Rx -  3    01 02 03": the columns
  // of the header, each right- or left-aligned in its width.
  void PutFrame(const TLogRecord &r, QByteArray &out) override {
    const TFrame &m = r.Frame;
    // The room covers the fixed columns plus three characters per byte of the longest FD payload;
    // Done trims it.
    char *p = Room(out, 128 + 3 * MaxFdDataLength);
    char field[32];
    // Writes the field buffer's text right-aligned in width; a longer text is never cut.
    auto right = [&p, &field](const char *end, int width) {
      for (auto n = end - field; n < width; ++n)
        *p++ = ' ';
      p = Put(p, std::string_view(field, static_cast<size_t>(end - field)));
    };
    // Numbers count from 1 after each Begin.
    right(PutDecimal(field, ++FNumber), 7);
    *p++ = ' ';
    // Offsets before the start are written as 0. 1841000 µs is split into 1841 ms and 000, written
    // "1841.000" right-aligned in 13 places.
    const int64_t us = std::max<int64_t>(r.WallUs - FStartUs, 0);
    char *t = PutDecimal(field, static_cast<uint64_t>(us / 1000));
    *t++ = '.';
    right(PutDecimal(t, static_cast<uint64_t>(us % 1000), 3), 13);
    p = Put(p, TypeOf(m));
    const char *bus = p;
    // The channel is clamped to 1 to 99, so channel 0 is written as bus 1, left-aligned in two
    // places.
    p = PutDecimal(p, static_cast<uint64_t>(std::clamp<int>(r.Frame.Channel, 1, 99)));
    p = PadTo(p, bus, 2);
    *p++ = ' ';
    if (IsErrorFrame(m))
      p = Put(p, "        "); // an error frame's identifier column is blank
    else
      right(PutHex(field, MaskedId(m), IsExtended(m) ? 8 : 4), 8);
    // The reserved column is always "-".
    p = Put(p, r.Frame.Direction == TDirection::Tx ? " Tx - " : " Rx - ");
    const char *length = p;
    // The L column holds the length code, not the byte count, padded to four places.
    p = PutDecimal(p, m.DLC);
    p = PadTo(p, length, 4);
    for (int i = 0; i < PayloadLength(m); ++i) {
      *p++ = ' ';
      // Each byte is a blank and two digits, as the reader's Payload requires.
      p = PutHexByte(p, m.Data[i]);
    }
    *p++ = '\r';
    *p++ = '\n';
    Done(out, p);
  }

private:
  static const char *TypeOf(const TFrame &m) {
    // The error test comes first: an error frame is written as ER whatever its other flags.
    if (IsErrorFrame(m))
      return " ER ";
    if (!IsFd(m))
      return IsRemote(m) ? " RR " : " DT ";
    const bool brs = m.Flags & frameflag::BitRateSwitch, esi = m.Flags & frameflag::ErrorStateIndicator;
    return brs ? (esi ? " BI " : " FB ") : (esi ? " FE " : " FD ");
  }

  int64_t FStartUs = 0;
  uint64_t FNumber = 0;
};

} // namespace

std::unique_ptr<TLogReader> MakeTrcReader(QIODevice &in) { return std::make_unique<TTrcReader>(in); }
std::unique_ptr<TLogWriter> MakeTrcWriter() { return std::make_unique<TTrcWriter>(); }

bool LooksLikeTrc(std::string_view head) {
  // A header of ";" lines that names a version or a start time, or is
  // followed by a numbered row ("     1)      1841  0001  8  ..."), as
  // version 1 traces are.
  if (head.substr(0, 3) == "\xEF\xBB\xBF")
    head.remove_prefix(3);
  if (head.empty() || head[0] != ';')
    return false;
  if (head.find(";$FILEVERSION") != std::string_view::npos || head.find(";$STARTTIME") != std::string_view::npos)
    return true;
  // Otherwise the first line not starting with ';' decides: its first field must be digits
  // followed by ')'. A head of only ';' and blank lines is refused.
  while (!head.empty()) {
    const size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != ';') {
      std::string_view f[1];
      return SplitFields(line, f, 1) == 1 && f[0].size() >= 2 && f[0].back() == ')' &&
             std::all_of(f[0].begin(), f[0].end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    }
    if (end == std::string_view::npos)
      break;
    head.remove_prefix(end + 1);
  }
  return false;
}
