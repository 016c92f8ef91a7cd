// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStatistics.h"

#include "formats/TextFields.h"
#include "frame/FrameBits.h"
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
  const TPhaseBits bits = FrameBitsByPhase(frame);
  c.NominalBits += static_cast<uint64_t>(bits.Nominal);
  c.DataBits += static_cast<uint64_t>(bits.Data);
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

std::optional<double> TTraceStatistics::LoadPercent(const TChannel &c, int nominalRate, int dataRate) {
  const int64_t spanUs = c.LastUs - c.FirstUs;
  if (spanUs <= 0 || nominalRate <= 0 || dataRate <= 0)
    return std::nullopt;
  const double busySeconds =
      static_cast<double>(c.NominalBits) / nominalRate + static_cast<double>(c.DataBits) / dataRate;
  return 100.0 * busySeconds / (static_cast<double>(spanUs) / 1e6);
}

bool TTraceStatistics::ParseBitRates(std::string_view text, int &nominal, int &data) {
  auto rate = [](std::string_view s, int &out) {
    s = textfields::Trimmed(s);
    int64_t scale = 1;
    if (!s.empty() && (s.back() == 'k' || s.back() == 'K' || s.back() == 'M')) {
      scale = s.back() == 'M' ? 1000000 : 1000;
      s.remove_suffix(1);
    }
    int64_t v = 0;
    if (!textfields::ParseDecimal(s, v, 9))
      return false;
    v *= scale;
    if (v < 1000 || v > 20000000)
      return false;
    out = static_cast<int>(v);
    return true;
  };
  const size_t slash = text.find('/');
  if (!rate(text.substr(0, slash), nominal))
    return false;
  data = nominal;
  return slash == std::string_view::npos || rate(text.substr(slash + 1), data);
}
