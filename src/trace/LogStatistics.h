// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The figures of a whole log per identifier on each bus: how many frames, the mean
// period from the first to the last, and the shortest and longest gap
// between two frames. Where the overview follows a live bus by its newest
// frames, these summarise a file from its stamps, in a pass over it.

#include <cstdint>
#include <unordered_map>
#include <vector>

class TLogStatistics {
public:
  struct TEntry {
    uint32_t Id = 0;
    bool Extended = false;
    uint8_t Channel = 1;
    uint64_t Count = 0;
    int64_t FirstUs = 0, LastUs = 0;
    int64_t ShortestUs = 0, LongestUs = 0; // between two frames; none before two
  };

  // A frame of the identifier at its stamp, the log's frames in their order.
  void Add(uint32_t id, bool extended, int64_t timeUs, uint8_t channel = 1);
  // The entries by identifier, standard ones first, each identifier's buses
  // in their order.
  std::vector<TEntry> Entries() const;
  // The mean gap; false before two frames.
  static bool PeriodUs(const TEntry &e, double &us);

private:
  std::unordered_map<uint64_t, TEntry> FEntries;
};
