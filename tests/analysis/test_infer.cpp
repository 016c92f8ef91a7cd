// SPDX-License-Identifier: GPL-3.0-or-later
// Undocumented traffic taken apart: traffic generated here by rules written
// out bit by bit (counters, end-to-end protected CRCs, sums, pages of a
// multiplexer, quantities moving as a car's do), and what is found in it.

#include "analysis/Infer.h"
#include "database/DbcReader.h"
#include "database/DbcWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A CRC the slow way, bit by bit, with its start value and final XOR.
uint8_t Crc8(const std::vector<uint8_t> &bytes, uint8_t polynomial, uint8_t start, uint8_t finalXor) {
  uint8_t r = start;
  for (const uint8_t b : bytes) {
    r ^= b;
    for (int k = 0; k < 8; ++k)
      r = (r & 0x80) ? static_cast<uint8_t>((r << 1) ^ polynomial) : static_cast<uint8_t>(r << 1);
  }
  return r ^ finalXor;
}

void PutIntel(uint8_t *d, int lsb, int width, uint64_t v) {
  for (int i = 0; i < width; ++i) {
    const int p = lsb + i;
    d[p / 8] = static_cast<uint8_t>((d[p / 8] & ~(1 << (p % 8))) | (((v >> i) & 1) << (p % 8)));
  }
}

struct TTraffic {
  TInference Inference;
  std::vector<std::pair<int64_t, double>> Speed; // km/h, as an OBD-II answer would give it
};

// Ten minutes of four messages every 10 ms.
TTraffic Generate() {
  TTraffic t;
  uint8_t counter1 = 0, counter2 = 0, counter3 = 0;
  for (int i = 0; i < 60000; ++i) {
    const double s = i * 0.01;
    const int64_t us = static_cast<int64_t>(i) * 10000;
    const double speed = 60 + 50 * std::sin(s / 20), rpm = 2000 + 1500 * std::sin(s / 7 + 1);
    const double temperature = 20 + 70 * (1 - std::exp(-s / 120)) + 0.5 * std::sin(s);
    if (i % 50 == 0)
      t.Speed.emplace_back(us, std::round(speed));
    // 100: profile 1 of the end-to-end protection: CRC-8 (1D) over the data
    // identifier and bytes 1-7 in byte 0, a counter of 0-14 in byte 1's low
    // nibble; a speed (Intel, 0.01 km/h), an engine speed (Motorola, 0.25
    // rpm), a temperature (offset -40), a flag.
    TFrame a;
    a.ID = 0x100;
    a.DLC = 8;
    a.TimeUs = us;
    a.Data[1] = static_cast<uint8_t>(0x50 | counter1);
    counter1 = static_cast<uint8_t>((counter1 + 1) % 15);
    PutIntel(a.Data, 16, 16, static_cast<uint64_t>(speed / 0.01));
    const uint16_t rpmRaw = static_cast<uint16_t>(rpm / 0.25);
    a.Data[4] = static_cast<uint8_t>(rpmRaw >> 8);
    a.Data[5] = static_cast<uint8_t>(rpmRaw);
    a.Data[6] = static_cast<uint8_t>(temperature + 40);
    a.Data[7] = (i / 3000) % 2;
    std::vector<uint8_t> covered = {0x34, 0x12};
    covered.insert(covered.end(), a.Data + 1, a.Data + 8);
    a.Data[0] = Crc8(covered, 0x1D, 0xFF, 0xFF);
    t.Inference.Add(a);
    // 200: profile 2: CRC-8 (2F) over bytes 1-7 and a data identifier
    // chosen by the counter (bits 8-11), a signed acceleration.
    TFrame b;
    b.ID = 0x200;
    b.DLC = 8;
    b.TimeUs = us + 1000;
    b.Data[1] = counter2;
    counter2 = static_cast<uint8_t>((counter2 + 1) % 16);
    PutIntel(b.Data, 24, 16, static_cast<uint64_t>(static_cast<int64_t>(std::cos(s / 20) * 2.5 / 0.001)) & 0xFFFF);
    std::vector<uint8_t> p2(b.Data + 1, b.Data + 8);
    p2.push_back(static_cast<uint8_t>(0x10 + 7 * b.Data[1]));
    b.Data[0] = Crc8(p2, 0x2F, 0xFF, 0xFF);
    t.Inference.Add(b);
    // 300: an 8-bit counter in byte 6, the sum of bytes 0-6 in byte 7, a
    // multiplexer in bits 0-1 with four pages of their own slow values.
    TFrame c;
    c.ID = 0x18FEF100;
    c.Flags = frameflag::Extended;
    c.DLC = 8;
    c.TimeUs = us + 2000;
    const int page = i % 4;
    c.Data[0] = static_cast<uint8_t>(page);
    PutIntel(c.Data, 8, 16, static_cast<uint64_t>(1000 * (page + 1) + 400 * std::sin(s / (5 + page))));
    c.Data[4] = static_cast<uint8_t>(page * 60 + 20 * std::sin(s / 30));
    c.Data[6] = counter3++;
    c.Data[7] = 0;
    for (int k = 0; k < 7; ++k)
      c.Data[7] = static_cast<uint8_t>(c.Data[7] + c.Data[k]);
    t.Inference.Add(c);
  }
  return t;
}

const TIdFindings &Of(const std::vector<TIdFindings> &all, uint32_t id) {
  for (const TIdFindings &f : all)
    if (f.Key.Id == id)
      return f;
  throw std::runtime_error("no findings");
}

bool Has(const std::vector<TFoundSignal> &found, int start, int length, TByteOrder order, TValueType type) {
  for (const TFoundSignal &s : found)
    if (s.Field.StartBit == start && s.Field.Length == length && s.Field.Order == order && s.Field.Type == type)
      return true;
  return false;
}

TEST(Inference, CountersChecksumsMultiplexersAndSignalsOfGeneratedTraffic) {
  const TTraffic t = Generate();
  const std::vector<TIdFindings> all = t.Inference.Findings();
  std::string described;
  for (const TIdFindings &f : all)
    for (const std::string &line : DescribeFindings(f))
      described += line + "\n";
  SCOPED_TRACE(described);
  ASSERT_EQ(all.size(), 3u);

  const TIdFindings &a = Of(all, 0x100);
  EXPECT_NEAR(a.PeriodMs, 10, 0.01);
  ASSERT_EQ(a.Counters.size(), 1u);
  EXPECT_EQ(DescribeField(a.Counters[0].Field), "bits 8-11 Intel");
  EXPECT_EQ(a.Counters[0].Modulus, 15u);
  ASSERT_EQ(a.Checksums.size(), 1u);
  EXPECT_EQ(a.Checksums[0].Field.StartBit, 0);
  EXPECT_EQ(a.Checksums[0].Rule, "CRC-8 1D");
  EXPECT_TRUE(Has(a.Signals, 16, 16, TByteOrder::Intel, TValueType::Unsigned));
  EXPECT_TRUE(Has(a.Signals, 39, 16, TByteOrder::Motorola, TValueType::Unsigned));
  EXPECT_TRUE(Has(a.Signals, 48, 8, TByteOrder::Intel, TValueType::Unsigned));
  EXPECT_TRUE(Has(a.Signals, 56, 1, TByteOrder::Intel, TValueType::Unsigned));
  for (int p = 12; p < 16; ++p)
    EXPECT_EQ(a.Constant[static_cast<size_t>(p)], p == 12 || p == 14) << p;

  const TIdFindings &b = Of(all, 0x200);
  ASSERT_EQ(b.Checksums.size(), 1u);
  EXPECT_EQ(b.Checksums[0].Rule, "CRC-8 2F (a data identifier after the bytes) (a data identifier per counter value)");
  EXPECT_TRUE(Has(b.Signals, 24, 16, TByteOrder::Intel, TValueType::Signed));

  const TIdFindings &c = Of(all, 0x18FEF100);
  ASSERT_EQ(c.Counters.size(), 1u);
  EXPECT_EQ(DescribeField(c.Counters[0].Field), "bits 48-55 Intel");
  ASSERT_EQ(c.Checksums.size(), 1u);
  EXPECT_EQ(c.Checksums[0].Rule, "sum of the other bytes");
  ASSERT_TRUE(c.Multiplexer);
  EXPECT_EQ(DescribeField(c.Multiplexer->Field), "bits 0-1 Intel");
  EXPECT_EQ(c.Multiplexer->Pages, (std::vector<uint64_t>{0, 1, 2, 3}));
  int paged = 0;
  for (const TFoundSignal &s : c.Signals)
    paged += s.Page.has_value() && s.Field.StartBit == 8;
  EXPECT_EQ(paged, 4);

  // Against the vehicle speed: the Intel field at bit 16, 0.01 km/h.
  const std::vector<TFit> fits = t.Inference.Fit(t.Speed);
  ASSERT_FALSE(fits.empty());
  EXPECT_EQ(fits[0].Key.Id, 0x100u);
  EXPECT_EQ(DescribeField(fits[0].Field), "bits 16-31 Intel");
  EXPECT_NEAR(fits[0].Factor, 0.01, 0.0001);
  EXPECT_NEAR(fits[0].Offset, 0, 1);

  // The skeleton as a DBC decodes the speed by the fit.
  std::vector<std::string> said;
  std::vector<TIdFindings> withSent = all; // and a request the recording node sent
  withSent.push_back({});
  withSent.back().Key.Id = 0x7E0;
  withSent.back().Length = 8;
  withSent.back().Count = 3;
  withSent.back().Transmitted = true;
  const TDatabase db = ReadDbc(WriteDbc(SkeletonDatabase(withSent, {{fits[0], "VehicleSpeed"}}), said));
  ASSERT_NE(db.Find(0x7E0, false), nullptr);
  EXPECT_EQ(db.Find(0x7E0, false)->Sender, RecorderNode);
  EXPECT_EQ(db.Nodes, std::vector<std::string>{RecorderNode});
  EXPECT_EQ(db.ErrorCount, 0u);
  const TDbMessage *m = db.Find(0x100, false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->CycleTimeMs, 10);
  const int speed = m->SignalIndex("VehicleSpeed");
  ASSERT_GE(speed, 0);
  const uint8_t data[8] = {0, 0, 0x10, 0x27, 0, 0, 0, 0}; // 10000: 100 km/h
  uint64_t raw = 0;
  ASSERT_TRUE(RawBits(m->Signals[static_cast<size_t>(speed)], data, 8, raw));
  EXPECT_NEAR(Physical(m->Signals[static_cast<size_t>(speed)], raw), 100, 1);
  EXPECT_GE(m->SignalIndex("Counter"), 0);
  EXPECT_GE(m->SignalIndex("Checksum"), 0);
}

} // namespace
