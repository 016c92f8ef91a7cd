// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymText.h"

#include <cstdint>

namespace symtext {

std::string_view Trim(std::string_view s) {
  // Leading spaces and tabs go; at the end, '\r' goes as well, for lines that end in "\r\n".
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A line without its "//" comment (outside quotes).
std::string_view Uncommented(std::string_view line) {
  bool quoted = false;
  // Quotes toggle on each '"', so a "//" inside quotes stays; the loop stops one short of the end
  // so that i + 1 is always in range.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (!quoted && line[i] == '/' && line[i + 1] == '/')
      return Trim(line.substr(0, i));
  }
  return Trim(line);
}

// Words separated by blanks; a quoted part belongs to its word, quotes
// dropped.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  // The flag any lets an empty quoted part still make a word: the text a "b c"d gives a and b cd,
  // and "" gives one empty word.
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any)
        words.push_back(std::move(word));
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any)
    words.push_back(std::move(word));
  return words;
}

// Decimal, or hexadecimal with a trailing "h".
std::optional<int64_t> Integer(std::string_view s) {
  s = Trim(s);
  // A trailing 'h' alone decides hexadecimal, so "12h" is 18, "1Fh" is 31, and "FF" without 'h'
  // fails.
  const bool hex = !s.empty() && (s.back() == 'h' || s.back() == 'H');
  if (hex)
    s.remove_suffix(1);
  if (s.empty())
    return std::nullopt;
  bool negative = s.front() == '-';
  if (negative || s.front() == '+')
    s.remove_prefix(1);
  // Rejects an empty number and more than 16 digits.
  if (s.empty() || s.size() > 16)
    return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // The overflow check rejects any digit that would carry v past INT64_MAX.
    if (d < 0 || v > (INT64_MAX - d) / (hex ? 16 : 10))
      return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
  }
  return negative ? -v : v;
}

} // namespace symtext
