// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogStatistics.h"

#include <algorithm>

void TLogStatistics::Add(uint32_t id, bool extended, int64_t timeUs, uint8_t channel) {
  // The key puts the channel from bit 40 up, the extended flag at bit 32 and the identifier below
  // it. One identifier on two buses, or as standard and extended, therefore keeps two entries.
  // operator[] makes the entry with Count 0 at its first frame.
  TEntry &e = FEntries[uint64_t{channel} << 40 | uint64_t{extended} << 32 | id];
  if (e.Count == 0) {
    e.Id = id;
    e.Extended = extended;
    e.Channel = channel;
    e.FirstUs = e.LastUs = timeUs;
  } else {
    // A stamp that goes back (frames a file keeps in the order they were
    // taken, not stamped) counts as no gap.
    const int64_t gap = std::max<int64_t>(timeUs - e.LastUs, 0);
    // At the second frame ShortestUs still holds its default 0, so the first gap sets it instead
    // of being compared with that 0.
    e.ShortestUs = e.Count == 1 ? gap : std::min(e.ShortestUs, gap);
    e.LongestUs = std::max(e.LongestUs, gap);
    e.LastUs = std::max(e.LastUs, timeUs);
  }
  ++e.Count;
}

std::vector<TLogStatistics::TEntry> TLogStatistics::Entries() const {
  std::vector<TEntry> out;
  out.reserve(FEntries.size());
  for (const auto &[key, e] : FEntries)
    out.push_back(e);
  std::sort(out.begin(), out.end(), [](const TEntry &a, const TEntry &b) {
    return a.Extended != b.Extended ? !a.Extended : a.Id != b.Id ? a.Id < b.Id : a.Channel < b.Channel;
  });
  return out;
}

bool TLogStatistics::PeriodUs(const TEntry &e, double &us) {
  if (e.Count < 2)
    return false;
  // Eleven frames stamped from 0 to 1,000,000 us give 1,000,000 / 10 = 100,000 us.
  us = static_cast<double>(e.LastUs - e.FirstUs) / static_cast<double>(e.Count - 1);
  return true;
}
