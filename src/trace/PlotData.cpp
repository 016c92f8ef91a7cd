// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotData.h"

#include "frame/Frame.h"
#include "protocol/J1939.h"
#include "trace/TraceStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The strict comparisons keep the earliest index among equal extremes.
void TPointStore::Widen(TBlock &b, size_t a, double v) {
  if (v < b.Min) {
    b.Min = v;
    b.Lo = a;
  }
  if (v > b.Max) {
    b.Max = v;
    b.Hi = a;
  }
  b.Sum += v;
}

void TPointStore::Add(TPlotPoint p) {
  // A point no older than the last one goes at the end, and only its block is touched.
  if (FPoints.empty() || FPoints.back().TimeUs <= p.TimeUs) {
    FPoints.push_back(p);
    // The absolute index also counts the dropped points; with FDropped 40 and 25 points kept, the
    // new point is 64.
    const size_t a = FDropped + FPoints.size() - 1;
    // Index 64 belongs to block 2; with FFirstBlock 1 and one block kept, 1 + 1 = 2, so a new
    // block starts.
    if (a / BlockSize == FFirstBlock + FBlocks.size())
      FBlocks.push_back({a, a, p.Value, p.Value, p.Value});
    else
      Widen(FBlocks.back(), a, p.Value);
    return;
  }
  // upper_bound puts the point after any others with the same stamp.
  const size_t at = static_cast<size_t>(
      std::upper_bound(FPoints.begin(), FPoints.end(), p.TimeUs,
                       [](int64_t t, const TPlotPoint &q) { return t < q.TimeUs; }) -
      FPoints.begin());
  FPoints.insert(FPoints.begin() + static_cast<std::ptrdiff_t>(at), p);
  // The insertion moves every later point up by one, so each block from the inserted point's block
  // on is recomputed.
  RebuildFrom(FDropped + at);
}

// The blocks from the one holding the absolute index on, after the points
// there moved.
void TPointStore::RebuildFrom(size_t absolute) {
  const size_t block = absolute / BlockSize;
  // Only the blocks before the one holding the absolute index are kept.
  FBlocks.resize(block - FFirstBlock);
  // When that block's start was dropped, it is rebuilt from its remaining points only.
  for (size_t a = std::max(block * BlockSize, FDropped); a < FDropped + FPoints.size(); ++a) {
    const double v = Absolute(a).Value;
    if (a / BlockSize == FFirstBlock + FBlocks.size())
      FBlocks.push_back({a, a, v, v, v});
    else
      Widen(FBlocks.back(), a, v);
  }
}

void TPointStore::DropFront() {
  if (FPoints.empty())
    return;
  FPoints.pop_front();
  ++FDropped;
  // A block partly dropped is never used (its extremes may be gone); it goes
  // when its last point does.
  if (FDropped % BlockSize == 0) {
    FBlocks.pop_front();
    ++FFirstBlock;
  }
}

void TPointStore::Shift(int64_t byUs) {
  // The blocks hold only values and indices, so moving the times leaves them valid.
  for (TPlotPoint &p : FPoints)
    p.TimeUs += byUs;
}

void TPointStore::Clear() {
  FPoints.clear();
  FBlocks.clear();
  FDropped = 0;
  FFirstBlock = 0;
}

size_t TPointStore::LowerBound(int64_t t) const {
  return static_cast<size_t>(
      std::lower_bound(FPoints.begin(), FPoints.end(), t, [](const TPlotPoint &p, int64_t v) { return p.TimeUs < v; }) -
      FPoints.begin());
}

void TPointStore::Extremes(size_t first, size_t last, size_t &lo, size_t &hi) const {
  lo = hi = first;
  if (first >= last)
    return;
  double min = FPoints[first].Value, max = min;
  for (size_t i = first; i < last;) {
    const size_t a = FDropped + i;
    // A block stands in for its points only when i starts it and the whole block lies inside the
    // range. A partly dropped block starts below FDropped, so no i ever starts it.
    if (a % BlockSize == 0 && i + BlockSize <= last) {
      const TBlock &b = FBlocks[a / BlockSize - FFirstBlock];
      if (b.Min < min) {
        min = b.Min;
        // Block indices are absolute, so FDropped is taken off to get the store's index.
        lo = b.Lo - FDropped;
      }
      if (b.Max > max) {
        max = b.Max;
        hi = b.Hi - FDropped;
      }
      i += BlockSize;
      continue;
    }
    const double v = FPoints[i].Value;
    if (v < min) {
      min = v;
      lo = i;
    }
    if (v > max) {
      max = v;
      hi = i;
    }
    ++i;
  }
}

double TPointStore::Sum(size_t first, size_t last) const {
  double sum = 0;
  for (size_t i = first; i < last;) {
    const size_t a = FDropped + i;
    if (a % BlockSize == 0 && i + BlockSize <= last) {
      // The same rule as in Extremes: only whole blocks inside the range are summed at once.
      sum += FBlocks[a / BlockSize - FFirstBlock].Sum;
      i += BlockSize;
      continue;
    }
    sum += FPoints[i++].Value;
  }
  return sum;
}

bool TCurve::Takes(uint32_t id, bool extended) const {
  if (extended != Message.Extended)
    return false;
  if (!ByGroup)
    return id == Id;
  // Frames match when their parameter group and source match; priority and destination are
  // ignored.
  const TJ1939Id mine = SplitJ1939Id(Id), theirs = SplitJ1939Id(id);
  return mine.Pgn == theirs.Pgn && mine.Source == theirs.Source;
}

std::string TCurve::Title() const { return (Tag.empty() ? "" : Tag + ": ") + Message.Name + '.' + Sig().Name; }

std::string TCurve::Label() const {
  std::string label = Title();
  if (ByGroup) {
    char source[8];
    // The source address is written as two hex digits.
    std::snprintf(source, sizeof source, " SA %02X", SplitJ1939Id(Id).Source);
    label += source;
  }
  return Sig().Unit.empty() ? label : label + " (" + Sig().Unit + ")";
}

int TPlotData::Find(uint32_t id, bool extended, const std::string &signal, uint8_t channel) const {
  for (size_t i = 0; i < FCurves.size(); ++i) {
    const TCurve &c = FCurves[i];
    // Tagged curves never match, and the channel must be equal, so 0 finds only curves for every
    // bus.
    if (c.Tag.empty() && c.Takes(id, extended) && c.Channel == channel && c.Sig().Name == signal)
      return static_cast<int>(i);
  }
  return -1;
}

int TPlotData::Add(const TDbMessage &message, size_t signal, uint32_t id, bool byGroup, uint8_t channel) {
  if (signal >= message.Signals.size())
    return -1;
  // Grouping applies only to 29-bit messages.
  byGroup = byGroup && message.Extended;
  // An existing curve for the same frames, bus and signal name is returned instead of a second
  // one.
  const int found = Find(id, message.Extended, message.Signals[signal].Name, channel);
  if (found >= 0)
    return found;
  TCurve c;
  c.Message = message;
  c.Signal = signal;
  c.Id = id;
  c.ByGroup = byGroup;
  c.Channel = channel;
  FCurves.push_back(std::move(c));
  return static_cast<int>(FCurves.size()) - 1;
}

int TPlotData::Adopt(TCurve curve) {
  FCurves.push_back(std::move(curve));
  return static_cast<int>(FCurves.size()) - 1;
}

void TPlotData::Remove(int curve) {
  if (curve >= 0 && curve < static_cast<int>(FCurves.size()))
    FCurves.erase(FCurves.begin() + curve);
}

void TPlotData::ClearPoints() {
  for (TCurve &c : FCurves)
    c.Points.Clear();
}

void TPlotData::BeginConnection(int64_t wallUs) {
  // The origin is set at the first connection only, and later connections get their offset from
  // it.
  if (FOriginWallUs < 0)
    FOriginWallUs = wallUs;
  FOffsetUs = wallUs - FOriginWallUs;
}

bool TPlotData::Take(const TLogLine &line) {
  if (FCurves.empty())
    return false;
  bool taken = false;
  for (TCurve &c : FCurves)
    taken |= TakeInto(c, line, line.Data, line.TimeUs + FOffsetUs);
  return taken;
}

bool FeedFromTrace(TPlotData &plot, const TTraceStore &trace, size_t from, size_t to, int64_t offsetUs, int curve) {
  const auto curves = static_cast<int>(plot.Curves().size());
  // A curve index beyond the count leaves first at or past last, so nothing is fed.
  const int first = curve >= 0 ? curve : 0, last = curve >= 0 ? std::min(curve + 1, curves) : curves;
  bool taken = false;
  for (size_t i = from; i < to; ++i) {
    const TLogLine &line = trace.At(i);
    for (int c = first; c < last; ++c)
      taken |= plot.TakeFor(c, line, line.TimeUs + offsetUs, trace.Payload(i));
  }
  return taken;
}

bool TPlotData::TakeFor(int curve, const TLogLine &line, int64_t plotUs, const uint8_t *payload) {
  return curve >= 0 && curve < static_cast<int>(FCurves.size()) &&
         TakeInto(FCurves[static_cast<size_t>(curve)], line, payload ? payload : line.Data, plotUs);
}

bool TPlotData::TakeInto(TCurve &c, const TLogLine &msg, const uint8_t *payload, int64_t plotUs) {
  if (IsRemote(msg) || IsErrorFrame(msg) || !c.TakesFrom(msg.Channel) || !c.Takes(MaskedId(msg), IsExtended(msg)))
    return false;
  // A line's own bytes are its payload only up to eight (TLogLine::Holds).
  const int length = payload == msg.Data ? std::min(PayloadLength(msg), MaxDataLength) : PayloadLength(msg);
  const auto value = DecodeSignal(c.Message, c.Sig(), payload, length);
  if (!value)
    return false;
  const TPlotPoint p{plotUs, value->Value};
  if (!std::isfinite(p.Value)) // a float signal's NaN has no place on an axis
    return false;
  // Frames come in time order per direction; a point older than the last
  // (the other direction's clock running behind) goes in its place.
  c.Points.Add(p);
  // Each point beyond the limit drops one point from the front.
  if (c.Points.Size() > FMaxPoints)
    c.Points.DropFront();
  return true;
}

bool TPlotData::Span(int64_t &firstUs, int64_t &lastUs) const {
  bool any = false;
  for (const TCurve &c : FCurves) {
    if (c.Points.Empty())
      continue;
    // The first curve with points sets both ends, and the others widen them.
    firstUs = any ? std::min(firstUs, c.Points.Front().TimeUs) : c.Points.Front().TimeUs;
    lastUs = any ? std::max(lastUs, c.Points.Back().TimeUs) : c.Points.Back().TimeUs;
    any = true;
  }
  return any;
}

void Decimate(const TPointStore &points, int64_t fromUs, int64_t toUs, int columns, std::vector<TPlotPoint> &out) {
  out.clear();
  if (points.Empty() || toUs <= fromUs || columns <= 0)
    return;
  size_t i = points.LowerBound(fromUs);
  // INT64_MAX means "to the end", which also keeps toUs + 1 from overflowing.
  const size_t end = toUs == INT64_MAX ? points.Size() : points.LowerBound(toUs + 1);
  // The point before fromUs is added, so the line runs in from the left edge.
  if (i > 0)
    out.push_back(points[i - 1]);
  // For example, 0 to 1,000,000 µs over 500 columns gives 2000 µs a column.
  const double perColumn = static_cast<double>(toUs - fromUs) / columns;
  while (i < end) {
    // One column: its points' smallest and largest, in the order they came.
    const int column =
        std::min(columns - 1, static_cast<int>(static_cast<double>(points[i].TimeUs - fromUs) / perColumn));
    // At least i + 1, so the loop advances even when the rounded column end falls at or before i.
    const size_t next = column == columns - 1
                            ? end
                            : std::min(end, std::max(i + 1, points.LowerBound(fromUs + static_cast<int64_t>(
                                                                                          perColumn * (column + 1)))));
    size_t lo, hi;
    points.Extremes(i, next, lo, hi);
    // The smaller index goes first, so the two extremes come out in time order; when they are the
    // same point, it is written once.
    out.push_back(points[std::min(lo, hi)]);
    if (lo != hi)
      out.push_back(points[std::max(lo, hi)]);
    i = next;
  }
  // The first point after toUs is added, so the line runs on to the right edge.
  if (end < points.Size())
    out.push_back(points[end]);
}
