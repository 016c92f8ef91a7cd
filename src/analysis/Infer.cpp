// SPDX-License-Identifier: GPL-3.0-or-later
#include "Infer.h"

#include "frame/Numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

struct TInference::TId {
  uint64_t Count = 0;
  std::array<uint64_t, MaxFdDataLength + 1> Lengths{};
  bool Transmitted = false;
  std::vector<uint64_t> Changes; // per bit position, over every frame
  std::vector<uint8_t> Last;
  // The first frames, MaxFdDataLength bytes apart only once a longer frame
  // than eight bytes came.
  size_t Stride = MaxDataLength;
  std::vector<uint8_t> Sample;
  std::vector<int64_t> Times;
};

namespace {

// How sure a finding must be: the share of frames a counter or checksum
// holds for.
constexpr double CounterShare = 0.9, ChecksumShare = 0.9;

uint64_t Mask(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// A field as a run of a chain of bits from least to most significant: an
// Intel chain runs through the bytes first to last, a Motorola chain last
// to first; in each byte both run from bit 0 to bit 7.
struct TSpan {
  bool Motorola = false;
  int From = 0; // chain index of the least significant bit
  int Width = 0;
  bool Signed = false;
};

// The bit position (byte * 8 + bit) of a chain index in a frame of `length` bytes.
int PositionOf(bool motorola, int chain, int length) {
  return motorola ? (length - 1 - chain / 8) * 8 + chain % 8 : chain;
}

TSignal SignalOf(const TSpan &s, int length) {
  TSignal out;
  out.Length = s.Width;
  out.Order = s.Motorola ? TByteOrder::Motorola : TByteOrder::Intel;
  out.Type = s.Signed ? TValueType::Signed : TValueType::Unsigned;
  out.StartBit = s.Motorola ? PositionOf(true, s.From + s.Width - 1, length) : s.From;
  return out;
}

TSpan SpanOf(const TSignal &s, int length) {
  if (s.Order == TByteOrder::Intel)
    return {false, s.StartBit, s.Length, s.Type == TValueType::Signed};
  const int msb = (length - 1 - s.StartBit / 8) * 8 + s.StartBit % 8;
  return {true, msb - s.Length + 1, s.Length, s.Type == TValueType::Signed};
}

// The frames kept of one identifier, as both chains see them.
class TFrames {
public:
  TFrames(const TInference::TId &id, int length, std::vector<size_t> rows) : FLength(length), FRows(std::move(rows)) {
    FForward.resize(FRows.size() * static_cast<size_t>(length));
    FBackward.resize(FForward.size());
    for (size_t r = 0; r < FRows.size(); ++r) {
      const uint8_t *from = &id.Sample[FRows[r] * id.Stride];
      for (int b = 0; b < length; ++b) {
        const uint8_t v = static_cast<size_t>(b) < id.Stride ? from[b] : 0;
        FForward[r * static_cast<size_t>(length) + static_cast<size_t>(b)] = v;
        FBackward[r * static_cast<size_t>(length) + static_cast<size_t>(length - 1 - b)] = v;
      }
    }
  }
  size_t Count() const { return FRows.size(); }
  int Length() const { return FLength; }
  const uint8_t *Bytes(size_t r) const { return &FForward[r * static_cast<size_t>(FLength)]; }
  uint64_t Raw(size_t r, const TSpan &s) const {
    const uint8_t *b = &(s.Motorola ? FBackward : FForward)[r * static_cast<size_t>(FLength)];
    const int first = s.From / 8, last = (s.From + s.Width - 1) / 8;
    unsigned __int128 acc = 0;
    for (int k = last; k >= first; --k)
      acc = acc << 8 | (k < FLength ? b[k] : 0);
    return static_cast<uint64_t>(acc >> (s.From % 8)) & Mask(s.Width);
  }
  // The value as a number: signed fields sign-extended.
  double Number(size_t r, const TSpan &s) const {
    const uint64_t raw = Raw(r, s);
    if (s.Signed && s.Width < 64 && (raw >> (s.Width - 1)) & 1)
      return static_cast<double>(static_cast<int64_t>(raw | ~Mask(s.Width)));
    return s.Signed ? static_cast<double>(static_cast<int64_t>(raw)) : static_cast<double>(raw);
  }

private:
  int FLength;
  std::vector<size_t> FRows;
  std::vector<uint8_t> FForward, FBackward;
};

// Per bit position: changes per step between the frames given, and the
// value of those that never change.
void Rates(const TFrames &f, std::vector<double> &rate, std::vector<int8_t> &constant) {
  const int bits = f.Length() * 8;
  std::vector<uint64_t> changes(static_cast<size_t>(bits), 0);
  for (size_t r = 1; r < f.Count(); ++r)
    for (int b = 0; b < f.Length(); ++b) {
      unsigned x = f.Bytes(r)[b] ^ f.Bytes(r - 1)[b];
      while (x) {
        const int k = __builtin_ctz(x);
        ++changes[static_cast<size_t>(b * 8 + k)];
        x &= x - 1;
      }
    }
  rate.assign(static_cast<size_t>(bits), 0);
  constant.assign(static_cast<size_t>(bits), -1);
  for (int p = 0; p < bits; ++p) {
    rate[static_cast<size_t>(p)] =
        f.Count() > 1 ? static_cast<double>(changes[static_cast<size_t>(p)]) / static_cast<double>(f.Count() - 1) : 0;
    if (changes[static_cast<size_t>(p)] == 0 && f.Count() > 0)
      constant[static_cast<size_t>(p)] = static_cast<int8_t>((f.Bytes(0)[p / 8] >> (p % 8)) & 1);
  }
}

// ---- counters ------------------------------------------------------------------

struct TCounterTest {
  double Share = 0;
  int Step = 0;
  uint64_t Modulus = 0;
};

TCounterTest TestCounter(const std::vector<uint64_t> &v, int width) {
  TCounterTest best;
  if (v.size() < 8)
    return best;
  const uint64_t highest = *std::max_element(v.begin(), v.end());
  std::vector<uint32_t> steps;
  for (const uint64_t modulus : {uint64_t{1} << width, highest + 1}) {
    if (modulus < 3)
      continue;
    // Every value is below the modulus: a step is a difference, one
    // modulus added where it went round.
    auto stepAt = [&](size_t i) { return v[i] >= v[i - 1] ? v[i] - v[i - 1] : v[i] + modulus - v[i - 1]; };
    // The most frequent step of the first frames first: most fields are
    // no counter, and say so at once.
    const size_t quick = std::min<size_t>(v.size(), 256);
    size_t same = 0;
    for (size_t i = 2; i < quick; ++i)
      same += stepAt(i) == stepAt(i - 1);
    if (same * 10 < (quick - 2) * 7)
      continue;
    steps.assign(modulus, 0);
    for (size_t i = 1; i < v.size(); ++i)
      ++steps[stepAt(i)];
    const auto top = std::max_element(steps.begin(), steps.end());
    const uint64_t step = static_cast<uint64_t>(top - steps.begin());
    const double share = static_cast<double>(*top) / static_cast<double>(v.size() - 1);
    if (step == 0 || step * 4 > modulus || share <= best.Share)
      continue;
    best = {share, static_cast<int>(step), modulus};
  }
  // A counter goes round: it takes most of its values, or as many as there
  // were frames to take them.
  if (best.Modulus) {
    std::vector<bool> seen(highest + 1, false);
    size_t distinct = 0;
    for (const uint64_t x : v)
      if (!seen[x]) {
        seen[x] = true;
        ++distinct;
      }
    if (distinct * 2 < std::min<uint64_t>(best.Modulus, v.size()))
      best.Share = 0;
  }
  return best;
}

// ---- checksums ------------------------------------------------------------------

struct TCrc {
  const char *Name;
  int Width;
  uint32_t Polynomial;
  std::array<uint16_t, 256> Table{};
};

TCrc MakeCrc(const char *name, int width, uint32_t polynomial) {
  TCrc c{name, width, polynomial, {}};
  const uint32_t top = 1u << (width - 1), mask = static_cast<uint32_t>(Mask(width));
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << (width - 8);
    for (int k = 0; k < 8; ++k)
      r = (r & top) ? ((r << 1) ^ polynomial) & mask : (r << 1) & mask;
    c.Table[i] = static_cast<uint16_t>(r);
  }
  return c;
}

// The polynomials of the automotive CRCs: SAE J1850 and AUTOSAR's 8-bit
// ones (also of the end-to-end protection profiles 1, 2 and 11), the
// 8-bit of SMBus, CCITT's and IBM's 16-bit.
const std::vector<TCrc> &Crcs() {
  static const std::vector<TCrc> crcs = {MakeCrc("CRC-8 1D", 8, 0x1D), MakeCrc("CRC-8 2F", 8, 0x2F),
                                         MakeCrc("CRC-8 07", 8, 0x07), MakeCrc("CRC-16 1021", 16, 0x1021),
                                         MakeCrc("CRC-16 8005", 16, 0x8005)};
  return crcs;
}

// The register from 0 over the bytes (those of the checksum left out) and
// `zeros` zero bytes after them: any start value, final XOR, and data
// identifier before or after the bytes (which a CRC's linearity turns into
// a constant) leave the checksum XOR this constant.
uint32_t CrcOf(const TCrc &c, const uint8_t *data, int length, int skipFrom, int skipWidth, int zeros) {
  uint32_t r = 0;
  const uint32_t mask = static_cast<uint32_t>(Mask(c.Width));
  auto feed = [&](uint8_t byte) {
    if (c.Width == 8)
      r = c.Table[(r ^ byte) & 0xFF];
    else
      r = ((r << 8) ^ c.Table[((r >> (c.Width - 8)) ^ byte) & 0xFF]) & mask;
  };
  for (int b = 0; b < length; ++b)
    if (b < skipFrom || b >= skipFrom + skipWidth)
      feed(data[b]);
  for (int z = 0; z < zeros; ++z)
    feed(0);
  return r;
}

// The share of frames in which the relation gives the same constant (or,
// by group, the same constant within each group: a data identifier chosen
// by the counter's value).
double ConstantShare(const std::vector<uint32_t> &relation, const std::vector<uint64_t> *groups) {
  if (relation.empty())
    return 0;
  std::map<std::pair<uint64_t, uint32_t>, size_t> counts;
  std::map<uint64_t, size_t> best;
  for (size_t i = 0; i < relation.size(); ++i) {
    const uint64_t g = groups ? (*groups)[i] : 0;
    best[g] = std::max(best[g], ++counts[{g, relation[i]}]);
  }
  size_t held = 0;
  for (const auto &[g, n] : best)
    held += n;
  return static_cast<double>(held) / static_cast<double>(relation.size());
}

// ---- signals -----------------------------------------------------------------

// Whether the upper part follows the lower part's carries: when it steps,
// the lower part wraps the other way, and when the lower part wraps, it
// steps.
double CarryScore(const TFrames &f, const TSpan &low, const TSpan &high) {
  // A single bit wraps at every other change, whichever way it goes.
  const double half = low.Width == 1 ? 0.5 : static_cast<double>(uint64_t{1} << (low.Width - 1));
  // A carry steps the upper part the other way from the lower part's wrap;
  // the sign of a signed field crossing zero, the same way.
  size_t steps = 0, opposite = 0, same = 0, wraps = 0, followed = 0;
  for (size_t r = 1; r < f.Count(); ++r) {
    const double dl = static_cast<double>(f.Raw(r, low)) - static_cast<double>(f.Raw(r - 1, low));
    const double dh = static_cast<double>(f.Raw(r, high)) - static_cast<double>(f.Raw(r - 1, high));
    const bool wrap = std::fabs(dl) > half;
    wraps += wrap;
    if (dh != 0) {
      ++steps;
      opposite += wrap && (dl > 0) != (dh > 0);
      same += wrap && (dl > 0) == (dh > 0);
    }
    followed += wrap && dh != 0;
  }
  if (steps < 3 || wraps == 0)
    return 0;
  return std::min(static_cast<double>(std::max(opposite, same)) / static_cast<double>(steps),
                  std::min(1.0, static_cast<double>(followed) / static_cast<double>(wraps) * (low.Width == 1 ? 2 : 1)));
}

double Variation(const TFrames &f, const TSpan &s) {
  double total = 0;
  for (size_t r = 1; r < f.Count(); ++r)
    total += std::fabs(f.Number(r, s) - f.Number(r - 1, s));
  return total;
}

// The candidate signals among the bits not yet taken: runs of bits in a
// byte whose change rates fall from the least significant up, joined across
// bytes where the upper run follows the lower one's carries (in the order
// that fits), signed where that varies less.
std::vector<TFoundSignal> FindSignals(const TFrames &f, const std::vector<bool> &taken) {
  std::vector<double> rate;
  std::vector<int8_t> constant;
  Rates(f, rate, constant);
  const int length = f.Length();
  auto free = [&](int p) { return !taken[static_cast<size_t>(p)] && constant[static_cast<size_t>(p)] < 0; };
  // Runs in each byte, as Intel spans.
  std::vector<TSpan> runs;
  for (int b = 0; b < length; ++b) {
    TSpan run;
    for (int k = 0; k <= 8; ++k) {
      const int p = b * 8 + k;
      const bool open = run.Width > 0;
      // A bit that changes far more often than the one below it is the
      // least significant of another field.
      const bool goesOn =
          k < 8 && free(p) && open && rate[static_cast<size_t>(p)] <= rate[static_cast<size_t>(p - 1)] * 2 + 0.05;
      if (open && !goesOn) {
        runs.push_back(run);
        run = TSpan{};
      }
      if (k < 8 && free(p) && run.Width == 0)
        run = TSpan{false, p, 0};
      if (k < 8 && free(p))
        ++run.Width;
    }
  }
  // Joined across bytes: a run up to bit 7 with one from bit 0 of the next
  // byte (Intel) or of the one before (Motorola), where the upper one
  // follows the lower one's carries; each run the upper part of one other
  // at most, the best.
  auto chainSpan = [&](const TSpan &run, bool motorola) {
    TSpan c = run;
    if (motorola) {
      c.Motorola = true;
      c.From = (length - 1 - run.From / 8) * 8 + run.From % 8;
    }
    return c;
  };
  struct TLink {
    int Upper = -1;
    bool Motorola = false;
    double Score = 0;
  };
  std::vector<TLink> links(runs.size());
  std::vector<int> lowerOf(runs.size(), -1);
  for (size_t i = 0; i < runs.size(); ++i) {
    const TSpan &r = runs[i];
    if ((r.From + r.Width) % 8 != 0)
      continue;
    const int byte = r.From / 8;
    const double lowTop = rate[static_cast<size_t>(r.From + r.Width - 1)];
    for (const bool m : {false, true}) {
      const int next = m ? byte - 1 : byte + 1;
      for (size_t j = 0; j < runs.size() && next >= 0 && next < length; ++j) {
        if (runs[j].From != next * 8)
          continue;
        // The carries decide where the lower part moves slowly enough to
        // see them; where it moves faster than its range, both parts busy
        // and the rates going on falling across the bytes say the same.
        const double carry = CarryScore(f, chainSpan(r, m), chainSpan(runs[j], m));
        const double upperBottom = rate[static_cast<size_t>(runs[j].From)];
        const bool goesOn = lowTop >= 0.2 && upperBottom >= 0.2 && upperBottom <= lowTop * 2 + 0.05;
        const double score = carry >= 0.6 ? carry : goesOn ? 0.5 : 0;
        if (score > links[i].Score)
          links[i] = {static_cast<int>(j), m, score};
      }
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const int j = links[i].Upper;
    if (j < 0)
      continue;
    int &claim = lowerOf[static_cast<size_t>(j)];
    if (claim < 0 || links[static_cast<size_t>(claim)].Score < links[i].Score) {
      if (claim >= 0)
        links[static_cast<size_t>(claim)].Upper = -1;
      claim = static_cast<int>(i);
    } else {
      links[i].Upper = -1;
    }
  }
  std::vector<TFoundSignal> found;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (lowerOf[i] >= 0 && links[static_cast<size_t>(lowerOf[i])].Upper == static_cast<int>(i))
      continue; // the upper part of another
    const bool motorola = links[i].Upper >= 0 && links[i].Motorola;
    TSpan s = chainSpan(runs[i], motorola);
    int top = runs[i].From + runs[i].Width - 1; // the position of the most significant bit
    for (size_t at = i; links[at].Upper >= 0 && links[at].Motorola == motorola && s.Width < 64;) {
      at = static_cast<size_t>(links[at].Upper);
      if (s.Width + runs[at].Width > 64)
        break;
      s.Width += runs[at].Width;
      top = runs[at].From + runs[at].Width - 1;
    }
    // A field from bit 0 of a byte whose bits above stay the same to the
    // byte's end: the signal's upper values unused, not another signal.
    bool unused = top % 8 != 7;
    for (int p = top + 1; unused && p % 8 != 0; ++p)
      unused = !taken[static_cast<size_t>(p)] && constant[static_cast<size_t>(p)] >= 0;
    if (unused && s.Width >= 4 && PositionOf(s.Motorola, s.From, length) % 8 == 0)
      s.Width += 7 - top % 8;
    if (s.Width >= 4) {
      TSpan asSigned = s;
      asSigned.Signed = true;
      if (Variation(f, asSigned) < 0.5 * Variation(f, s))
        s.Signed = true;
    }
    // Confidence: how smoothly it moves (a quantity a car has), for fields
    // wide enough to tell.
    double confidence = 0.5;
    if (s.Width >= 4 && f.Count() > 1) {
      const double small = static_cast<double>(uint64_t{1} << (s.Width - 1)) / 8;
      size_t smooth = 0, moved = 0;
      for (size_t r = 1; r < f.Count(); ++r) {
        const double d = std::fabs(f.Number(r, s) - f.Number(r - 1, s));
        moved += d != 0;
        smooth += d != 0 && d <= small;
      }
      confidence = moved ? static_cast<double>(smooth) / static_cast<double>(moved) : 0;
    }
    found.push_back({SignalOf(s, length), confidence, std::nullopt});
  }
  return found;
}

std::string Percent(double share) { return FormatFixed(share * 100, 1) + " %"; }

std::string HexId(const TInferKey &k) {
  char text[16];
  std::snprintf(text, sizeof text, k.Extended ? "%08X" : "%03X", k.Id);
  return text;
}

} // namespace

TInference::TInference() = default;
TInference::~TInference() = default;
TInference::TInference(TInference &&) noexcept = default;
TInference &TInference::operator=(TInference &&) noexcept = default;

void TInference::AddFrame(const TInferKey &key, int length, const uint8_t *data, int64_t timeUs, bool tx) {
  std::unique_ptr<TId> &slot = FIds[key];
  if (!slot)
    slot = std::make_unique<TId>();
  TId &id = *slot;
  ++FFrames;
  length = std::clamp(length, 0, MaxFdDataLength);
  ++id.Lengths[static_cast<size_t>(length)];
  id.Transmitted = id.Transmitted || tx;
  if (id.Last.size() < static_cast<size_t>(length)) {
    id.Last.resize(static_cast<size_t>(length), 0);
    id.Changes.resize(static_cast<size_t>(length) * 8, 0);
  }
  if (id.Count > 0)
    for (int b = 0; b < length; ++b) {
      unsigned x = data[b] ^ id.Last[static_cast<size_t>(b)];
      while (x) {
        ++id.Changes[static_cast<size_t>(b * 8 + __builtin_ctz(x))];
        x &= x - 1;
      }
    }
  std::memcpy(id.Last.data(), data, static_cast<size_t>(length));
  ++id.Count;
  if (id.Times.size() < KeptFrames) {
    if (static_cast<size_t>(length) > id.Stride) {
      // Room for FD frames in every row kept.
      std::vector<uint8_t> wider(id.Times.size() * MaxFdDataLength, 0);
      for (size_t r = 0; r < id.Times.size(); ++r)
        std::memcpy(&wider[r * MaxFdDataLength], &id.Sample[r * id.Stride], id.Stride);
      id.Sample = std::move(wider);
      id.Stride = MaxFdDataLength;
    }
    const size_t at = id.Sample.size();
    id.Sample.resize(at + id.Stride, 0);
    std::memcpy(&id.Sample[at], data, static_cast<size_t>(length));
    id.Times.push_back(timeUs);
  }
}

std::vector<TIdFindings> TInference::Findings() const {
  std::vector<TIdFindings> out;
  for (const auto &[key, idPtr] : FIds) {
    const TId &id = *idPtr;
    TIdFindings f;
    f.Key = key;
    f.Count = id.Count;
    f.Transmitted = id.Transmitted;
    f.Length = static_cast<int>(std::max_element(id.Lengths.begin(), id.Lengths.end()) - id.Lengths.begin());
    const int length = f.Length;
    const int bits = length * 8;
    f.ChangeRate.assign(static_cast<size_t>(bits), 0);
    f.Constant.assign(static_cast<size_t>(bits), -1);
    for (int p = 0; p < bits; ++p) {
      const uint64_t changes = static_cast<size_t>(p) < id.Changes.size() ? id.Changes[static_cast<size_t>(p)] : 0;
      f.ChangeRate[static_cast<size_t>(p)] =
          id.Count > 1 ? static_cast<double>(changes) / static_cast<double>(id.Count - 1) : 0;
      if (changes == 0)
        f.Constant[static_cast<size_t>(p)] =
            static_cast<size_t>(p / 8) < id.Last.size()
                ? static_cast<int8_t>((id.Last[static_cast<size_t>(p / 8)] >> (p % 8)) & 1)
                : 0;
    }
    if (id.Times.size() > 1) {
      std::vector<int64_t> gaps;
      for (size_t i = 1; i < id.Times.size(); ++i)
        gaps.push_back(id.Times[i] - id.Times[i - 1]);
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
      f.PeriodMs = static_cast<double>(gaps[gaps.size() / 2]) / 1000.0;
    }
    std::vector<size_t> all(id.Times.size());
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    const TFrames frames(id, length, all);
    std::vector<bool> taken(static_cast<size_t>(bits), false);
    auto take = [&](const TSpan &s) {
      for (int c = s.From; c < s.From + s.Width; ++c)
        taken[static_cast<size_t>(PositionOf(s.Motorola, c, length))] = true;
    };
    auto isFree = [&](const TSpan &s) {
      for (int c = s.From; c < s.From + s.Width; ++c)
        if (taken[static_cast<size_t>(PositionOf(s.Motorola, c, length))])
          return false;
      return true;
    };
    auto values = [&](const TSpan &s) {
      std::vector<uint64_t> v(frames.Count());
      for (size_t r = 0; r < v.size(); ++r)
        v[r] = frames.Raw(r, s);
      return v;
    };
    const bool enough = frames.Count() >= 16; // too few frames to say anything
    // Counters: from a bit that changes in most frames, as wide as it keeps
    // counting, never onto a bit that stays the same.
    for (int from = 0; enough && from < bits; ++from) {
      if (taken[static_cast<size_t>(from)] || f.ChangeRate[static_cast<size_t>(from)] < 0.3)
        continue;
      std::optional<TFoundCounter> best;
      TSpan bestSpan;
      for (const bool motorola : {false, true}) {
        const int chain = motorola ? (length - 1 - from / 8) * 8 + from % 8 : from;
        for (int width = 2; width <= 16 && chain + width <= bits; ++width) {
          const TSpan s{motorola, chain, width, false};
          const int top = PositionOf(motorola, chain + width - 1, length);
          if (taken[static_cast<size_t>(top)])
            break;
          if (motorola && (chain + width - 1) / 8 == chain / 8)
            continue; // in one byte both orders are one field
          if (f.Constant[static_cast<size_t>(top)] >= 0)
            continue;
          const std::vector<uint64_t> v = values(s);
          const TCounterTest t = TestCounter(v, width);
          // Where the bits below wrap, a counter's top bit carries; a
          // neighbouring field's does not.
          if (t.Share >= CounterShare && width >= 3) {
            const std::vector<uint64_t> below = values({motorola, chain, width - 1, false});
            size_t wraps = 0, carried = 0;
            for (size_t i = 1; i < v.size(); ++i)
              if (below[i] < below[i - 1]) {
                ++wraps;
                carried += (v[i] + t.Modulus - v[i - 1] % t.Modulus) % t.Modulus == static_cast<uint64_t>(t.Step);
              }
            if (wraps >= 2 && carried * 2 < wraps)
              break;
          }
          if (t.Share >= CounterShare) {
            if (!best || width > best->Field.Length) {
              best = TFoundCounter{SignalOf(s, length), t.Step, t.Modulus, t.Share};
              bestSpan = s;
            }
          } else if (width >= 4 && t.Share < 0.5) {
            break;
          }
        }
      }
      if (best) {
        take(bestSpan);
        f.Counters.push_back(*best);
      }
    }
    std::vector<uint64_t> counterValues;
    if (!f.Counters.empty())
      counterValues = values(SpanOf(f.Counters.front().Field, length));
    // A checksum: a byte (or two) whose bits change much as random bits do,
    // a rule of the others' bytes. One per message, tried on the likeliest
    // places first: XOR holds for every byte once it holds for one, and
    // the checksum is the one whose bits change most alike.
    std::vector<std::tuple<double, int, int>> places; // mean change rate, width, byte
    for (int width : {1, 2})
      for (int at = 0; enough && at + width <= length; ++at) {
        // Most of its bits change.
        int changing = 0;
        double rates = 0;
        bool free = true;
        for (int p = at * 8; p < (at + width) * 8; ++p) {
          free = free && !taken[static_cast<size_t>(p)];
          changing += f.Constant[static_cast<size_t>(p)] < 0;
          rates += f.ChangeRate[static_cast<size_t>(p)];
        }
        // Checksums are mostly first or last.
        const double edge = at == 0 || at + width == length ? 0.25 : 0;
        if (!free || changing * 2 < width * 8 || length - width < 1)
          continue;
        // Enough values that a rule holding is no chance.
        std::set<uint32_t> seen;
        for (size_t r = 0; r < frames.Count() && seen.size() < 16; ++r)
          seen.insert(frames.Bytes(r)[at] | (width == 2 ? frames.Bytes(r)[at + 1] << 8 : 0));
        if (seen.size() >= 16)
          places.emplace_back(rates / (width * 8) + edge, width, at);
      }
    std::stable_sort(places.begin(), places.end(),
                     [](const auto &a, const auto &b) { return std::get<0>(a) > std::get<0>(b); });
    for (const auto &place : places) {
      // (Plain names: lambdas below take them.)
      const int width = std::get<1>(place), at = std::get<2>(place);
      if (!f.Checksums.empty())
        break;
      bool found = false;
      for (const bool bigEndian : width == 2 ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        auto checksumOf = [&](size_t r) -> uint32_t {
          const uint8_t *d = frames.Bytes(r);
          return width == 1 ? d[at] : bigEndian ? (d[at] << 8 | d[at + 1]) : (d[at + 1] << 8 | d[at]);
        };
        // Each rule: the relation of checksum and the rest's figure,
        // constant (or constant per counter value) where it holds.
        struct TRule {
          std::string Name;
          std::function<uint32_t(size_t)> Relation;
        };
        std::vector<TRule> rules;
        // (Everything the rules use lives as long as they do.)
        auto others = [&](size_t r, bool sum) {
          uint32_t x = 0;
          const uint8_t *d = frames.Bytes(r);
          for (int b = 0; b < length; ++b)
            if (b != at)
              x = sum ? x + d[b] : x ^ d[b];
          return x & 0xFF;
        };
        if (width == 1) {
          rules.push_back({"XOR of the other bytes", [&](size_t r) { return checksumOf(r) ^ others(r, false); }});
          rules.push_back(
              {"sum of the other bytes", [&](size_t r) { return (checksumOf(r) - others(r, true)) & 0xFF; }});
          rules.push_back(
              {"sum of the other bytes, inverted", [&](size_t r) { return (checksumOf(r) + others(r, true)) & 0xFF; }});
        }
        for (const TCrc &crc : Crcs()) {
          if (crc.Width != width * 8)
            continue;
          for (const int zeros : {0, width}) {
            rules.push_back(
                {std::string(crc.Name) + (zeros ? " (a data identifier after the bytes)" : ""),
                 [&, zeros, table = &crc](size_t r) {
                   return checksumOf(r) ^ CrcOf(*table, frames.Bytes(r), length, at, width, zeros);
                 }});
          }
        }
        for (const TRule &rule : rules) {
          // A quick look at the first frames before all of them.
          const size_t quick = std::min<size_t>(frames.Count(), 64);
          std::vector<uint32_t> relation(quick);
          for (size_t r = 0; r < quick; ++r)
            relation[r] = rule.Relation(r);
          std::vector<uint64_t> groups(counterValues.begin(),
                                       counterValues.begin() +
                                           static_cast<std::ptrdiff_t>(std::min(quick, counterValues.size())));
          const bool grouped = !counterValues.empty();
          if (ConstantShare(relation, nullptr) < 0.7 && (!grouped || ConstantShare(relation, &groups) < 0.7))
            continue;
          relation.resize(frames.Count());
          for (size_t r = quick; r < frames.Count(); ++r)
            relation[r] = rule.Relation(r);
          double share = ConstantShare(relation, nullptr);
          std::string name = rule.Name;
          if (share < ChecksumShare && grouped) {
            const double byCounter = ConstantShare(relation, &counterValues);
            // Per counter value only for CRCs: a data identifier chosen by it.
            if (byCounter >= ChecksumShare && rule.Name.rfind("CRC", 0) == 0) {
              share = byCounter;
              name += " (a data identifier per counter value)";
            }
          }
          if (share < ChecksumShare)
            continue;
          TSpan s{bigEndian, bigEndian ? (length - 1 - (at + 1)) * 8 : at * 8, width * 8, false};
          if (rule.Name == "XOR of the other bytes") {
            // Every byte is the XOR of the others once one is: the checksum
            // is the one least part of a quantity with a neighbour (whose
            // carries it would follow).
            auto association = [&](int byte) {
              double most = 0;
              for (const int other : {byte - 1, byte + 1})
                if (other >= 0 && other < length) {
                  const TSpan a{false, byte * 8, 8, false}, b{false, other * 8, 8, false};
                  most = std::max({most, CarryScore(frames, a, b), CarryScore(frames, b, a)});
                }
              return most;
            };
            double least = association(at);
            for (const auto &[otherMean, otherWidth, other] : places)
              if (otherWidth == 1 && other != at && association(other) < least - 0.2) {
                least = association(other);
                s.From = other * 8;
              }
          }
          take(s);
          f.Checksums.push_back({SignalOf(s, length), name, share});
          found = true;
          break;
        }
        if (found)
          break;
      }
    }
    // A multiplexer: a field from the start of a byte whose value the other
    // bits' changes follow: they change between its values, hardly within
    // one. One that goes round its pages in turn counts as a counter does,
    // and is taken for a multiplexer where the other bits follow it (a
    // checksum aside, which follows a counter wherever the data stand
    // still).
    double bestScore = 0;
    for (int b = 0; enough && b < length; ++b)
      for (int width = 1; width <= 8; ++width) {
        const TSpan s{false, b * 8, width, false};
        const int top = b * 8 + width - 1;
        const bool counter = std::any_of(f.Counters.begin(), f.Counters.end(), [&](const TFoundCounter &c) {
          return c.Field.StartBit == s.From && c.Field.Length == s.Width && c.Field.Order == TByteOrder::Intel;
        });
        if ((!counter && !isFree(s)) || f.Constant[static_cast<size_t>(top)] >= 0)
          continue;
        // A multiplexer goes from page to page: its fields' top bit changes.
        if (f.ChangeRate[static_cast<size_t>(top)] < 0.02)
          continue;
        const std::vector<uint64_t> v = values(s);
        std::array<uint32_t, 256> pageCounts{};
        size_t pageCount = 0;
        for (const uint64_t x : v)
          pageCount += pageCounts[x]++ == 0;
        if (pageCount < 2 || pageCount > 32)
          continue;
        // Per bit: changes from one frame to the next, and from one frame to
        // the next of the same page, over the first frames.
        const size_t looked = std::min<size_t>(frames.Count(), 4096);
        std::vector<size_t> across(static_cast<size_t>(bits), 0), within(static_cast<size_t>(bits), 0);
        auto count = [&](const uint8_t *a, const uint8_t *b, std::vector<size_t> &into) {
          for (int k = 0; k < length; ++k)
            for (unsigned x = a[k] ^ b[k]; x; x &= x - 1)
              ++into[static_cast<size_t>(k * 8 + __builtin_ctz(x))];
        };
        std::array<int64_t, 256> lastOfPage;
        lastOfPage.fill(-1);
        size_t withinSteps = 0;
        for (size_t r = 0; r < looked; ++r) {
          if (r > 0)
            count(frames.Bytes(r), frames.Bytes(r - 1), across);
          int64_t &last = lastOfPage[v[r]];
          if (last >= 0) {
            count(frames.Bytes(r), frames.Bytes(static_cast<size_t>(last)), within);
            ++withinSteps;
          }
          last = static_cast<int64_t>(r);
        }
        std::map<uint64_t, size_t> pages;
        for (uint64_t x = 0; x < 256; ++x)
          if (pageCounts[x])
            pages[x] = pageCounts[x];
        int candidates = 0, following = 0;
        for (int p = 0; p < bits; ++p) {
          if (p >= b * 8 && p <= top)
            continue;
          if (taken[static_cast<size_t>(p)] || f.Constant[static_cast<size_t>(p)] >= 0)
            continue;
          ++candidates;
          const double a =
              static_cast<double>(across[static_cast<size_t>(p)]) / static_cast<double>(frames.Count() - 1);
          const double w =
              withinSteps ? static_cast<double>(within[static_cast<size_t>(p)]) / static_cast<double>(withinSteps) : 1;
          following += a >= 0.05 && w * 4 <= a;
        }
        const double score = candidates ? static_cast<double>(following) / candidates : 0;
        if (following >= 3 && score >= 0.3 && score > bestScore) {
          bestScore = score;
          TFoundMultiplexer m{SignalOf(s, length), {}, score};
          for (const auto &[value, count] : pages)
            m.Pages.push_back(value);
          f.Multiplexer = m;
        }
      }
    if (f.Multiplexer) {
      take(SpanOf(f.Multiplexer->Field, length));
      std::erase_if(f.Counters, [&](const TFoundCounter &c) {
        return c.Field.StartBit == f.Multiplexer->Field.StartBit && c.Field.Length == f.Multiplexer->Field.Length;
      });
    }
    if (f.Multiplexer) {
      const std::vector<uint64_t> v = values(SpanOf(f.Multiplexer->Field, length));
      for (const uint64_t page : f.Multiplexer->Pages) {
        std::vector<size_t> rows;
        for (size_t r = 0; r < v.size(); ++r)
          if (v[r] == page)
            rows.push_back(all[r]);
        if (rows.size() < 16)
          continue;
        for (TFoundSignal &found : FindSignals(TFrames(id, length, rows), taken)) {
          found.Page = page;
          f.Signals.push_back(found);
        }
      }
    } else if (enough) {
      f.Signals = FindSignals(frames, taken);
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<TFit> TInference::Fit(const std::vector<std::pair<int64_t, double>> &reference, size_t most,
                                  const std::set<TInferKey> &sources) const {
  std::vector<TFit> fits;
  if (reference.size() < 2)
    return fits;
  const std::vector<TIdFindings> findings = Findings();
  for (const TIdFindings &found : findings) {
    if (sources.count(found.Key))
      continue;
    const TId &id = *FIds.at(found.Key);
    const int length = found.Length;
    std::vector<size_t> all(id.Times.size());
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    const TFrames frames(id, length, all);
    // The reference held at each frame's time.
    std::vector<std::pair<size_t, double>> points;
    for (size_t r = 0, k = 0; r < id.Times.size(); ++r) {
      while (k < reference.size() && reference[k].first <= id.Times[r])
        ++k;
      if (k > 0)
        points.emplace_back(r, reference[k - 1].second);
    }
    if (points.size() < 8)
      continue;
    // The candidate signals, and every field of whole bytes of one to four
    // bytes in either order, signed and not.
    std::vector<TSpan> spans;
    for (const TFoundSignal &s : found.Signals)
      spans.push_back(SpanOf(s.Field, length));
    for (int bytes = 1; bytes <= 4; ++bytes)
      for (int b = 0; b + bytes <= length; ++b)
        for (const bool motorola : {false, true}) {
          if (motorola && bytes == 1)
            continue;
          for (const bool sign : {false, true})
            spans.push_back({motorola, motorola ? (length - b - bytes) * 8 : b * 8, bytes * 8, sign});
        }
    for (const TSpan &s : spans) {
      double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
      const double y0 = points.front().second;
      double x0 = frames.Number(points.front().first, s);
      for (const auto &[r, y] : points) {
        const double x = frames.Number(r, s) - x0, yy = y - y0;
        n += 1;
        sx += x;
        sy += yy;
        sxx += x * x;
        sxy += x * yy;
        syy += yy * yy;
      }
      const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
      if (vx <= 0 || vy <= 0)
        continue;
      TFit fit;
      fit.Key = found.Key;
      fit.Field = SignalOf(s, length);
      fit.Factor = cxy / vx;
      fit.Offset = (sy / n - fit.Factor * sx / n) + y0 - fit.Factor * x0;
      fit.Correlation = cxy / std::sqrt(vx * vy);
      fit.Error = std::sqrt(std::max(0.0, (vy - fit.Factor * cxy) / n));
      fit.Points = points.size();
      fits.push_back(fit);
    }
  }
  // Best first; of fields that fit alike (the same values read through
  // bits that never change), one of whole bytes as databases mostly have
  // them, then the narrowest.
  std::stable_sort(fits.begin(), fits.end(), [](const TFit &a, const TFit &b) {
    const double ca = std::round(std::fabs(a.Correlation) * 1e5), cb = std::round(std::fabs(b.Correlation) * 1e5);
    if (ca != cb)
      return ca > cb;
    auto whole = [](const TSignal &s) { return s.Length % 8 == 0 && (s.StartBit % 8 == (s.Order == TByteOrder::Intel ? 0 : 7)); };
    if (whole(a.Field) != whole(b.Field))
      return whole(a.Field);
    return a.Field.Length < b.Field.Length;
  });
  if (fits.size() > most)
    fits.resize(most);
  return fits;
}

std::string DescribeField(const TSignal &s) {
  const bool motorola = s.Order == TByteOrder::Motorola;
  std::string text =
      s.Length == 1 ? "bit " + std::to_string(s.StartBit)
                    : "bits " + std::to_string(s.StartBit) + (motorola ? " down, " : "-") +
                          (motorola ? std::to_string(s.Length) + " bits" : std::to_string(s.StartBit + s.Length - 1));
  if (s.Length > 1)
    text += motorola ? " Motorola" : " Intel";
  if (s.Type == TValueType::Signed)
    text += " signed";
  return text;
}

std::vector<std::string> DescribeFindings(const TIdFindings &f) {
  std::vector<std::string> lines;
  std::string head = HexId(f.Key) + " on bus " + std::to_string(f.Key.Channel) + ": " + std::to_string(f.Length) +
                     " bytes, " + std::to_string(f.Count) + " frames";
  if (f.PeriodMs > 0)
    head += ", every " + FormatFixed(f.PeriodMs, 1) + " ms";
  lines.push_back(head + (f.Transmitted ? ", sent by us" : ""));
  // Bit 7 first in each byte, as the bit grid shows them: the digit is the
  // share of frames it changes in (9: nearly all), "0"/"1" written "-"/"+"
  // for bits that never change.
  std::string map = "  changes:";
  for (int b = 0; b < f.Length; ++b) {
    map += ' ';
    for (int k = 7; k >= 0; --k) {
      const size_t p = static_cast<size_t>(b * 8 + k);
      map += f.Constant[p] >= 0 ? (f.Constant[p] ? '+' : '-')
                                : static_cast<char>('0' + std::min(9, static_cast<int>(f.ChangeRate[p] * 10)));
    }
  }
  lines.push_back(map);
  for (const TFoundCounter &c : f.Counters)
    lines.push_back("  counter: " + DescribeField(c.Field) + ", step " + std::to_string(c.Step) + ", " +
                    std::to_string(c.Modulus) + " values, " + Percent(c.Share));
  for (const TFoundChecksum &c : f.Checksums)
    lines.push_back("  checksum: " + DescribeField(c.Field) + ", " + c.Rule + ", " + Percent(c.Share));
  if (f.Multiplexer) {
    std::string pages;
    for (const uint64_t p : f.Multiplexer->Pages)
      pages += (pages.empty() ? "" : " ") + std::to_string(p);
    lines.push_back("  multiplexer: " + DescribeField(f.Multiplexer->Field) + ", pages " + pages + ", confidence " +
                    FormatFixed(f.Multiplexer->Confidence, 2));
  }
  for (const TFoundSignal &s : f.Signals)
    lines.push_back("  signal: " + DescribeField(s.Field) + (s.Page ? ", page " + std::to_string(*s.Page) : "") +
                    ", confidence " + FormatFixed(s.Confidence, 2));
  return lines;
}

std::string DescribeFit(const TFit &fit) {
  return HexId(fit.Key) + " on bus " + std::to_string(fit.Key.Channel) + ": " + DescribeField(fit.Field) + ", factor " +
         FormatDouble(fit.Factor, 6) + ", offset " + FormatDouble(fit.Offset, 6) + ", error " +
         FormatDouble(fit.Error, 4) + ", correlation " + FormatFixed(fit.Correlation, 4);
}

TDatabase SkeletonDatabase(const std::vector<TIdFindings> &findings,
                           const std::vector<std::pair<TFit, std::string>> &fitted) {
  TDatabase db;
  std::set<std::pair<bool, uint32_t>> seen;
  for (const TIdFindings &f : findings) {
    if (!seen.insert({f.Key.Extended, f.Key.Id}).second)
      continue; // a DBC has one message per identifier
    TDbMessage m;
    m.Id = f.Key.Id;
    m.Extended = f.Key.Extended;
    m.Name = "ID_" + HexId(f.Key);
    m.Length = f.Length;
    m.CycleTimeMs = static_cast<int>(std::lround(f.PeriodMs));
    m.Comment = "Seen on bus " + std::to_string(f.Key.Channel) + ", " + std::to_string(f.Count) + " frames";
    // The one sender the frames tell: the node that recorded them, for the
    // frames it sent itself.
    if (f.Transmitted) {
      m.Sender = RecorderNode;
      if (std::find(db.Nodes.begin(), db.Nodes.end(), m.Sender) == db.Nodes.end()) {
        db.Nodes.push_back(m.Sender);
        db.NodeDetails[m.Sender].Comment = "The node that recorded the log: the frames it sent itself";
      }
    }
    auto add = [&m](TSignal s, const std::string &name, const std::string &comment) {
      s.Name = name;
      s.Maximum = s.Length >= 64 ? 0 : static_cast<double>(Mask(s.Length));
      s.Edit().Comment = comment;
      m.Signals.push_back(std::move(s));
    };
    for (size_t i = 0; i < f.Counters.size(); ++i)
      add(f.Counters[i].Field, "Counter" + (i ? std::to_string(i + 1) : std::string()),
          "Counts by " + std::to_string(f.Counters[i].Step) + " through " + std::to_string(f.Counters[i].Modulus) +
              " values in " + Percent(f.Counters[i].Share) + " of the frames");
    for (size_t i = 0; i < f.Checksums.size(); ++i)
      add(f.Checksums[i].Field, "Checksum" + (i ? std::to_string(i + 1) : std::string()),
          f.Checksums[i].Rule + ", holds in " + Percent(f.Checksums[i].Share) + " of the frames");
    int mux = -1;
    if (f.Multiplexer) {
      mux = static_cast<int>(m.Signals.size());
      add(f.Multiplexer->Field, "Multiplexer", "Pages: " + std::to_string(f.Multiplexer->Pages.size()));
      m.Signals.back().IsMultiplexer = true;
    }
    for (const TFoundSignal &s : f.Signals) {
      std::string name = "Signal_" + std::to_string(s.Field.StartBit);
      if (s.Page)
        name += "_p" + std::to_string(*s.Page);
      add(s.Field, name, "Found with confidence " + FormatFixed(s.Confidence, 2));
      if (s.Page && mux >= 0) {
        m.Signals.back().Switch = mux;
        m.Signals.back().Edit().SwitchValues = {{static_cast<int64_t>(*s.Page), static_cast<int64_t>(*s.Page)}};
      }
    }
    for (const auto &[fit, name] : fitted) {
      if (!(fit.Key == f.Key))
        continue;
      TSignal s = fit.Field;
      s.Factor = fit.Factor;
      s.Offset = fit.Offset;
      // In place of a candidate at the same bits.
      std::erase_if(m.Signals, [&](const TSignal &c) {
        return c.Switch < 0 && !c.IsMultiplexer && c.StartBit == s.StartBit && c.Order == s.Order &&
               c.Name.rfind("Signal_", 0) == 0;
      });
      s.Name = name;
      s.Edit().Comment = "Fits the reference: error " + FormatDouble(fit.Error, 4) + ", correlation " +
                         FormatFixed(fit.Correlation, 4);
      m.Signals.push_back(std::move(s));
    }
    db.Messages.push_back(std::move(m));
  }
  db.Index();
  return db;
}
