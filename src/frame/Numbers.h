// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbers in files, read and written the same whatever the process locale
// (a decimal comma would turn "12.5" into 12 and write "12,5" into
// comma-separated columns).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal or exponent number, with an optional sign; nothing else around
// it. No value for anything that is not a finite number.
inline std::optional<double> ParseDouble(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || text.front() == '+')
    return std::nullopt;
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// A fixed number of decimals, "1.000" under any locale (for texts that a
// window shows beside numbers written by Qt, which ignores the locale too).
inline std::string FormatFixed(double value, int decimals) {
  char buf[352];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buf, end) : std::string();
}

// The shortest text of at most `digits` significant digits, as "%g" writes
// it in the C locale.
inline std::string FormatDouble(double value, int digits = 10) {
  char buf[64];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  return error == std::errc() ? std::string(buf, end) : std::string();
}

// FormatDouble's text appended to out. Most signal values (whole numbers,
// a few decimals) are written as integers are, which is several times
// faster than the general conversion; every other value goes through it.
inline void AppendDouble(std::string &out, double value) {
  constexpr double Powers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  const double magnitude = std::fabs(value);
  // Within "%.10g"'s fixed form, and not a negative zero.
  if (magnitude < 1e10 && magnitude >= 1e-4 && !(value == 0 && std::signbit(value))) {
    for (int d = 0; d < 15; ++d) {
      const double scaled = magnitude * Powers[d];
      if (scaled >= 1e10 || scaled != std::floor(scaled))
        continue;
      // A whole number of at most ten digits over 10^d: what "%.10g"
      // rounds the value to (it lies far closer to it than to any other
      // ten-digit number). A last decimal 0 means an earlier d missed by
      // rounding: the general conversion decides.
      auto whole = static_cast<uint64_t>(scaled);
      if (d > 0 && whole % 10 == 0)
        break;
      char digits[24];
      char *end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
      int n = static_cast<int>(end - digits);
      if (value < 0)
        out += '-';
      if (d == 0) {
        out.append(digits, end);
        return;
      }
      if (n <= d) {
        out += "0.";
        out.append(static_cast<size_t>(d - n), '0');
        out.append(digits, end);
        return;
      }
      out.append(digits, static_cast<size_t>(n - d));
      out += '.';
      out.append(digits + (n - d), end);
      return;
    }
  }
  char buf[64];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10);
  if (error == std::errc())
    out.append(buf, end);
}

// The shortest text that reads back as exactly the same number.
inline std::string FormatExact(double value) {
  char buf[64];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
  return error == std::errc() ? std::string(buf, end) : std::string();
}
