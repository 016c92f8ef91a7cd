// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStatistics.h"

#include "frame/J1939Id.h"

#include <algorithm>

template <typename F> void TTraceStatistics::Take(const F &frame) {
  const bool extended = IsExtended(frame);
  const uint32_t id = MaskedId(frame);
  // An error frame counts on its bus; it has no identifier of its own.
  if (!IsErrorFrame(frame)) {
    FById.Add(id, extended, frame.TimeUs, frame.Channel);
    if (extended)
      FByGroup.Add(J1939GroupSource(id), true, frame.TimeUs, frame.Channel);
  }
  TChannel &c = FChannels[frame.Channel];
  if (c.Frames == 0)
    c.FirstUs = frame.TimeUs;
  c.Channel = frame.Channel;
  ++c.Frames;
  c.Extended += extended;
  c.Remote += IsRemote(frame);
  c.Fd += IsFd(frame);
  c.Errors += IsErrorFrame(frame);
  c.FirstUs = std::min(c.FirstUs, frame.TimeUs);
  c.LastUs = std::max(c.LastUs, frame.TimeUs);
}

template void TTraceStatistics::Take(const TLogLine &);
template void TTraceStatistics::Take(const TFrame &);

std::vector<TTraceStatistics::TChannel> TTraceStatistics::ByChannel() const {
  std::vector<TChannel> channels;
  for (const TChannel &c : FChannels)
    if (c.Frames > 0)
      channels.push_back(c);
  return channels;
}

std::vector<TLogStatistics::TEntry> TTraceStatistics::Entries(bool byGroup) const {
  std::vector<TLogStatistics::TEntry> entries = FById.Entries();
  if (byGroup) {
    std::erase_if(entries, [](const TLogStatistics::TEntry &e) { return e.Extended; });
    const std::vector<TLogStatistics::TEntry> groups = FByGroup.Entries();
    entries.insert(entries.end(), groups.begin(), groups.end());
  }
  return entries;
}
