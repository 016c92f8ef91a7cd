// SPDX-License-Identifier: GPL-3.0-or-later
// Rates and bus load over a period.

#include "trace/BusStatistics.h"
#include "files/AdapterSetup.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TFrame Going(TFrame f, TDirection direction) {
  f.Direction = direction;
  return f;
}

TFrame Frame(bool extended, bool remote, uint8_t dlc, uint32_t id, uint8_t fill = 0) {
  TFrame m{};
  SetExtended(m, extended);
  SetRemote(m, remote);
  m.DLC = dlc;
  m.ID = id;
  for (uint8_t &b : m.Data)
    b = fill;
  return m;
}

TEST(BusStatistics, RatesAndLoadOverThePeriod) {
  EXPECT_EQ(BitRate(0), 10000);
  EXPECT_EQ(BitRate(4), 125000);
  EXPECT_EQ(BitRate(7), 1000000);
  EXPECT_EQ(BitRate(8), 0);

  TBusStatistics s;
  const TFrame zero = Frame(false, false, 0, 0); // 53 bits
  for (int i = 0; i < 100; ++i)
    s.Count(Going(zero, TDirection::Rx));
  for (int i = 0; i < 50; ++i)
    s.Count(Going(zero, TDirection::Tx));
  TRates r = s.Take(1.0, 10000);
  EXPECT_DOUBLE_EQ(r.RxPerSecond, 100);
  EXPECT_DOUBLE_EQ(r.TxPerSecond, 50);
  EXPECT_DOUBLE_EQ(r.LoadPercent, 150 * 53 * 100.0 / 10000);
  EXPECT_EQ(RatesText(r), "Rx 100/s  Tx 50/s  Load 79.5 %");

  // A new period begins with each reading; over two seconds the rates halve.
  r = s.Take(1.0, 10000);
  EXPECT_EQ(RatesText(r), "Rx 0/s  Tx 0/s  Load 0.0 %");
  for (int i = 0; i < 100; ++i)
    s.Count(Going(zero, TDirection::Rx));
  r = s.Take(2.0, 500000);
  EXPECT_DOUBLE_EQ(r.RxPerSecond, 50);
  EXPECT_DOUBLE_EQ(r.LoadPercent, 100 * 53 * 100.0 / (2 * 500000));
  // An unknown bit rate or no elapsed time gives no load rather than a
  // division by zero.
  s.Count(Going(zero, TDirection::Rx));
  r = s.Take(1.0, 0);
  EXPECT_DOUBLE_EQ(r.RxPerSecond, 1);
  EXPECT_DOUBLE_EQ(r.LoadPercent, 0);
  s.Count(Going(zero, TDirection::Rx));
  r = s.Take(0.0, 10000);
  EXPECT_DOUBLE_EQ(r.RxPerSecond, 0);
}

} // namespace
