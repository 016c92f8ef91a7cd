// SPDX-License-Identifier: GPL-3.0-or-later
// Two traces compared: identifiers in one only, periods, counts, the bytes
// and the signals whose ranges differ, by bus.

#include "analysis/Compare.h"
#include "database/BusDatabases.h"
#include "database/DatabaseFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TFrame Frame(uint32_t id, uint8_t channel, int64_t us, std::vector<uint8_t> data) {
  TFrame f;
  f.ID = id;
  f.Channel = channel;
  f.TimeUs = us;
  f.DLC = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.Data);
  return f;
}

TEST(Compare, WhatDiffersBetweenTwoTraces) {
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 200 EngineData: 2 X\n"
                                        " SG_ EngineSpeed : 0|16@1+ (1,0) [0|8000] \"rpm\" X\n");
  ASSERT_TRUE(file.Database);
  TBusDatabases dbs;
  dbs.Add(TBusDatabases::EveryBus, std::make_shared<const TDatabase>(std::move(*file.Database)));
  TTraceFigures a(&dbs), b(&dbs);
  for (int i = 0; i < 100; ++i) {
    // 0C8 every 10 ms in both, its speed up to 3000 in A and 6000 in B;
    // 100 on bus 1 every 20 ms in A and 40 ms in B, byte 1 changed in B;
    // 100 on bus 2 and 7DF in A alone, 7E8 in B alone.
    a.Add(Frame(0x0C8, 1, i * 10000, {static_cast<uint8_t>(i * 30 % 256), static_cast<uint8_t>(i * 30 / 256)}));
    b.Add(Frame(0x0C8, 1, i * 10000, {static_cast<uint8_t>(i * 60 % 256), static_cast<uint8_t>(i * 60 / 256)}));
    if (i % 2 == 0)
      a.Add(Frame(0x100, 1, i * 10000, {1, 2, 3}));
    if (i % 4 == 0)
      b.Add(Frame(0x100, 1, i * 10000, {1, 9, 3}));
    a.Add(Frame(0x100, 2, i * 10000, {0}));
    if (i == 5)
      a.Add(Frame(0x7DF, 1, i * 10000, {2, 1, 0}));
    if (i == 6)
      b.Add(Frame(0x7E8, 1, i * 10000, {3, 0x41, 0}));
  }
  const std::vector<TComparisonRow> rows = CompareTraces(a, b);
  ASSERT_EQ(rows.size(), 5u);
  auto text = [&](size_t i) { return rows[i].Text(); };
  EXPECT_EQ(rows[0].Key.Id, 0x0C8u);
  EXPECT_EQ(rows[0].Message, "EngineData");
  EXPECT_FALSE(rows[0].PeriodDiffers);
  EXPECT_EQ(text(0), "bytes 0, 1; EngineSpeed 0..2970 -> 0..5940");
  EXPECT_EQ(rows[0].SignalNames, std::vector<std::string>{"EngineData.EngineSpeed"});
  EXPECT_EQ(rows[1].Key.Id, 0x100u);
  EXPECT_EQ(rows[1].Key.Channel, 1);
  EXPECT_EQ(rows[1].CountA, 50u);
  EXPECT_EQ(rows[1].CountB, 25u);
  EXPECT_EQ(text(1), "period 20.0 -> 40.0 ms; byte 1");
  EXPECT_EQ(rows[2].Key.Id, 0x7DFu);
  EXPECT_EQ(text(2), "only in A");
  EXPECT_EQ(rows[3].Key.Id, 0x7E8u);
  EXPECT_EQ(text(3), "only in B");
  EXPECT_EQ(rows[4].Key.Channel, 2);
  EXPECT_EQ(text(4), "only in A");
  // A trace against itself: nothing differs.
  for (const TComparisonRow &r : CompareTraces(a, a))
    EXPECT_FALSE(r.Differs()) << r.Text();
}

} // namespace
