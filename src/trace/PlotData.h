// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values of the plotted signals over time: one curve per signal, fed
// with every frame of its message, and the reduction of a curve to what a
// plot of a given width can show (the smallest and largest value of each
// pixel column), so that drawing costs the same for a minute as for hours.
// No window code: the plot window draws what this holds.

#include "database/Database.h"
#include "frame/LogLine.h"

#include <cstdint>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct TPlotPoint {
  int64_t TimeUs;
  double Value;
};

// A curve's points in time order, with the smallest and largest (and the
// sum) of each block of BlockSize points at hand, so that the extremes of a long run of
// points cost a look at each block, not at each point.
class TPointStore {
public:
  static constexpr size_t BlockSize = 32;
  // In its place by time (at the end, as frames come, costs nothing more).
  void Add(TPlotPoint p);
  void DropFront();
  void Clear();
  size_t Size() const { return FPoints.size(); }
  bool Empty() const { return FPoints.empty(); }
  const TPlotPoint &operator[](size_t i) const { return FPoints[i]; }
  const TPlotPoint &Front() const { return FPoints.front(); }
  const TPlotPoint &Back() const { return FPoints.back(); }
  // The first point at or after t (Size() when none).
  size_t LowerBound(int64_t t) const;
  // The points with the smallest and the largest value among [first, last).
  void Extremes(size_t first, size_t last, size_t &lo, size_t &hi) const;
  // The sum of the values of [first, last), a block at a time.
  double Sum(size_t first, size_t last) const;
  // Every point moved by the time given (a trace put on another's clock).
  void Shift(int64_t byUs);

private:
  // The extremes' values beside their places: a long span's extremes are
  // found in the blocks alone, without a look at the points.
  struct TBlock {
    size_t Lo, Hi; // absolute indices
    double Min, Max, Sum;
  };
  void RebuildFrom(size_t absolute);
  static void Widen(TBlock &b, size_t absolute, double value);
  const TPlotPoint &Absolute(size_t a) const { return FPoints[a - FDropped]; }
  std::deque<TPlotPoint> FPoints;
  std::deque<TBlock> FBlocks; // block k covers absolute [(FFirstBlock + k) * BlockSize, ...)
  size_t FDropped = 0;        // points dropped from the front over the store's life
  size_t FFirstBlock = 0;
};

struct TCurve {
  // A copy: a curve keeps its meaning when another database is loaded.
  TDbMessage Message;
  size_t Signal = 0;
  // The frames it takes: those of Id; with a J1939 database, those of Id's
  // parameter group from Id's source, whatever their priority and
  // destination (one node's values, never two nodes' mixed).
  uint32_t Id = 0;
  bool ByGroup = false;
  // The bus whose frames it takes (a message of that bus's database); 0:
  // every bus's.
  uint8_t Channel = 0;
  // Which of several traces plotted together the values come from ("A",
  // "B"); empty for a plot of one trace.
  std::string Tag;
  TPointStore Points;
  const TSignal &Sig() const { return Message.Signals[Signal]; }
  bool Takes(uint32_t id, bool extended) const;
  bool TakesFrom(uint8_t channel) const { return Channel == 0 || Channel == channel; }
  // "Message.Signal" ("A: Message.Signal" with a tag).
  std::string Title() const;
  // "Message.Signal (unit)", with " SA nn" after the signal by group.
  std::string Label() const;
};

class TPlotData {
public:
  // An hour of a signal sent every millisecond; beyond it the oldest go.
  static constexpr size_t MaxPoints = 3600000;

  // At most maxPoints a curve (a file's plot holds all its values).
  explicit TPlotData(size_t maxPoints = MaxPoints) : FMaxPoints(maxPoints) {}

  // The curve of the signal that takes the frames of id (of the bus, 0:
  // every bus), or -1; an adopted curve of a tagged trace is never found.
  int Find(uint32_t id, bool extended, const std::string &signal, uint8_t channel = 0) const;
  // Starts plotting the signal (its curve's index; the existing one when it
  // has one): in the frames of the message's identifier, or of id, by its
  // J1939 parameter group and source when byGroup.
  int Add(const TDbMessage &message, size_t signal) { return Add(message, signal, message.Id, false); }
  int Add(const TDbMessage &message, size_t signal, uint32_t id, bool byGroup, uint8_t channel = 0);
  // A curve made elsewhere, values and all (another trace's, tagged).
  int Adopt(TCurve curve);
  // The curves and their values, moved out (none left here).
  std::vector<TCurve> Release() {
    std::vector<TCurve> out;
    out.swap(FCurves);
    return out;
  }
  void Remove(int curve);
  // Drops the values, keeps the curves.
  void ClearPoints();
  // The plot's clock runs on over connections: its zero is the first
  // connection's start, and a line's stamp (microseconds since its own
  // connection's start) counts from this connection's (wall-clock
  // microseconds since the Unix epoch).
  void BeginConnection(int64_t wallUs);
  // The frame's values for each curve of its message, when the frame holds
  // the signal; true when any was taken.
  bool Take(const TLogLine &line);
  // The frame's value for one curve, at the time given on the plot's clock
  // (for frames of earlier connections).
  // The payload is the line's own Data unless the trace keeps it apart.
  bool TakeFor(int curve, const TLogLine &line, int64_t plotUs, const uint8_t *payload = nullptr);
  // A wall-clock time on the plot's clock.
  int64_t PlotTime(int64_t wallUs) const { return FOriginWallUs < 0 ? 0 : wallUs - FOriginWallUs; }

  const std::vector<TCurve> &Curves() const { return FCurves; }
  // The first and last time stamps over all curves; false when none has a
  // point.
  bool Span(int64_t &firstUs, int64_t &lastUs) const;

private:
  bool TakeInto(TCurve &c, const TLogLine &msg, const uint8_t *payload, int64_t plotUs);
  std::vector<TCurve> FCurves;
  size_t FMaxPoints;
  int64_t FOriginWallUs = -1;
  int64_t FOffsetUs = 0; // this connection's start on the plot's clock
};

class TTraceStore;
// The trace's lines [from, to) into the curves (one when curve is one),
// each at its stamp plus offsetUs on the plot's clock; true when any value
// was taken. A live trace and a file's are fed alike.
bool FeedFromTrace(TPlotData &plot, const TTraceStore &trace, size_t from, size_t to, int64_t offsetUs = 0,
                   int curve = -1);

// The points of a curve between fromUs and toUs, at most the smallest and
// the largest value of each of the columns in time order, and the nearest
// point beyond either end so that the line runs on to the edges.
void Decimate(const TPointStore &points, int64_t fromUs, int64_t toUs, int columns,
              std::vector<TPlotPoint> &out);
