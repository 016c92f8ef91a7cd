// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a set-up meets the adapter: the configuration and filter banks made
// its records, and its device information record made what it says.

#include "adapter/Records.h"
#include "files/AdapterSetup.h"

#include <cstring>

static_assert(FilterBankCount == AdapterFilterBanks,
              "a set-up holds as many filter banks as the adapter has");

inline TDeviceConfig ToWire(const TBusConfig &c) {
  TDeviceConfig w{};
  w.Speed = c.Speed;
  w.Termination = c.Termination;
  w.Retransmission = c.Retransmission;
  w.LoopbackMode = c.LoopbackMode;
  return w;
}

inline TFilterTable ToWire(const TFilterBanks &banks) {
  TFilterTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i].Bank = static_cast<uint8_t>(i);
    table[i].Active = banks[i].Active;
    table[i].Mode = banks[i].Mode;
    table[i].IDType = banks[i].IDType;
    table[i].ID = banks[i].ID;
    table[i].Mask = banks[i].Mask;
  }
  return table;
}

// The adapter's own words, or none when its record is not a valid one.
inline std::optional<TAdapterInfo> FromWire(const TDeviceInfo &info) {
  if (info.Command != vnicmd::DeviceInfo)
    return std::nullopt;
  return TAdapterInfo{info.Revision, info.Firmware, DeviceInfoSerial(info)};
}
