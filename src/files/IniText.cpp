// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniText.h"

namespace initext {

// Only the space and the TAB count as blanks; other whitespace such as a stray CR stays part of
// the text.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters, so bytes above 127 compare exactly as they are.
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i]))
      return false;
  return true;
}

// Each byte is lowered before it is folded in, so two names that EqualNoCase takes for equal
// always hash alike, which Probe relies on to find a name in its table.
uint32_t HashNoCase(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s)
    h = (h ^ static_cast<uint8_t>(LowerChar(c))) * 16777619u;
  return h;
}

std::string_view View(const QByteArray &b) { return {b.constData(), static_cast<size_t>(b.size())}; }

// "  [ Filter_0 ] x" gives "Filter_0": text after the first ']' is dropped, and a header without
// ']' takes the rest of the line as its name.
bool SectionName(std::string_view raw, std::string_view &name) {
  std::string_view t = TrimBlanks(raw);
  if (t.empty() || t.front() != '[')
    return false;
  t.remove_prefix(1);
  const size_t close = t.find(']');
  name = TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close));
  return true;
}

// " Speed = 3" gives "Speed"; a comment line, a line starting with '=' or a line without '=' has
// no key.
std::string_view KeyOf(std::string_view raw) {
  const std::string_view t = TrimBlanks(raw);
  if (t.empty() || t[0] == ';' || t[0] == '#')
    return {};
  const size_t eq = t.find('=');
  if (eq == 0 || eq == std::string_view::npos)
    return {};
  return TrimBlanks(t.substr(0, eq));
}

// The value is everything after the first '='; only spaces are trimmed, so "ID=\t1F " gives
// "\t1F".
std::string_view ValueOf(std::string_view raw) { return TrimSpaces(raw.substr(raw.find('=') + 1)); }

// Characters outside Latin-1 do not survive toLatin1; CR and LF become blanks so that a value
// cannot split into two lines of the file.
QByteArray OneLine(const QString &s) {
  QByteArray b = s.toLatin1();
  b.replace('\r', ' ');
  b.replace('\n', ' ');
  return b;
}

} // namespace initext
