// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DBC reader's tokens, taken from the text as they are asked for (never
// all at once, so a text of any size costs nothing here): atoms (runs of
// letters, digits and "_.+-": names, numbers, "1+"), strings (across lines,
// with \" and \\), single punctuation characters. "//" comments are
// skipped; a line ends at LF, CR LF or a CR alone.

#include <array>
#include <string>
#include <string_view>

namespace dbclex {

enum class TTok { Atom, String, Punct, End };

struct TToken {
  TTok Kind = TTok::End;
  std::string_view Text; // a string's without its quotes, escapes as written
  int Line = 0;
  bool FirstOnLine = false;
};

class TLexer {
public:
  explicit TLexer(std::string_view text) : FText(text) {}
  // The token ahead by so many (0: the next one; at most 3).
  const TToken &Peek(size_t ahead = 0);
  TToken Next();
  // The line of a string that the file's end cut off (a quote never
  // closed), or 0.
  int UnterminatedLine() const { return FUnterminated; }

private:
  TToken Scan();

  std::string_view FText;
  size_t FPos = 0;
  int FLine = 1;
  bool FFirst = true;
  int FUnterminated = 0;
  std::array<TToken, 4> FAhead;
  size_t FCount = 0; // tokens in FAhead
};

// A keyword that starts a statement: upper-case letters and underscores
// ending in "_" (BO_, SG_MUL_VAL_, ...), VERSION or FILTER.
bool IsKeyword(const TToken &t);
// A string token's text with its escapes resolved.
std::string Unescape(std::string_view text);

} // namespace dbclex
