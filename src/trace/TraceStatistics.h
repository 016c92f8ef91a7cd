// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A trace's figures in one place, taken as its frames come: per identifier,
// per J1939 parameter group and source (29-bit frames, whatever their
// priority and destination), and per channel. The trace window's overview
// and molvar-decode's figures read them here.

#include "frame/FrameBits.h"
#include "frame/LogLine.h"
#include "trace/LogStatistics.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TTraceStatistics {
public:
  struct TChannel {
    uint8_t Channel = 0;
    uint64_t Frames = 0, Extended = 0, Remote = 0, Fd = 0, Errors = 0;
    int64_t FirstUs = 0, LastUs = 0;
    // The bits its frames took on the bus at each rate (FrameBitsByPhase).
    uint64_t NominalBits = 0, DataBits = 0;
  };
  // A bus's mean load from its first frame to its last, in percent, at
  // these bit rates (bit/s); none before two frames apart in time.
  static std::optional<double> LoadPercent(const TChannel &c, int nominalRate, int dataRate);
  // "500k", "500k/2M", "250000/1000000": the nominal bit rate and the data
  // rate (the nominal one where none is given); false on anything else.
  static bool ParseBitRates(std::string_view text, int &nominal, int &data);
  // Rates per bus, as typed or as a file told them: "1=500k/2M, 2=250k", an
  // entry without a bus for every other bus ("500k/2M"). None: a mistake.
  struct TBusRates {
    int Nominal = 0, Data = 0; // every bus not named; 0: none
    std::map<int, std::pair<int, int>> ByBus;
    // The rates of a bus; false when it has none.
    bool Of(int channel, int &nominal, int &data) const;
  };
  static std::optional<TBusRates> ParseBusRates(std::string_view text);
  // What ParseBusRates reads back: "1=500k/2M, 2=250k".
  static std::string BusRatesText(const std::vector<TBitRateEstimate::TRates> &rates);

  void Add(const TLogLine &line) { Take(line); }
  void Add(const TFrame &frame) { Take(frame); }

  const TLogStatistics &ByIdentifier() const { return FById; }
  const TLogStatistics &ByGroup() const { return FByGroup; }
  // The channels that carried frames, in their order.
  std::vector<TChannel> ByChannel() const;
  // What an overview lists: every identifier, or with byGroup the 29-bit
  // ones by group and source (their Id then the group shifted past the
  // source's byte).
  std::vector<TLogStatistics::TEntry> Entries(bool byGroup) const;

private:
  template <typename F> void Take(const F &frame);
  TLogStatistics FById, FByGroup;
  std::array<TChannel, MaxChannel + 1> FChannels{};
};
