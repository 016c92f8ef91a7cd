// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameBits.h"

#include "Frame.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// The bits of a frame from start of frame up to the CRC, and the CRC-15
// (polynomial 0x4599) computed over them as they are appended.
class TFrameBits {
public:
  void Add(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      const int bit = (value >> i) & 1;
      FBits[FCount++] = static_cast<uint8_t>(bit);
      const int feedback = bit ^ ((FCrc >> 14) & 1);
      FCrc = (FCrc << 1) & 0x7FFF;
      if (feedback)
        FCrc ^= 0x4599;
    }
  }
  void AddCrc() { Add(FCrc, 15); }
  int StuffBits() const {
    int stuffed = 0;
    int run = 0;
    int last = -1;
    for (int i = 0; i < FCount; ++i) {
      run = FBits[i] == last ? run + 1 : 1;
      last = FBits[i];
      if (run == 5) {
        ++stuffed;
        last = !last; // the stuff bit starts the next run
        run = 1;
      }
    }
    return stuffed;
  }
  int Count() const { return FCount; }

private:
  std::array<uint8_t, 160> FBits{};
  int FCount = 0;
  uint16_t FCrc = 0;
};
constexpr int UnstuffedTail = 1 + 1 + 1 + 7 + 3;
} // namespace

namespace {
int FdFrameBits(const TFrame &msg) {
  const int bytes = PayloadLength(msg);
  // SOF, identifier (with SRR and IDE when extended), RRS, IDE/r1, FDF, res,
  // BRS, ESI, DLC.
  const int header = 1 + 11 + (IsExtended(msg) ? 20 : 0) + 1 + 1 + 1 + 1 + 1 + 1 + 4;
  const int crc = bytes <= 16 ? 17 : 21;
  const int stuffCount = 4;                          // stuff count and its parity
  const int fixedStuff = (stuffCount + crc) / 4 + 1; // one before every four bits
  const int dynamicStuff = (header + 8 * bytes) / 4; // worst case
  return header + 8 * bytes + dynamicStuff + stuffCount + crc + fixedStuff + UnstuffedTail;
}
constexpr int ErrorFrameBits = 6 + 6 + 8 + 3; // flags, delimiter, intermission
} // namespace

int FrameBits(const TFrame &msg) {
  if (IsErrorFrame(msg))
    return ErrorFrameBits;
  if (IsFd(msg))
    return FdFrameBits(msg);
  const bool extended = IsExtended(msg);
  const bool remote = IsRemote(msg);
  const int dlcField = std::min<int>(msg.DLC, 15);
  const int bytes = PayloadLength(msg);
  TFrameBits f;
  f.Add(0, 1); // start of frame
  if (extended) {
    const uint32_t id = MaskedId(msg);
    f.Add(id >> 18, 11);
    f.Add(1, 1); // substitute remote request
    f.Add(1, 1); // identifier extension
    f.Add(id & 0x3FFFF, 18);
    f.Add(remote, 1);
    f.Add(0, 2); // r1, r0
  } else {
    f.Add(MaskedId(msg), 11);
    f.Add(remote, 1);
    f.Add(0, 2); // identifier extension, r0
  }
  f.Add(dlcField, 4);
  for (int i = 0; i < bytes; ++i)
    f.Add(msg.Data[i], 8);
  f.AddCrc();
  return f.Count() + f.StuffBits() + UnstuffedTail;
}

namespace {
constexpr int UsualRates[] = {10000,  20000,  33333,   50000,   62500,   83333,   100000,  125000,  250000,
                              500000, 800000, 1000000, 2000000, 4000000, 5000000, 8000000, 10000000};
constexpr size_t SwitchedKept = 256;

template <class Votes> int MostVoted(const Votes &votes) {
  int best = 0;
  uint64_t most = 0;
  for (const auto &[rate, count] : votes)
    if (count > most) {
      best = rate;
      most = count;
    }
  return best;
}
} // namespace

int TBitRateEstimate::Nearest(double bitsPerSecond) {
  if (!(bitsPerSecond > 0))
    return 0;
  for (const int rate : UsualRates)
    if (std::abs(bitsPerSecond - rate) <= rate / 10.0)
      return rate;
  return 0;
}

void TBitRateEstimate::Take(const TFrame &f, int64_t durationNs, int bits, int64_t dataNs) {
  if (IsErrorFrame(f))
    return;
  ++FTaken[f.Channel];
  TBus &bus = FBuses[f.Channel];
  // A recorder times a frame up to its end, without the intermission after.
  constexpr int Intermission = 3;
  TPhaseBits phases = FrameBitsByPhase(f);
  phases.Nominal -= Intermission;
  if (phases.Data == 0) {
    // One rate throughout: the recorder's count where it gives one.
    const int counted = bits > 0 ? bits : IsFd(f) ? phases.Nominal : FrameBits(f) - Intermission;
    if (const int rate = Nearest(counted * 1e9 / static_cast<double>(durationNs)))
      ++bus.Nominal[rate];
    return;
  }
  if (dataNs > 0 && dataNs < durationNs) {
    if (const int rate = Nearest(phases.Data * 1e9 / static_cast<double>(dataNs)))
      ++bus.Data[rate];
    if (const int rate = Nearest(phases.Nominal * 1e9 / static_cast<double>(durationNs - dataNs)))
      ++bus.Nominal[rate];
  } else if (bus.Switched.size() < SwitchedKept) {
    bus.Switched.push_back({durationNs, phases.Nominal, phases.Data});
  }
}

void TBitRateEstimate::Merge(const TBitRateEstimate &other) {
  for (const auto &[channel, from] : other.FBuses) {
    TBus &to = FBuses[channel];
    for (const auto &[rate, count] : from.Nominal)
      to.Nominal[rate] += count;
    for (const auto &[rate, count] : from.Data)
      to.Data[rate] += count;
    for (const TSwitched &s : from.Switched)
      if (to.Switched.size() < SwitchedKept)
        to.Switched.push_back(s);
  }
}

std::vector<TBitRateEstimate::TRates> TBitRateEstimate::Rates() const {
  std::vector<TRates> rates;
  for (const auto &[channel, bus] : FBuses) {
    const int nominal = MostVoted(bus.Nominal);
    if (nominal == 0)
      continue;
    std::map<int, uint64_t> data = bus.Data;
    for (const TSwitched &s : bus.Switched) {
      // What is left of the frame's time once its nominal bits are sent.
      const double left = static_cast<double>(s.DurationNs) - s.Nominal * 1e9 / nominal;
      if (left > 0)
        if (const int rate = Nearest(s.Data * 1e9 / left))
          ++data[rate];
    }
    rates.push_back({channel, nominal, MostVoted(data)});
  }
  return rates;
}
