// SPDX-License-Identifier: GPL-3.0-or-later
// The plotted values: taken from frames as their signals are present, and
// reduced to each pixel column's smallest and largest value.

#include "database/DbcReader.h"
#include "database/BusDatabases.h"
#include "database/DatabaseFile.h"
#include "trace/AlignedPlot.h"
#include "trace/PlotData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

TPointStore Wave(int n, int64_t stepUs) {
  TPointStore points;
  for (int i = 0; i < n; ++i)
    points.Add({i * stepUs, std::sin(i * 0.37) * 100 + (i == 500 ? 1000 : 0)});
  return points;
}

// Every column's smallest and largest value, worked out from the points one
// by one, are among the reduced points.
void ExpectColumnExtremes(const TPointStore &points, int64_t from, int64_t to, int columns,
                          const std::vector<TPlotPoint> &out) {
  const double width = double(to - from) / columns;
  for (int c = 0; c < columns; ++c) {
    double lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < points.Size(); ++i) {
      const TPlotPoint &p = points[i];
      if (p.TimeUs >= from && p.TimeUs <= to && std::min(columns - 1, int((p.TimeUs - from) / width)) == c) {
        lo = std::min(lo, p.Value);
        hi = std::max(hi, p.Value);
      }
    }
    auto has = [&](double v) { return std::any_of(out.begin(), out.end(), [&](auto &p) { return p.Value == v; }); };
    EXPECT_TRUE(lo == INFINITY || (has(lo) && has(hi))) << "column " << c;
  }
}

TEST(PlotData, DecimatedColumnsKeepEachExtremeInTimeOrderAndTheEdges) {
  const auto points = Wave(2000, 10); // 0 .. 19,990 us
  std::vector<TPlotPoint> out;
  const int columns = 40;
  const int64_t from = 1000, to = 15000;
  Decimate(points, from, to, columns, out);
  ASSERT_LE(out.size(), size_t(2 * columns + 2));
  // The neighbours beyond either end, so that the line reaches the edges.
  EXPECT_EQ(out.front().TimeUs, from - 10);
  EXPECT_EQ(out.back().TimeUs, to + 10);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](auto &a, auto &b) { return a.TimeUs < b.TimeUs; }));
  ExpectColumnExtremes(points, from, to, columns, out);
  // The spike at point 500 (5,000 us) survives the reduction.
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](auto &p) { return p.TimeUs == 5000; }));

  // A span with no point in it: only the neighbours; none at all outside the data.
  Decimate(points, 5001, 5009, columns, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].TimeUs, 5000);
  EXPECT_EQ(out[1].TimeUs, 5010);
  Decimate(points, 30000, 40000, columns, out);
  ASSERT_EQ(out.size(), 1u);
  Decimate(TPointStore(), 0, 100, columns, out);
  EXPECT_TRUE(out.empty());
}

// The blocks that stand for runs of points stay true when points go from the
// front, come out of time order or are cleared.
TEST(PlotData, ExtremesStayTrueAfterDropsLateStampsAndClearing) {
  TPointStore points = Wave(3000, 10);
  for (int i = 0; i < 45; ++i) // the front block's extremes are among these
    points.DropFront();
  for (int64_t t : {29975, 12345, 455, 20001})
    points.Add({t, t == 12345 ? -5000.0 : 7000.0});
  ASSERT_EQ(points.Size(), 3000u - 45 + 4);
  for (size_t i = 1; i < points.Size(); ++i)
    ASSERT_LE(points[i - 1].TimeUs, points[i].TimeUs);
  std::vector<TPlotPoint> out;
  for (int columns : {1, 7, 64, 5000}) {
    Decimate(points, 0, 30000, columns, out);
    ExpectColumnExtremes(points, 0, 30000, columns, out);
  }
  points.Clear();
  points.Add({5, 1});
  points.Add({6, 2});
  Decimate(points, 0, 10, 1, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].Value, 2);
}

TEST(PlotData, FramesFeedTheirSignalsWhenPresentAndInTimeOrder) {
  const TDatabase db = ReadDbc("BO_ 1000 Temps: 3 X\n"
                                        " SG_ Page M : 0|8@1+ (1,0) [0|1] \"\" X\n"
                                        " SG_ Coolant m0 : 8|8@1+ (1,-40) [-40|215] \"degC\" X\n"
                                        " SG_ Intake m1 : 8|8@1+ (1,-40) [-40|215] \"degC\" X\n");
  ASSERT_TRUE(db.Errors.empty());
  TPlotData plot;
  const TDbMessage &m = db.Messages[0];
  ASSERT_EQ(plot.Add(m, 1), 0);
  ASSERT_EQ(plot.Add(m, 1), 0); // the same signal once
  EXPECT_EQ(plot.Find(1000, false, "Coolant"), 0);
  EXPECT_EQ(plot.Find(1000, true, "Coolant"), -1);
  auto frame = [](uint8_t page, uint8_t value, int64_t us, uint32_t id = 1000) {
    TFrame msg{};
    msg.ID = id;
    msg.DLC = 3;
    msg.Data[0] = page;
    msg.Data[1] = value;
    return TLogLine::From(TDirection::Rx, msg, us);
  };
  EXPECT_TRUE(plot.Take(frame(0, 100, 10)));
  EXPECT_FALSE(plot.Take(frame(1, 100, 20)));         // page 1: not the coolant
  EXPECT_FALSE(plot.Take(frame(0, 100, 30, 1001)));   // another message
  EXPECT_TRUE(plot.Take(frame(0, 140, 40)));
  EXPECT_TRUE(plot.Take(frame(0, 120, 25)));          // an older stamp goes in its place
  const auto &points = plot.Curves()[0].Points;
  ASSERT_EQ(points.Size(), 3u);
  EXPECT_EQ(points[0].Value, 60);
  EXPECT_EQ(points[1].TimeUs, 25);
  EXPECT_EQ(points[1].Value, 80);
  EXPECT_EQ(points[2].Value, 100);
  int64_t first, last;
  ASSERT_TRUE(plot.Span(first, last));
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 40);
  // A second connection's stamps start again from 0; the plot's clock runs on.
  plot.BeginConnection(1'000'000);
  plot.BeginConnection(1'000'500);
  EXPECT_TRUE(plot.Take(frame(0, 90, 10)));
  EXPECT_EQ(points[3].TimeUs, 510);
  EXPECT_TRUE(plot.TakeFor(0, frame(0, 90, 0), plot.PlotTime(1'000'045)));
  EXPECT_EQ(points[3].TimeUs, 45);
  plot.ClearPoints();
  EXPECT_FALSE(plot.Span(first, last));
  EXPECT_EQ(plot.Curves().size(), 1u);
  plot.Remove(0);
  EXPECT_FALSE(plot.Take(frame(0, 100, 50)));
}

} // namespace

// Two traces on one axis: each one's values at their times less the time
// its event first came, tagged by trace; a trace without the event gives
// no curve; a name no database has is said.
TEST(PlotData, TwoTracesAlignedAtAnEvent) {
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 200 Engine: 2 X\n"
                                        " SG_ Speed : 0|8@1+ (10,0) [0|2550] \"rpm\" X\n"
                                        " SG_ Door : 8|1@1+ (1,0) [0|1] \"\" X\n"
                                        "BO_ 300 Gearbox: 1 X\n SG_ Speed : 0|8@1+ (1,0) [0|255] \"\" X\n");
  ASSERT_TRUE(file.Database);
  TBusDatabases dbs;
  dbs.Add(2, std::make_shared<const TDatabase>(std::move(*file.Database)));
  std::vector<TPlotSignal> wanted;
  std::string why;
  EXPECT_FALSE(FindPlotSignals("Engine.Speed, Pressure", dbs, wanted, why));
  EXPECT_EQ(why, "no database has a signal \"Pressure\"");
  EXPECT_FALSE(FindPlotSignals(" , ", dbs, wanted, why));
  ASSERT_TRUE(FindPlotSignals("Engine.Speed", dbs, wanted, why)) << why;
  ASSERT_EQ(wanted.size(), 1u);
  EXPECT_EQ(wanted[0].Channel, 2); // the database's bus
  ASSERT_TRUE(FindPlotSignals("Speed", dbs, wanted, why));
  ASSERT_EQ(wanted.size(), 2u); // both messages' Speed

  auto line = [](uint32_t id, int64_t us, uint8_t b0, uint8_t b1, uint8_t channel = 2) {
    TFrame f{};
    f.ID = id;
    f.DLC = 2;
    f.Channel = channel;
    f.Data[0] = b0;
    f.Data[1] = b1;
    return TLogLine::From(TDirection::Rx, f, us);
  };
  std::string error;
  auto door = TCondition::Parse("Door == 1", &dbs, error);
  ASSERT_TRUE(door) << error;
  TPlotData plot;
  ASSERT_TRUE(FindPlotSignals("Engine.Speed", dbs, wanted, why));
  // A: the door opens at 3 s; B: at 5 s, after a frame of bus 1 that the
  // bus-2 database does not describe.
  TAlignedTrace a(wanted, door.get()), b(wanted, door.get()), never(wanted, door.get()), start(wanted, nullptr);
  for (int i = 0; i < 8; ++i) {
    a.Add(line(200, 1'000'000 + i * 1'000'000, static_cast<uint8_t>(i), i >= 2 ? 1 : 0));
    never.Add(line(200, i * 1'000'000, 1, 0));
  }
  EXPECT_TRUE(a.EventFound());
  EXPECT_EQ(a.EventUs(), 3'000'000);
  for (int i = 0; i < 8; ++i) {
    b.Add(line(200, i * 1'000'000, 1, 1, 1));
    b.Add(line(200, i * 1'000'000 + 500, static_cast<uint8_t>(10 + i), i >= 5 ? 1 : 0));
  }
  for (int i = 0; i < 3; ++i)
    start.Add(line(200, 7'000'000 + i * 100, 9, 0));
  EXPECT_EQ(b.EventUs(), 5'000'500);
  EXPECT_FALSE(never.EventFound());
  a.MoveInto(plot, "A");
  b.MoveInto(plot, "B");
  never.MoveInto(plot, "C");
  start.MoveInto(plot, "D");
  ASSERT_EQ(plot.Curves().size(), 3u);
  const TCurve &ca = plot.Curves()[0], &cb = plot.Curves()[1], &cd = plot.Curves()[2];
  EXPECT_EQ(ca.Label(), "A: Engine.Speed (rpm)");
  EXPECT_EQ(cb.Title(), "B: Engine.Speed");
  ASSERT_EQ(ca.Points.Size(), 8u);
  EXPECT_EQ(ca.Points[0].TimeUs, -2'000'000);
  EXPECT_EQ(ca.Points[2].TimeUs, 0);
  EXPECT_EQ(ca.Points[2].Value, 20);
  ASSERT_EQ(cb.Points.Size(), 8u); // bus 1's frames are not the curve's
  EXPECT_EQ(cb.Points[5].TimeUs, 0);
  EXPECT_EQ(cb.Points[5].Value, 150);
  EXPECT_EQ(cb.Points[0].TimeUs, -5'000'000);
  EXPECT_EQ(cd.Points[2].TimeUs, 200); // aligned at its first frame
  // A tagged curve is another trace's: the trace's own is not it.
  EXPECT_EQ(plot.Find(200, false, "Speed", 2), -1);
}
