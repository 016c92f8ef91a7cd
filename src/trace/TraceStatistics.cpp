// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStatistics.h"

#include "formats/TextFields.h"
#include "frame/FrameBits.h"
#include "frame/J1939Id.h"

#include <algorithm>

// Templated so that a stored line and a frame just read count alike; explicit instantiations below
// are the only forms the header's Add calls link to. Each non-error frame counts once under its
// masked identifier, and a 29-bit one a second time under J1939GroupSource of that identifier.
template <typename F> void TTraceStatistics::Take(const F &frame) {
  const bool extended = IsExtended(frame);
  const uint32_t id = MaskedId(frame);
  // An error frame counts on its bus; it has no identifier of its own.
  if (!IsErrorFrame(frame)) {
    FById.Add(id, extended, frame.TimeUs, frame.Channel);
    if (extended)
      FByGroup.Add(J1939GroupSource(id), true, frame.TimeUs, frame.Channel);
  }
  // Indexed by the channel number itself, so a frame's channel must be at most MaxChannel, the
  // array's last index.
  TChannel &c = FChannels[frame.Channel];
  // FirstUs starts at 0, so without this the std::min below would keep 0 for any trace whose
  // stamps are all positive.
  if (c.Frames == 0)
    c.FirstUs = frame.TimeUs;
  c.Channel = frame.Channel;
  ++c.Frames;
  // The bools add 1 or 0, so each counter is the number of frames with that property.
  c.Extended += extended;
  c.Remote += IsRemote(frame);
  c.Fd += IsFd(frame);
  c.Errors += IsErrorFrame(frame);
  // Summed per channel for LoadPercent, which divides each phase's bits by its own rate.
  const TPhaseBits bits = FrameBitsByPhase(frame);
  c.NominalBits += static_cast<uint64_t>(bits.Nominal);
  c.DataBits += static_cast<uint64_t>(bits.Data);
  // Keeps the earliest stamp even when a later frame's stamp is earlier than the first one seen.
  c.FirstUs = std::min(c.FirstUs, frame.TimeUs);
  c.LastUs = std::max(c.LastUs, frame.TimeUs);
}

template void TTraceStatistics::Take(const TLogLine &);
template void TTraceStatistics::Take(const TFrame &);

// FChannels is indexed by channel, so the result is in channel order; channels with no frame are
// left out.
std::vector<TTraceStatistics::TChannel> TTraceStatistics::ByChannel() const {
  std::vector<TChannel> channels;
  for (const TChannel &c : FChannels)
    if (c.Frames > 0)
      channels.push_back(c);
  return channels;
}

// With byGroup, the 29-bit identifiers are dropped from the identifier list and their group
// entries appended, so 11-bit identifiers come first, then the groups.
std::vector<TLogStatistics::TEntry> TTraceStatistics::Entries(bool byGroup) const {
  std::vector<TLogStatistics::TEntry> entries = FById.Entries();
  if (byGroup) {
    std::erase_if(entries, [](const TLogStatistics::TEntry &e) { return e.Extended; });
    const std::vector<TLogStatistics::TEntry> groups = FByGroup.Entries();
    entries.insert(entries.end(), groups.begin(), groups.end());
  }
  return entries;
}

// Busy time is each phase's bits over its rate, compared with the span. Example: 250000 nominal
// bits at 500000 bit/s over a 1 s span gives 0.5 s busy, 50%. A single frame gives a span of 0 and
// no value.
std::optional<double> TTraceStatistics::LoadPercent(const TChannel &c, int nominalRate, int dataRate) {
  const int64_t spanUs = c.LastUs - c.FirstUs;
  if (spanUs <= 0 || nominalRate <= 0 || dataRate <= 0)
    return std::nullopt;
  const double busySeconds =
      static_cast<double>(c.NominalBits) / nominalRate + static_cast<double>(c.DataBits) / dataRate;
  return 100.0 * busySeconds / (static_cast<double>(spanUs) / 1e6);
}

// A bus's own entry wins over the defaults; false when neither gives a nominal rate.
bool TTraceStatistics::TBusRates::Of(int channel, int &nominal, int &data) const {
  const auto own = ByBus.find(channel);
  nominal = own != ByBus.end() ? own->second.first : Nominal;
  data = own != ByBus.end() ? own->second.second : Data;
  return nominal > 0;
}

// Entries are comma-separated and trimmed, and empty ones are skipped, so "1=500k,,2=250k," reads.
// A later entry for the same bus, or a later default, replaces the earlier one. Any bad entry
// fails the whole text, and so does text with no entry.
std::optional<TTraceStatistics::TBusRates> TTraceStatistics::ParseBusRates(std::string_view text) {
  TBusRates rates;
  bool any = false;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = textfields::Trimmed(text.substr(0, comma));
    // With no comma, the entry takes the rest and the text becomes empty, which ends the loop.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.empty())
      continue;
    const size_t equals = entry.find('=');
    int nominal = 0, data = 0;
    if (!ParseBitRates(equals == std::string_view::npos ? entry : entry.substr(equals + 1), nominal, data))
      return std::nullopt;
    any = true;
    if (equals == std::string_view::npos) {
      rates.Nominal = nominal;
      rates.Data = data;
      continue;
    }
    int64_t bus = 0;
    if (!textfields::ParseDecimal(textfields::Trimmed(entry.substr(0, equals)), bus, 3) || bus < 1 || bus > MaxChannel)
      return std::nullopt;
    rates.ByBus[static_cast<int>(bus)] = {nominal, data};
  }
  if (!any)
    return std::nullopt;
  return rates;
}

// Writes the shortest exact form of each rate: 500000 gives "500k", 2000000 gives "2M", 125500
// stays "125500". A data rate of 0 is left out, so "1=500k, 2=250k/2M".
std::string TTraceStatistics::BusRatesText(const std::vector<TBitRateEstimate::TRates> &rates) {
  auto rate = [](int r) {
    return r % 1000000 == 0 ? std::to_string(r / 1000000) + "M"
           : r % 1000 == 0  ? std::to_string(r / 1000) + "k"
                            : std::to_string(r);
  };
  std::string text;
  for (const TBitRateEstimate::TRates &r : rates) {
    text += (text.empty() ? "" : ", ") + std::to_string(r.Channel) + "=" + rate(r.Nominal);
    if (r.Data > 0)
      text += "/" + rate(r.Data);
  }
  return text;
}

// Only a lower-case or upper-case k and an upper-case M are accepted as suffixes. Example:
// "500k/2M" gives nominal 500000 and data 2000000, while "250k" gives both 250000.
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
    // Checked before the cast to int, so any accepted value lies between 1000 and 20000000 bit/s.
    if (v < 1000 || v > 20000000)
      return false;
    out = static_cast<int>(v);
    return true;
  };
  const size_t slash = text.find('/');
  if (!rate(text.substr(0, slash), nominal))
    return false;
  data = nominal;
  // With no slash, data keeps the nominal rate set just above.
  return slash == std::string_view::npos || rate(text.substr(slash + 1), data);
}
