// SPDX-License-Identifier: GPL-3.0-or-later
// A frame's length on the bus, its stuff bits counted.

#include "frame/FrameBits.h"

#include <gtest/gtest.h>

#include <random>

namespace {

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

// An all-zero standard frame: SOF, identifier, control field and CRC are 34
// dominant bits (the CRC of zeros is zero), stuffed after every fifth: 6
// stuff bits, then 13 fixed bits.
TEST(FrameBits, AllDominantStandardFrameHasItsStuffBitsCounted) {
  EXPECT_EQ(FrameBits(Frame(false, false, 0, 0)), 34 + 6 + 13);
  // Eight zero bytes: 83 zero bits before the CRC give 16 stuff bits; the
  // CRC may add at most 4 more.
  const int bits = FrameBits(Frame(false, false, 8, 0, 0x00));
  EXPECT_GE(bits, 111 + 16);
  EXPECT_LE(bits, 111 + 16 + 4);
  // A remote request has no data field on the bus.
  EXPECT_LT(FrameBits(Frame(false, true, 8, 0x123, 0x00)), FrameBits(Frame(false, false, 8, 0x123, 0x00)));
}

// Every frame lies between its unstuffed length and the worst case of
// stuffing, (bits before the CRC end - 1) / 4.
TEST(FrameBits, EveryFrameLiesBetweenUnstuffedAndWorstCaseLength) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const bool ext = rng() & 1;
    const bool remote = (rng() % 4) == 0;
    const uint8_t dlc = rng() % 9;
    TFrame m = Frame(ext, remote, dlc, rng());
    for (uint8_t &b : m.Data)
      b = static_cast<uint8_t>(rng());
    const int n = remote ? 0 : dlc;
    const int stuffedPart = (ext ? 54 : 34) + 8 * n;
    const int bits = FrameBits(m);
    ASSERT_GE(bits, stuffedPart + 13) << i;
    ASSERT_LE(bits, stuffedPart + 13 + (stuffedPart - 1) / 4) << i;
  }
  // A remote request carries no data bits whatever its length and bytes.
  EXPECT_EQ(FrameBits(Frame(false, true, 8, 0x123, 0xAA)) - FrameBits(Frame(false, true, 8, 0x123, 0x55)), 0);
  // Lengths above 8 carry eight bytes.
  EXPECT_LE(FrameBits(Frame(true, false, 15, 0x1FFFFFFF, 0xFF)), 160);
}

} // namespace
