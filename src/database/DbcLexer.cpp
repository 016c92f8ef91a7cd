// SPDX-License-Identifier: GPL-3.0-or-later
#include "DbcLexer.h"

#include <algorithm>

namespace dbclex {

namespace {
bool IsAtomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '+' || c == '-';
}
} // namespace

const TToken &TLexer::Peek(size_t ahead) {
  // The index is clamped to the lookahead buffer, so asking further than 3 ahead returns the token
  // 3 ahead. Tokens are scanned only until the one asked for exists.
  ahead = std::min(ahead, FAhead.size() - 1);
  while (FCount <= ahead)
    FAhead[FCount++] = Scan();
  return FAhead[ahead];
}

TToken TLexer::Next() {
  const TToken t = Peek();
  // Shifts the buffered tokens down one place so that FAhead[0] stays the next token.
  std::move(FAhead.begin() + 1, FAhead.begin() + static_cast<std::ptrdiff_t>(FCount), FAhead.begin());
  --FCount;
  return t;
}

TToken TLexer::Scan() {
  const size_t size = FText.size();
  // A line ends at LF, at CR LF, or at a CR alone (files from old tools).
  auto lineEnd = [&](size_t k) {
    // A CR followed by LF is not itself a line end: the LF is, and the CR is skipped as blank.
    return FText[k] == '\n' || (FText[k] == '\r' && (k + 1 == size || FText[k + 1] != '\n'));
  };
  while (FPos < size) {
    const char c = FText[FPos];
    if (lineEnd(FPos)) {
      ++FLine;
      // This is set at each line end and cleared by the next token, so FirstOnLine marks a token
      // that opens a line. The reader uses it to find where a statement ends.
      FFirst = true;
      ++FPos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++FPos;
    } else if (c == '/' && FPos + 1 < size && FText[FPos + 1] == '/') {
      // The comment runs up to the line end but not over it, so the next pass still counts that
      // line.
      while (FPos < size && !lineEnd(FPos))
        ++FPos;
    } else {
      break;
    }
  }
  TToken t;
  t.Line = FLine;
  t.FirstOnLine = FFirst;
  if (FPos >= size)
    return t;
  FFirst = false;
  const char c = FText[FPos];
  if (c == '"') {
    const size_t start = ++FPos;
    while (FPos < size && FText[FPos] != '"') {
      // A backslash takes the next character with it, so \" does not close the string. The escape
      // stays in the token's text for Unescape.
      if (FText[FPos] == '\\' && FPos + 1 < size)
        ++FPos;
      // Line ends inside a string still count, so the tokens after it carry their true line.
      if (lineEnd(FPos))
        ++FLine;
      ++FPos;
    }
    t.Kind = TTok::String;
    t.Text = FText.substr(start, FPos - start);
    if (FPos < size)
      ++FPos; // the closing quote
    else if (FUnterminated == 0)
      FUnterminated = t.Line;
  } else if (IsAtomChar(c)) {
    const size_t start = FPos;
    while (FPos < size && IsAtomChar(FText[FPos]))
      ++FPos;
    t.Kind = TTok::Atom;
    t.Text = FText.substr(start, FPos - start);
  } else {
    t.Kind = TTok::Punct;
    // Any other byte, including each byte of non-ASCII text outside a string, is a token of its
    // own.
    t.Text = FText.substr(FPos++, 1);
  }
  return t;
}

bool IsKeyword(const TToken &t) {
  if (t.Kind != TTok::Atom)
    return false;
  if (t.Text == "VERSION" || t.Text == "FILTER")
    return true;
  // E.g. BO_ and SG_MUL_VAL_ pass. A_ is too short, and Bo_ or CM1_ fail the upper-case test.
  if (t.Text.size() < 3 || t.Text.back() != '_')
    return false;
  return std::all_of(t.Text.begin(), t.Text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
      ++i;
    out += text[i];
  }
  return out;
}

} // namespace dbclex
