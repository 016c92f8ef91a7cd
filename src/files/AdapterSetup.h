// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the adapter is set up and what it says of itself, as a set-up file,
// the dialogs, the window and the bridge speak of it: the bus configuration,
// the acceptance filter banks, the device information. Values are kept as a
// set-up file holds them (a hand-edited file's odd value goes to the
// adapter as written); only the session turns them into the adapter's
// records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The adapter's bit rates, by their index in a configuration.
constexpr int SpeedCount = 8;
// The bit rate of a Speed index in bit/s; 0 for an index the adapter does
// not have.
int BitRate(int speed);
// The index of a bit rate the adapter has.
std::optional<int> SpeedOfBitRate(int bitRate);

struct TBusConfig {
  uint8_t Speed = 0; // bit-rate index 0 (10 kbit/s) to 7 (1 Mbit/s)
  uint8_t Termination = 0;
  uint8_t Retransmission = 0;
  uint8_t LoopbackMode = 0;
};

namespace filtermode {
enum : uint8_t { IdAndMask = 0, TwoIds = 1 };
}
namespace filterkind {
enum : uint8_t { Standard = 0, Extended = 4 };
}

// One acceptance filter bank; its number is its place in the table.
struct TFilterSetup {
  uint8_t Active = 0;
  uint8_t Mode = filtermode::IdAndMask;
  uint8_t IDType = filterkind::Standard;
  uint32_t ID = 0;
  uint32_t Mask = 0;
};
constexpr int FilterBankCount = 14;
using TFilterBanks = std::array<TFilterSetup, FilterBankCount>;
// The filter table a new set-up starts with: bank 0 active, the rest off.
TFilterBanks DefaultFilterBanks();

// What the adapter told of itself when it was opened.
struct TAdapterInfo {
  uint8_t Revision = 0;
  uint16_t Firmware = 0; // major in the high byte, minor in the low byte
  std::string Serial;
};
