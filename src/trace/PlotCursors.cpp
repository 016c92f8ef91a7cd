// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotCursors.h"

#include "frame/Numbers.h"

#include <algorithm>

bool ValueHeld(const TPointStore &points, int64_t t, TPlotPoint &held) {
  // The first point after t, then the one before it.
  const size_t after = points.LowerBound(t + 1);
  // after is 0 when the store is empty or every point lies after t.
  if (after == 0)
    return false;
  held = points[after - 1];
  return true;
}

TSpanFigures SpanFigures(const TPointStore &points, int64_t fromUs, int64_t toUs) {
  TSpanFigures f;
  if (toUs < fromUs)
    std::swap(fromUs, toUs);
  // toUs + 1 makes the span include the points stamped exactly at toUs.
  const size_t first = points.LowerBound(fromUs), last = points.LowerBound(toUs + 1);
  if (first == last)
    return f;
  size_t lo = first, hi = first;
  points.Extremes(first, last, lo, hi);
  const double sum = points.Sum(first, last);
  f.Count = last - first;
  f.Minimum = points[lo].Value;
  f.Maximum = points[hi].Value;
  // first differs from last here, so Count is at least one.
  f.Mean = sum / static_cast<double>(f.Count);
  return f;
}

std::string ReadingText(const TCurve &curve, double value) {
  const TSignal &s = curve.Sig();
  std::string text = FormatDouble(value);
  if (!s.Unit.empty())
    text += " " + s.Unit;
  // The physical value is turned back into raw to look up its name in the value table.
  if (const std::string *name = ValueText(s, RawFromPhysical(s, value)))
    text += " (" + *name + ")";
  return text;
}

std::vector<TValuePair> PairValues(const TPointStore &x, const TPointStore &y, int64_t fromUs, int64_t toUs,
                                   size_t most) {
  std::vector<TValuePair> pairs;
  if (toUs < fromUs)
    std::swap(fromUs, toUs);
  const size_t first = y.LowerBound(fromUs), last = y.LowerBound(toUs + 1);
  if (first >= last || most == 0)
    return pairs;
  // The step is the point count divided by most, rounded up. For example, 1000 points with most
  // 300 give step 4 and 250 pairs.
  const size_t step = std::max<size_t>(1, (last - first + most - 1) / most);
  pairs.reserve((last - first) / step + 1);
  for (size_t i = first; i < last; i += step) {
    TPlotPoint held;
    // A y point earlier than x's first point gives no pair, so fewer than most pairs can come
    // back.
    if (ValueHeld(x, y[i].TimeUs, held))
      pairs.push_back({held.Value, y[i].Value});
  }
  return pairs;
}
