// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Find in a trace: frames by identifier, by a message's name in the
// databases, by a data pattern ("11 ?? 3?", a digit or a byte left open)
// or by a condition over frames and signals, looked for among the rows a
// view shows, from the current row on or back, round the trace once.

#include "frame/LogLine.h"

#include <cstdint>
#include <functional>
#include <string>

class TBusDatabases;
class TTraceStore;

enum class TFindKind { Identifier, Message, Data, Condition };

// Whether the frame of a line (its number in the store) is one looked for.
using TFrameMatch = std::function<bool(const TLogLine &line, size_t at)>;
// The test for `text` of this kind; empty, with why, for a text that names
// nothing of the kind. A condition is given the rows in their order.
TFrameMatch MakeFrameMatch(TFindKind kind, const std::string &text, const TBusDatabases &dbs, const TTraceStore &store,
                           std::string &why);

struct TFound {
  int64_t Row = -1;  // none matched
  size_t Number = 0; // the row's place among those that match, from 1
  size_t Total = 0;
  bool Wrapped = false; // from the start (or the end) again
};
// The next row that matches after `current` (or the one before it), of
// `rows` whose lines lineOf gives; -1 for current: none (from the start
// forward, from the end back). One pass over every row: the count too.
TFound FindRow(const TTraceStore &store, size_t rows, const std::function<size_t(size_t row)> &lineOf,
               const TFrameMatch &matches, int64_t current, bool forward);
// What a find says of what it found for `text`: "Match 2 of 5", "Match 1 of
// 5, from the start again", or that no row matches.
std::string FoundText(const TFound &found, bool forward, const std::string &text);
