// SPDX-License-Identifier: GPL-3.0-or-later
// What a plot's cursors read off its curves: each curve's value at a time
// (the value its last frame set, held until the next, as on the bus), and
// between two times the count, smallest, largest and mean of its values.
// No window code: the plot window shows what this answers.
#pragma once

#include "PlotData.h"

#include <cstdint>
#include <string>
#include <vector>

// The point whose value holds at t: the last at or before it; false before
// the first.
bool ValueHeld(const TPointStore &points, int64_t t, TPlotPoint &held);

struct TSpanFigures {
  size_t Count = 0;
  double Minimum = 0, Maximum = 0, Mean = 0;
};
// The values of the points from fromUs to toUs, both included.
TSpanFigures SpanFigures(const TPointStore &points, int64_t fromUs, int64_t toUs);

// A curve's value as a reading says it: the number with its unit, and the
// name its value table gives it ("4 (Fourth)").
std::string ReadingText(const TCurve &curve, double value);

// One signal against another over a span: for each value of y between
// fromUs and toUs (both included), the value x held then; at most `most`
// pairs, taken evenly through the span.
struct TValuePair {
  double X, Y;
};
std::vector<TValuePair> PairValues(const TPointStore &x, const TPointStore &y, int64_t fromUs, int64_t toUs,
                                   size_t most);
