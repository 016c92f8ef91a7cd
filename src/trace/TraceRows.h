// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows a view of a trace shows: every line looked at, or those a filter
// passes, as an index of their line numbers (4 bytes a row), extended as
// lines come and renumbered when a bounded trace drops its oldest. The live
// log and a log file's trace window both list their trace through it.

#include "frame/LogLine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TTraceStore;

// Grows a vector without zeroing what is written next anyway.
template <class T> struct TUninitialised : std::allocator<T> {
  template <class U> struct rebind { using other = TUninitialised<U>; };
  template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

class TTraceRows {
public:
  // Whether a line (and its number in the store) is shown.
  using TPasses = std::function<bool(const TLogLine &line, size_t at)>;
  // How a filter may be asked: of the lines in their order, or of any line
  // at any time, which lets a long trace be looked through on several cores.
  enum class TOrder { InOrder, Any };

  // A filter (none: every line), from the store's first line again: no line
  // is looked at until Extend.
  void SetFilter(TPasses passes, TOrder order = TOrder::InOrder);
  bool Filtered() const { return static_cast<bool>(FPasses); }
  // No line looked at, the filter kept: the store began again.
  void Clear();
  // Looks at the store's lines up to (not including) `lines`.
  void Extend(const TTraceStore &store, size_t lines);
  // Of the lines looked at: how many are rows, and which line a row is.
  size_t Rows() const { return FPasses ? FRows.size() : FLooked; }
  size_t Looked() const { return FLooked; }
  size_t Line(size_t row) const { return FPasses ? FRows[row] : row; }
  // The first row showing this line or a later one; -1: none.
  int64_t RowAtOrAfter(size_t line) const;
  // Rows of lines before `line`.
  size_t RowsBefore(size_t line) const;
  // The store's oldest lines went: their rows go, the rest count from the
  // first kept line.
  void DropOldest(size_t lines);
  // Does this line pass (every line without a filter)? A line looked at is
  // answered by the rows, without asking the filter again.
  bool Passes(const TTraceStore &store, size_t line) const;

private:
  TPasses FPasses;
  TOrder FOrder = TOrder::InOrder;
  // Filtered: the lines that pass, by their number (a trace's rows stay
  // within 32 bits). One array: made anew in one go when the filter changes,
  // which is what the user waits for.
  std::vector<uint32_t, TUninitialised<uint32_t>> FRows;
  size_t FLooked = 0;
};
