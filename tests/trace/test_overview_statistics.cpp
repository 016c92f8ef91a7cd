// SPDX-License-Identifier: GPL-3.0-or-later
// The overview's statistics of a trace: periods and jitter from the newest
// stamps, entries apart by kind and direction, lateness against the
// database's periods, and the database's expected messages never seen.

#include "database/DbcReader.h"
#include "trace/LogStatistics.h"
#include "trace/OverviewStatistics.h"

#include <gtest/gtest.h>

namespace {

TLogLine Frame(uint32_t id, int64_t us, TDirection dir = TDirection::Rx, bool extended = false, uint8_t b0 = 1) {
  TFrame m{};
  m.ID = id;
  SetExtended(m, extended);
  m.DLC = 1;
  m.Data[0] = b0;
  return TLogLine::From(dir, m, us);
}

TEST(OverviewStatistics, PeriodsJitterLatenessAndMissingMessages) {
  const TDatabase db = ReadDbc("BO_ 256 Fast: 1 X\nBO_ 768 Never: 1 X\n"
                               "BA_ \"GenMsgCycleTime\" BO_ 256 10;\nBA_ \"GenMsgCycleTime\" BO_ 768 50;\n");
  TOverviewStatistics s;
  s.SetDatabase(&db);
  s.AddMissing(); // nothing yet: an idle bus is no news
  EXPECT_EQ(s.Size(), 0u);
  for (int64_t t : {0, 10000, 24000, 30000})
    s.Add(Frame(0x100, t, TDirection::Rx, false, static_cast<uint8_t>(t == 30000 ? 9 : 1)));
  s.Add(Frame(0x100, 5000, TDirection::Tx));
  s.Add(Frame(0x100, 6000, TDirection::Rx, true));
  // A stamp older than the newest counts as the newest: no interval is
  // negative.
  s.Add(Frame(0x100, 29000));
  ASSERT_EQ(s.Size(), 3u);
  const auto &fast = s.At(0);
  EXPECT_EQ(fast.Count, 5u);
  EXPECT_DOUBLE_EQ(*TOverviewStatistics::PeriodUs(fast), 7500);
  EXPECT_EQ(*TOverviewStatistics::JitterUs(fast), std::make_pair(int64_t{0}, int64_t{14000}));
  EXPECT_FALSE(TOverviewStatistics::PeriodUs(s.At(1)).has_value());
  EXPECT_EQ(TOverviewStatistics::ChangedBytes(fast, 30500), 0b1);
  EXPECT_EQ(TOverviewStatistics::ChangedBytes(fast, 30000 + TOverviewStatistics::ChangeShownUs), 0);
  EXPECT_EQ(s.ExpectedMs(fast), 10);
  EXPECT_EQ(s.Lateness(fast, 45000), TOverviewStatistics::TLate::No);
  EXPECT_EQ(s.Lateness(fast, 45001), TOverviewStatistics::TLate::Late);
  // Sent frames are never late: the periods are the bus's.
  EXPECT_EQ(s.Lateness(s.At(1), 1000000), TOverviewStatistics::TLate::No);
  s.AddMissing();
  ASSERT_EQ(s.Size(), 4u);
  EXPECT_EQ(s.At(3).Id, 0x300u);
  EXPECT_EQ(s.Lateness(s.At(3), 0), TOverviewStatistics::TLate::Missing);
  // Another database: the rows it expected go with it.
  s.SetDatabase(nullptr);
  EXPECT_EQ(s.Size(), 3u);
  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
}

// A whole log's figures: standard identifiers first, the mean period from
// the first frame to the last, and a stamp that goes back as no gap.
// A multiplexed message's pages come in turn: a signal of the page not
// sent last keeps the value its page had, told as old.
TEST(OverviewStatistics, ASignalOfAnotherPageKeepsItsLastValueAsOld) {
  const TDatabase db = ReadDbc("BO_ 512 Paged: 3 X\n SG_ Page M : 0|8@1+ (1,0) [0|255] \"\" X\n"
                               " SG_ A m0 : 8|16@1+ (1,0) [0|0] \"\" X\n SG_ B m1 : 8|16@1+ (1,0) [0|0] \"\" X\n");
  TOverviewStatistics s;
  s.SetDatabase(&db);
  auto page = [&](uint8_t number, uint8_t value, int64_t us) {
    TFrame m{};
    m.ID = 0x200;
    m.DLC = 3;
    m.Data[0] = number;
    m.Data[1] = value;
    s.Add(TLogLine::From(TDirection::Rx, m, us));
  };
  EXPECT_FALSE(TOverviewStatistics::Held(TOverviewStatistics::TEntry{}, 1));
  page(0, 5, 0);
  page(1, 7, 1000);
  ASSERT_EQ(s.Size(), 1u);
  const auto a = TOverviewStatistics::Held(s.At(0), 1), b = TOverviewStatistics::Held(s.At(0), 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Value, 5);
  EXPECT_TRUE(a->Old);
  EXPECT_EQ(b->Value, 7);
  EXPECT_FALSE(b->Old);
  page(0, 9, 2000);
  EXPECT_EQ(TOverviewStatistics::Held(s.At(0), 1)->Value, 9);
  EXPECT_FALSE(TOverviewStatistics::Held(s.At(0), 1)->Old);
  EXPECT_TRUE(TOverviewStatistics::Held(s.At(0), 2)->Old);
}

// Each bit's changes since the frame before, counted as frames come: the
// share of frames it changed in, remote frames and the first not compared.
TEST(OverviewStatistics, HowOftenEachBitChanges) {
  TOverviewStatistics stats;
  for (int i = 0; i < 8; ++i) // bit 0 every frame, bit 5 every other, bit 7 never
    stats.Add(Frame(0x100, i * 1000, TDirection::Rx, false, static_cast<uint8_t>((i & 1) | (i / 2 % 2) << 5 | 0x80)));
  TFrame remote{};
  remote.ID = 0x100;
  SetRemote(remote, true);
  stats.Add(TLogLine::From(TDirection::Rx, remote, 9000));
  stats.Add(Frame(0x100, 10000, TDirection::Rx, false, 0x80)); // after the remote frame: not compared
  const TOverviewStatistics::TEntry *e = stats.Find(Frame(0x100, 0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Compared, 7u);
  const std::vector<double> rates = TOverviewStatistics::ChangeRates(*e);
  ASSERT_EQ(rates.size(), 64u);
  EXPECT_EQ(rates[0], 1.0);
  EXPECT_NEAR(rates[5], 3.0 / 7, 1e-12);
  EXPECT_EQ(rates[7], 0.0);
  EXPECT_EQ(stats.Find(Frame(0x100, 0, TDirection::Tx)), nullptr);
  stats.Add(Frame(0x200, 0));
  EXPECT_TRUE(TOverviewStatistics::ChangeRates(*stats.Find(Frame(0x200, 0))).empty());
}

TEST(LogStatistics, CountsPeriodsAndGapsPerIdentifier) {
  TLogStatistics s;
  for (int64_t t : {0, 10000, 30000, 25000, 40000})
    s.Add(0x100, true, t);
  s.Add(0x7FF, false, 5000);
  const std::vector<TLogStatistics::TEntry> e = s.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Id, 0x7FFu);
  EXPECT_EQ(e[1].Count, 5u);
  EXPECT_EQ(e[1].ShortestUs, 0);
  EXPECT_EQ(e[1].LongestUs, 20000);
  double period = 0;
  EXPECT_TRUE(TLogStatistics::PeriodUs(e[1], period));
  EXPECT_DOUBLE_EQ(period, 10000.0);
  EXPECT_FALSE(TLogStatistics::PeriodUs(e[0], period));
}

} // namespace

#include "trace/TraceStatistics.h"

namespace {

// One place for a trace's figures: a J1939 group from one source is one
// entry whatever its frames' priority and destination, the standard frames
// stay by identifier, and each bus has its share.
TEST(TraceStatistics, ByIdentifierByGroupAndSourceAndByChannel) {
  TTraceStatistics stats;
  auto add = [&](uint32_t id, bool extended, int64_t us, uint8_t channel, uint8_t flags = 0) {
    TFrame f;
    f.ID = id;
    f.Flags = static_cast<uint8_t>(KindFlags(extended, false) | flags);
    f.TimeUs = us;
    f.Channel = channel;
    stats.Add(TLogLine::From(f));
  };
  add(0x100, false, 0, 1);
  add(0x0CEA0017, true, 1000, 2);  // a request to 00, priority 3
  add(0x18EAFF17, true, 3000, 2);  // the same group and source, to all, priority 6
  add(0x18EAFF18, true, 4000, 2);  // another source
  add(0x100, false, 9000, 1, frameflag::Remote);
  EXPECT_EQ(stats.ByIdentifier().Entries().size(), 4u);
  const std::vector<TLogStatistics::TEntry> groups = stats.Entries(true);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Id, 0x100u);
  EXPECT_EQ(groups[0].Count, 2u);
  EXPECT_EQ(groups[1].Id, 0xEA0017u);
  EXPECT_EQ(groups[1].Count, 2u);
  EXPECT_EQ(groups[1].ShortestUs, 2000);
  EXPECT_EQ(groups[2].Id, 0xEA0018u);
  const std::vector<TTraceStatistics::TChannel> channels = stats.ByChannel();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].Channel, 1);
  EXPECT_EQ(channels[0].Frames, 2u);
  EXPECT_EQ(channels[0].Remote, 1u);
  EXPECT_EQ(channels[0].LastUs, 9000);
  EXPECT_EQ(channels[1].Channel, 2);
  EXPECT_EQ(channels[1].Extended, 3u);
  EXPECT_EQ(channels[1].FirstUs, 1000);
  EXPECT_EQ(channels[1].LastUs, 4000);
}

// A bus's load from its frames' lengths: a classic 8-byte frame every
// millisecond at 500 kbit/s; 64-byte FD frames whose data phase goes at the
// data rate, or at the nominal one without the bit-rate switch; an identifier
// on two buses is two entries.
TEST(TraceStatistics, LoadPerBusAtItsBitRates) {
  TTraceStatistics stats;
  for (int i = 0; i <= 10; ++i) {
    TFrame classic;
    classic.ID = 0x123;
    classic.DLC = 8;
    classic.TimeUs = i * 1000;
    stats.Add(classic);
    TFrame fd = classic;
    fd.Flags = frameflag::Fd | (i % 2 ? frameflag::BitRateSwitch : 0);
    fd.DLC = 15;
    fd.Channel = 2;
    stats.Add(fd);
  }
  EXPECT_EQ(stats.ByIdentifier().Entries().size(), 2u);
  const std::vector<TTraceStatistics::TChannel> buses = stats.ByChannel();
  ASSERT_EQ(buses.size(), 2u);
  // 111 bits each (47 + 64), 11 frames over 10 ms: 1221 bits, 2442 us.
  EXPECT_NEAR(*TTraceStatistics::LoadPercent(buses[0], 500000, 2000000), 24.42, 1e-9);
  // With the switch: 30 bits at 500k, 549 at 2M (ESI, DLC, 512 data, stuff
  // count, CRC-21 and its 6 fixed stuff bits); without: all 579 at 500k.
  const double busyUs = 5 * (30 / 0.5 + 549 / 2.0) + 6 * (579 / 0.5);
  EXPECT_NEAR(*TTraceStatistics::LoadPercent(buses[1], 500000, 2000000), busyUs / 10000 * 100, 1e-9);
  EXPECT_FALSE(TTraceStatistics::LoadPercent(buses[0], 0, 2000000));
  int nominal = 0, data = 0;
  EXPECT_TRUE(TTraceStatistics::ParseBitRates("500k/2M", nominal, data));
  EXPECT_EQ(nominal, 500000);
  EXPECT_EQ(data, 2000000);
  EXPECT_TRUE(TTraceStatistics::ParseBitRates(" 250000 ", nominal, data));
  EXPECT_EQ(data, 250000);
  for (const char *bad : {"", "500x", "0", "500k/", "1G", "99999999999", "/2M"})
    EXPECT_FALSE(TTraceStatistics::ParseBitRates(bad, nominal, data)) << bad;
  // Per bus, the rest by an entry without one; what the file's rates are
  // written as reads back.
  const auto rates = TTraceStatistics::ParseBusRates(
      TTraceStatistics::BusRatesText({{1, 500000, 2000000}, {3, 62500, 0}}) + ", 250k");
  ASSERT_TRUE(rates);
  EXPECT_TRUE(rates->Of(1, nominal, data) && nominal == 500000 && data == 2000000);
  EXPECT_TRUE(rates->Of(3, nominal, data) && nominal == 62500 && data == 62500);
  EXPECT_TRUE(rates->Of(2, nominal, data) && nominal == 250000 && data == 250000);
  EXPECT_FALSE(TTraceStatistics::ParseBusRates("1=500k")->Of(2, nominal, data));
  for (const char *bad : {"", " , ", "0=500k", "256=500k", "1=", "1=500k, x", "a=500k"})
    EXPECT_FALSE(TTraceStatistics::ParseBusRates(bad)) << bad;
}

} // namespace
