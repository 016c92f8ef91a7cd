// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fields of text log formats, written and read the same in each: upper-case
// hexadecimal of a fixed width, seconds with six decimals, bounded digit
// runs. Independent of the locale. Writers put fields straight into room
// made in the output, as a log of millions of lines is written field by
// field.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <string_view>

namespace textfields {

// Room for at most n more bytes at the end of out: where to write. Done()
// sets the size to where the writing ended.
inline char *Room(QByteArray &out, qsizetype n) {
  const qsizetype at = out.size();
  out.resize(at + n);
  return out.data() + at;
}
inline void Done(QByteArray &out, const char *end) { out.resize(end - out.constData()); }

// Each puts its field at p and returns the end of it.
char *PutHex(char *p, uint32_t value, int digits);
char *PutHexByte(char *p, uint8_t byte);
// Decimal digits, at least width of them (zeros before).
char *PutDecimal(char *p, uint64_t value, int width = 1);
// Seconds and microseconds of a stamp, never negative; the seconds at least
// secondsWidth digits.
char *PutSeconds(char *p, int64_t us, int secondsWidth);
inline char *Put(char *p, std::string_view text) {
  for (char c : text)
    *p++ = c;
  return p;
}
// Blanks up to width since start.
inline char *PadTo(char *p, const char *start, int width) {
  while (p - start < width)
    *p++ = ' ';
  return p;
}

// Moves what was written from at to p right, to end a field of width
// places; the new end.
char *PadLeft(char *at, char *p, int width);

void AppendHex(QByteArray &out, uint32_t value, int digits);
// Seconds and microseconds of a stamp, never negative; the seconds at least
// secondsWidth digits.
void AppendSeconds(QByteArray &out, int64_t us, int secondsWidth);
// The value of each character as a hexadecimal digit; -1 for none.
inline constexpr std::array<int8_t, 256> HexValue = [] {
  std::array<int8_t, 256> v{};
  for (int c = 0; c < 256; ++c)
    v[static_cast<size_t>(c)] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                                : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                                       : int8_t{-1};
  return v;
}();
// Hexadecimal digits only, at most 8; false on anything else.
inline bool ParseHex(std::string_view s, uint32_t &value) {
  if (s.empty() || s.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : s) {
    const int d = HexValue[static_cast<unsigned char>(c)];
    if (d < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  value = v;
  return true;
}
// Two hexadecimal digits at p.
inline bool ParseHexByte(const char *p, uint8_t &byte) {
  const int high = HexValue[static_cast<unsigned char>(p[0])], low = HexValue[static_cast<unsigned char>(p[1])];
  byte = static_cast<uint8_t>(high * 16 + low);
  return (high | low) >= 0;
}
// Without the spaces around it.
inline std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}
// Decimal digits only, at most maxDigits; false on anything else.
bool ParseDecimal(std::string_view s, int64_t &value, size_t maxDigits);
// A decimal number ("12", "-0.5", "1.25e-3") times ten to the power scale,
// rounded to the nearest whole number: seconds as microseconds with scale 6.
// False on anything else and beyond a range of about 290 000 years in
// microseconds.
bool ParseScaled(std::string_view s, int scale, int64_t &value);
// The same for a plain decimal number: digits, a point and digits, no sign
// or exponent, as stamps are written.
bool ParseFixed(std::string_view s, int scale, int64_t &value);
// The whitespace-separated fields of a line, at most max; the count.
int SplitFields(std::string_view line, std::string_view *fields, int max);

} // namespace textfields
