// SPDX-License-Identifier: GPL-3.0-or-later
// Find in a trace, without a window: each kind of text, the next match from
// a row on or back, round the trace once, and what names nothing.

#include "database/BusDatabases.h"
#include "trace/TraceFind.h"
#include "trace/TraceStore.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceFind, EveryKindFromARowOnOrBackAndRound) {
  TTraceStore store;
  // 100, 200, 100, an FD frame of 300 with 12 bytes, 100.
  const uint32_t ids[] = {0x100, 0x200, 0x100, 0x300, 0x100};
  for (int i = 0; i < 5; ++i) {
    TFrame f;
    f.ID = ids[i];
    f.DLC = 8;
    f.TimeUs = i;
    if (ids[i] == 0x300) {
      f.Flags = frameflag::Fd;
      f.DLC = static_cast<uint8_t>(FdDlc(12));
      f.Data[9] = 0x11;
      f.Data[10] = 0x2A;
      f.Data[11] = 0x3B;
    }
    ASSERT_TRUE(store.Append(f));
  }
  store.Publish();
  auto database = std::make_shared<TDatabase>();
  database->Messages.push_back({0x200, false, "EngineData"});
  database->Index();
  TBusDatabases dbs;
  dbs.Add(TBusDatabases::EveryBus, database);
  const auto everyLine = [](size_t row) { return row; };
  std::string why;

  const TFrameMatch id = MakeFrameMatch(TFindKind::Identifier, "100", dbs, store, why);
  ASSERT_TRUE(id);
  TFound f = FindRow(store, store.Count(), everyLine, id, -1, true);
  EXPECT_EQ(f.Row, 0);
  EXPECT_EQ(f.Total, 3u);
  f = FindRow(store, store.Count(), everyLine, id, 2, true);
  EXPECT_EQ(f.Row, 4);
  EXPECT_EQ(f.Number, 3u);
  f = FindRow(store, store.Count(), everyLine, id, 4, true);
  EXPECT_EQ(f.Row, 0);
  EXPECT_TRUE(f.Wrapped);
  f = FindRow(store, store.Count(), everyLine, id, 2, false);
  EXPECT_EQ(f.Row, 0);
  f = FindRow(store, store.Count(), everyLine, id, -1, false);
  EXPECT_EQ(f.Row, 4);
  EXPECT_FALSE(f.Wrapped);
  // Among the rows a view shows: lines 1, 3 and 4.
  f = FindRow(
      store, 3, [](size_t row) { return row == 0 ? size_t{1} : row + 2; }, id, -1, true);
  EXPECT_EQ(f.Row, 2);
  EXPECT_EQ(f.Total, 1u);

  // A pattern past the eighth byte of an FD frame: its payload is whole.
  const TFrameMatch data = MakeFrameMatch(TFindKind::Data, "11 2? ?B", dbs, store, why);
  ASSERT_TRUE(data);
  EXPECT_EQ(FindRow(store, store.Count(), everyLine, data, -1, true).Row, 3);
  const TFrameMatch name = MakeFrameMatch(TFindKind::Message, "engine", dbs, store, why);
  ASSERT_TRUE(name);
  EXPECT_EQ(FindRow(store, store.Count(), everyLine, name, -1, true).Row, 1);
  const TFrameMatch condition = MakeFrameMatch(TFindKind::Condition, "id == 300", dbs, store, why);
  ASSERT_TRUE(condition) << why;
  EXPECT_EQ(FindRow(store, store.Count(), everyLine, condition, -1, true).Row, 3);
  EXPECT_EQ(
      FindRow(store, store.Count(), everyLine, MakeFrameMatch(TFindKind::Identifier, "7FF", dbs, store, why), -1, true)
          .Total,
      0u);

  // What names nothing says why.
  for (const auto &[kind, text, said] :
       {std::tuple{TFindKind::Identifier, "12G", "no identifier"},
        std::tuple{TFindKind::Data, "1 22", "no data pattern"},
        std::tuple{TFindKind::Data, "11 22 33 44 55 66 77 88 99", "no data pattern"}}) {
    why.clear();
    EXPECT_FALSE(MakeFrameMatch(kind, text, dbs, store, why)) << text;
    EXPECT_NE(why.find(said), std::string::npos) << why;
  }
  why.clear();
  EXPECT_FALSE(MakeFrameMatch(TFindKind::Message, "x", TBusDatabases{}, store, why));
  EXPECT_NE(why.find("none is loaded"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(MakeFrameMatch(TFindKind::Condition, "id ==", dbs, store, why));
  EXPECT_FALSE(why.empty());
}

} // namespace
