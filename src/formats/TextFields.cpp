// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFields.h"

#include <algorithm>
#include <cstring>

namespace textfields {

namespace {
// Nibble values index these upper-case digits, the only case the text formats write.
const char Hex[] = "0123456789ABCDEF";
// "00" to "99", two characters each.
struct TPairs {
  char Text[200];
  // Built at compile time, so the constant Pairs needs no start-up code; entry i holds the tens
  // digit, then the units digit, so 42 sits at Text[84] as "42".
  constexpr TPairs() : Text() {
    for (int i = 0; i < 100; ++i) {
      Text[2 * i] = static_cast<char>('0' + i / 10);
      Text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr TPairs Pairs;
} // namespace

// Writes exactly digits nibbles, most significant first, so higher bits of value are dropped:
// 0x1ABC with digits 3 gives "ABC". With digits of zero or less nothing is written.
char *PutHex(char *p, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i)
    *p++ = Hex[(value >> (4 * i)) & 0xF];
  return p;
}

char *PutHexByte(char *p, uint8_t byte) {
  p[0] = Hex[byte >> 4];
  p[1] = Hex[byte & 0xF];
  return p + 2;
}

// Builds the digits right to left in a local buffer, two at a time from Pairs, then copies them
// after any leading zeros; 24 places hold the 20 digits of the largest uint64_t. Example: 1234
// with width 6 gives "34", then "12", four digits, two zeros first: "001234".
char *PutDecimal(char *p, uint64_t value, int width) {
  char digits[24];
  char *end = digits + sizeof digits, *d = end;
  while (value >= 100) {
    d -= 2;
    std::memcpy(d, Pairs.Text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    d -= 2;
    std::memcpy(d, Pairs.Text + 2 * value, 2);
  } else {
    *--d = static_cast<char>('0' + value);
  }
  // A width below the digit count adds nothing; the number is never cut.
  for (int n = static_cast<int>(end - d); n < width; ++n)
    *p++ = '0';
  std::memcpy(p, d, static_cast<size_t>(end - d));
  return p + (end - d);
}

// Negative stamps are written as zero. Example: 1841000123 µs with secondsWidth 1 gives 1841 and
// 123, written "1841.000123".
char *PutSeconds(char *p, int64_t us, int secondsWidth) {
  const uint64_t u = us < 0 ? 0 : static_cast<uint64_t>(us);
  p = PutDecimal(p, u / 1000000, secondsWidth);
  *p++ = '.';
  return PutDecimal(p, u % 1000000, 6);
}

void AppendHex(QByteArray &out, uint32_t value, int digits) { Done(out, PutHex(Room(out, digits), value, digits)); }

void AppendSeconds(QByteArray &out, int64_t us, int secondsWidth) {
  // The room is an upper bound: at most max(width, 20) digits of seconds, the point and six
  // decimals. Done trims the array to what was actually written.
  Done(out, PutSeconds(Room(out, std::max(secondsWidth, 20) + 8), us, secondsWidth));
}

// value is set to zero before the digits are checked, so on a bad character it may already hold
// the digits before it.
bool ParseDecimal(std::string_view s, int64_t &value, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits)
    return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Keeps up to 18 significant digits in mantissa and tracks a decimal exponent: each kept digit
// after the point lowers it, each integer digit past the 18th raises it, and leading zeros do not
// count as significant. Example: "1.25e-3" with scale 6 gives mantissa 125 and exponent -2, then
// -5 after the e and 1 after the scale, so 1250.
bool ParseScaled(std::string_view s, int scale, int64_t &value) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    ++i;
  uint64_t mantissa = 0;
  int exponent = 0, significant = 0, digits = 0;
  bool dot = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    // Only the first point is taken; a second one ends the digits, and the end check below then
    // refuses the text.
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9')
      break;
    ++digits;
    // Digits beyond the eighteenth are dropped after the point and only scale the value before it.
    if (significant < 18) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (mantissa != 0)
        ++significant;
      if (dot)
        --exponent;
    } else if (!dot) {
      ++exponent;
    }
  }
  // A lone sign or point has no digits and is refused.
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    int64_t e = 0;
    const bool eNegative = i + 1 < s.size() && s[i + 1] == '-';
    // from skips the e and an optional sign; the exponent takes at most four digits, and "1e" or
    // "1e+" fail because ParseDecimal refuses an empty run.
    const size_t from = i + 1 + ((i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+')) ? 1 : 0);
    if (!ParseDecimal(s.substr(from), e, 4))
      return false;
    exponent += static_cast<int>(eNegative ? -e : e);
    i = s.size();
  }
  if (i != s.size())
    return false;
  exponent += scale;
  // Zero returns before any scaling, so "0e9999" is accepted as 0 rather than refused for size.
  if (mantissa == 0) {
    value = 0;
    return true;
  }
  // The check comes before each multiplication, so the product stays within int64_t's range.
  for (; exponent > 0; --exponent) {
    if (mantissa > 922337203685477580ULL)
      return false;
    mantissa *= 10;
  }
  // Divides down, rounding half up only at the last division; once the mantissa reaches zero, the
  // rest is skipped. Example: 125 with exponent -2 becomes 12, then (12 + 5) / 10 = 1.
  for (; exponent < 0; ++exponent) {
    if (exponent == -1) {
      mantissa = (mantissa + 5) / 10; // rounded at the last place
      continue;
    }
    mantissa /= 10;
    if (mantissa == 0) {
      exponent = 0;
      break;
    }
  }
  if (mantissa > 9223372036854775807ULL)
    return false;
  value = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
  return true;
}

// Example of the quick path: ".5" with scale 3 reads 5 and pads it to 500. Any other text of
// digits and points goes through ParseScaled, so a sign or exponent is refused here.
bool ParseFixed(std::string_view s, int scale, int64_t &value) {
  // A stamp's fraction (".000123"), no longer than the scale: read at once,
  // without the general reading's rounding, which it never needs.
  if (s.size() >= 2 && s[0] == '.' && s.size() - 1 <= static_cast<size_t>(scale)) {
    int64_t v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9')
        return false;
      v = v * 10 + (s[i] - '0');
    }
    for (size_t i = s.size() - 1; i < static_cast<size_t>(scale); ++i)
      v *= 10;
    value = v;
    return true;
  }
  for (char c : s)
    if ((c < '0' || c > '9') && c != '.')
      return false;
  return ParseScaled(s, scale, value);
}

// Fields end at spaces, tabs and carriage returns; once max fields are taken, the rest of the line
// is ignored. fields must hold max entries.
int SplitFields(std::string_view line, std::string_view *fields, int max) {
  int n = 0;
  size_t i = 0;
  while (n < max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    if (i == line.size())
      break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
      ++i;
    fields[n++] = line.substr(start, i - start);
  }
  return n;
}

// at to p is a field already written; a shorter one is moved right with memmove, since the ranges
// overlap, and blanks fill the start. Example: "42" at width 5 becomes "   42" and the end moves
// to at + 5. The caller needs width bytes of room from at.
char *PadLeft(char *at, char *p, int width) {
  const auto n = p - at;
  if (n >= width)
    return p;
  std::memmove(at + (width - n), at, static_cast<size_t>(n));
  std::memset(at, ' ', static_cast<size_t>(width - n));
  return at + width;
}

} // namespace textfields
