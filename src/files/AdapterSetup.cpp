// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdapterSetup.h"

namespace {
constexpr std::array<int, SpeedCount> Rates = {10000, 20000, 50000, 100000, 125000, 250000, 500000, 1000000};
}

// An index outside 0 to 7 gives 0; for example, BitRate(4) is 125000.
int BitRate(int speed) { return speed >= 0 && speed < SpeedCount ? Rates[static_cast<size_t>(speed)] : 0; }

// Only an exact match counts: 500000 gives 6, while 499999 gives nullopt.
std::optional<int> SpeedOfBitRate(int bitRate) {
  for (int speed = 0; speed < SpeedCount; ++speed)
    if (Rates[static_cast<size_t>(speed)] == bitRate)
      return speed;
  return std::nullopt;
}

TFilterBanks DefaultFilterBanks() {
  // Value-initialised banks are all inactive, with zero ID and mask.
  TFilterBanks banks{};
  banks[0].Active = 1;
  return banks;
}
