// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceRows.h"

#include "frame/Parts.h"
#include "trace/TraceStore.h"

#include <algorithm>

namespace {
// The lines from `from` to `to` that pass, in order, appended to rows. Many
// lines are looked through on several cores at once: it is memory the scan
// waits for, and each core brings its own share. Each part writes where its
// lines are, and the parts then close up.
void PassingLines(const TTraceStore &store, size_t from, size_t to, const TTraceRows::TPasses &passes,
                  std::vector<uint32_t, TUninitialised<uint32_t>> &rows) {
  constexpr size_t LinesPerPart = 2000000;
  const size_t lines = to - from;
  const size_t parts = PartsFor(lines, LinesPerPart);
  const size_t base = rows.size();
  rows.resize(base + lines);
  std::vector<size_t> found(parts);
  auto scan = [&](size_t part) {
    const size_t begin = from + lines * part / parts, end = from + lines * (part + 1) / parts;
    uint32_t *out = rows.data() + base + (begin - from);
    for (size_t line = begin; line < end;) {
      size_t run;
      const TLogLine *l = store.Run(line, run);
      for (const size_t stop = std::min(end, line + run); line < stop; ++line, ++l)
        if (passes(*l, line))
          *out++ = static_cast<uint32_t>(line);
    }
    found[part] = static_cast<size_t>(out - (rows.data() + base + (begin - from)));
  };
  RunParts(parts, scan);
  size_t end = base + found[0];
  for (size_t part = 1; part < parts; ++part) {
    const uint32_t *at = rows.data() + base + lines * part / parts;
    std::copy(at, at + found[part], rows.data() + end);
    end += found[part];
  }
  rows.resize(end);
}
} // namespace

void TTraceRows::SetFilter(TPasses passes, TOrder order) {
  FPasses = std::move(passes);
  FOrder = order;
  FRows = {};
  FLooked = 0;
}

void TTraceRows::Clear() {
  FRows = {};
  FLooked = 0;
}

void TTraceRows::Extend(const TTraceStore &store, size_t lines) {
  if (lines <= FLooked)
    return;
  if (FPasses) {
    if (FOrder == TOrder::Any) {
      PassingLines(store, FLooked, lines, FPasses, FRows);
    } else {
      for (size_t line = FLooked; line < lines; ++line)
        if (FPasses(store.At(line), line))
          FRows.push_back(static_cast<uint32_t>(line));
    }
    // A filter that lets few through keeps little.
    if (FRows.capacity() > 2 * FRows.size() + 1024)
      FRows.shrink_to_fit();
  }
  FLooked = lines;
}

int64_t TTraceRows::RowAtOrAfter(size_t line) const {
  const size_t row = RowsBefore(line);
  return row < Rows() ? static_cast<int64_t>(row) : -1;
}

size_t TTraceRows::RowsBefore(size_t line) const {
  if (!FPasses)
    return std::min(line, FLooked);
  return static_cast<size_t>(std::lower_bound(FRows.begin(), FRows.end(), line) - FRows.begin());
}

void TTraceRows::DropOldest(size_t lines) {
  if (FPasses) {
    const size_t gone = RowsBefore(lines);
    FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(gone));
    for (uint32_t &line : FRows)
      line -= static_cast<uint32_t>(lines);
  }
  FLooked -= std::min(lines, FLooked);
}

bool TTraceRows::Passes(const TTraceStore &store, size_t line) const {
  if (!FPasses)
    return true;
  if (line < FLooked)
    return std::binary_search(FRows.begin(), FRows.end(), static_cast<uint32_t>(line));
  return FPasses(store.At(line), line);
}
