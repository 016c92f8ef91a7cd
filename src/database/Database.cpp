// SPDX-License-Identifier: GPL-3.0-or-later
// The database model: look-ups, and decoding and encoding a signal.
#include "Database.h"

#include "frame/Frame.h"
#include "frame/J1939Id.h"
#include "frame/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The bit at position p of the DBC's numbering: byte p / 8, bit p % 8.
int BitAt(const uint8_t *data, int p) { return (data[p / 8] >> (p % 8)) & 1; }
// Clears bit p % 8 of byte p / 8 and then ORs in bit, which must be 0 or 1.
void SetBit(uint8_t *data, int p, int bit) {
  data[p / 8] = static_cast<uint8_t>((data[p / 8] & ~(1 << (p % 8))) | (bit << (p % 8)));
}
// The positions of a signal's bits, most significant first.
template <typename F> bool EachBit(const TSignal &s, int bytes, F f) {
  // Intel signals start at their highest position and count down. Motorola signals start at
  // StartBit and count down inside a byte; after bit 0 they jump 15 ahead to bit 7 of the next
  // byte. Motorola start 3, length 6 gives 3, 2, 1, 0, 15, 14; Intel start 4, length 4 gives 7, 6,
  // 5, 4. The walk stops with false at the first position outside bytes, after f has already run
  // for the earlier ones.
  int p = s.StartBit;
  if (s.Order == TByteOrder::Intel)
    p = s.StartBit + s.Length - 1;
  for (int i = 0; i < s.Length; ++i) {
    if (p < 0 || p >= bytes * 8)
      return false;
    f(p);
    if (s.Order == TByteOrder::Intel)
      --p;
    else
      p = p % 8 == 0 ? p + 15 : p - 1; // on to the next byte's most significant bit
  }
  return true;
}

} // namespace

// The first signal with that name wins, and -1 means none.
int TDbMessage::SignalIndex(std::string_view name) const {
  for (size_t i = 0; i < Signals.size(); ++i)
    if (Signals[i].Name == name)
      return static_cast<int>(i);
  return -1;
}

const TSignalDetail TSignal::NoDetail;

// Splits on commas and drops empty pieces without trimming spaces: "A,,B," gives A and B.
std::vector<std::string> TSignal::ReceiverList() const {
  std::vector<std::string> list;
  size_t from = 0;
  while (from < Receivers.size()) {
    const size_t comma = std::min(Receivers.find(',', from), Receivers.size());
    if (comma > from)
      list.emplace_back(Receivers, from, comma - from);
    from = comma + 1;
  }
  return list;
}

// Only the first KeptErrors errors are stored, but ErrorCount counts every one.
void TDatabase::AddError(int line, std::string text) {
  if (Errors.size() < KeptErrors)
    Errors.push_back({line, std::move(text)});
  ++ErrorCount;
}

void TDatabase::AddNote(int line, std::string text) {
  if (Notes.size() < KeptErrors)
    Notes.push_back({line, std::move(text)});
  ++NoteCount;
}

// The key puts the extended flag above the 32-bit identifier, so standard 0x100 and extended 0x100
// are different messages. emplace keeps the first message of a duplicate key, and the same holds
// for the J1939 parameter-group index.
void TDatabase::Index() {
  FIndex.clear();
  FByGroup.clear();
  FIndex.reserve(Messages.size());
  for (size_t i = 0; i < Messages.size(); ++i) {
    FIndex.emplace((static_cast<uint64_t>(Messages[i].Extended) << 32) | Messages[i].Id, i);
    if (J1939 && Messages[i].Extended)
      FByGroup.emplace(SplitJ1939Id(Messages[i].Id).Pgn, i);
  }
}

// An exact identifier wins. Only a J1939 database falls back, for an extended identifier, to the
// message of the same parameter group.
const TDbMessage *TDatabase::Find(uint32_t id, bool extended) const {
  const auto it = FIndex.find((static_cast<uint64_t>(extended) << 32) | id);
  if (it != FIndex.end())
    return &Messages[it->second];
  if (!J1939 || !extended)
    return nullptr;
  const auto group = FByGroup.find(SplitJ1939Id(id).Pgn);
  return group == FByGroup.end() ? nullptr : &Messages[group->second];
}

// Bits are gathered most significant first. On false, raw holds only the bits read before the walk
// left the frame.
bool RawBits(const TSignal &s, const uint8_t *data, int length, uint64_t &raw) {
  uint64_t v = 0;
  const bool inside = EachBit(s, std::clamp(length, 0, MaxFdDataLength), [&](int p) { v = (v << 1) | static_cast<uint64_t>(BitAt(data, p)); });
  raw = v;
  return inside;
}

// The walk allows 64 bytes, so every bit inside that range is visited; only the positions within
// bytes are kept, which gives a partial list for a signal that sticks out.
std::vector<int> SignalBitPositions(const TSignal &s, int bytes) {
  std::vector<int> positions;
  EachBit(s, 64, [&](int p) {
    if (p < bytes * 8)
      positions.push_back(p);
  });
  return positions;
}

bool SignalFits(const TSignal &s, int lengthBytes) {
  return EachBit(s, std::clamp(lengthBytes, 0, 64), [](int) {});
}

// Float reads the low 32 bits. Signed sign-extends when the top bit is set: length 8, raw 0xFF
// gives -1. A 64-bit signed value is reinterpreted directly.
double RawNumber(const TSignal &s, uint64_t raw) {
  switch (s.Type) {
  case TValueType::Float: {
    const uint32_t bits = static_cast<uint32_t>(raw);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  case TValueType::Double: {
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
  }
  case TValueType::Signed:
    if (s.Length < 64 && (raw >> (s.Length - 1)) & 1)
      return static_cast<double>(static_cast<int64_t>(raw | (~uint64_t{0} << s.Length)));
    return static_cast<double>(static_cast<int64_t>(raw));
  default:
    return static_cast<double>(raw);
  }
}

double Physical(const TSignal &s, uint64_t raw) { return RawNumber(s, raw) * s.Factor + s.Offset; }

namespace {
// Through a chain of multiplexers at most as long as the message's signals:
// a file that makes a multiplexer select itself ends here.
bool Present(const TDbMessage &m, const TSignal &s, const uint8_t *data, int length, size_t depth) {
  // The depth bound is what stops a self-selecting chain. A switch index outside the signal list,
  // or an absent or truncated multiplexer, leaves the signal absent.
  if (s.Switch < 0)
    return true;
  if (depth > m.Signals.size() || static_cast<size_t>(s.Switch) >= m.Signals.size())
    return false;
  const TSignal &mux = m.Signals[static_cast<size_t>(s.Switch)];
  uint64_t raw;
  if (!Present(m, mux, data, length, depth + 1) || !RawBits(mux, data, length, raw))
    return false;
  const double number = RawNumber(mux, raw);
  // The switch ranges are inclusive at both ends, and any one of them that matches is enough.
  for (const auto &[from, to] : s.Detail().SwitchValues)
    if (number >= static_cast<double>(from) && number <= static_cast<double>(to))
      return true;
  return false;
}
} // namespace

bool SignalPresent(const TDbMessage &m, const TSignal &s, const uint8_t *data, int length) {
  return Present(m, s, data, length, 0);
}

// Clamping happens only when the limits form a real range, and a factor of 0 gives raw 0. With
// factor 0.5 and offset 10, physical 20 gives raw 20.
uint64_t RawFromPhysical(const TSignal &s, double physical) {
  if (s.Minimum < s.Maximum)
    physical = std::clamp(physical, s.Minimum, s.Maximum);
  const double number = s.Factor != 0 ? (physical - s.Offset) / s.Factor : 0;
  const uint64_t mask = s.Length >= 64 ? ~uint64_t{0} : (uint64_t{1} << s.Length) - 1;
  switch (s.Type) {
  case TValueType::Float: {
    const float f = static_cast<float>(number);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  case TValueType::Double: {
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
  }
  case TValueType::Signed: {
    // For a signed signal of length 8 the range is -128 to 127; -1 is masked to 0xFF.
    const double lo = -std::ldexp(1.0, s.Length - 1), hi = std::ldexp(1.0, s.Length - 1) - 1;
    const double r = std::isnan(number) ? 0 : std::clamp(std::round(number), lo, hi);
    // The largest 64-bit value as a double is 2^63, one past what fits.
    const int64_t v = r >= 9.2233720368547758e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(r);
    return static_cast<uint64_t>(v) & mask;
  }
  default: {
    // Unsigned values are rounded and clamped to 0 through 2^Length - 1, and NaN becomes 0.
    const double hi = std::ldexp(1.0, s.Length) - 1;
    const double r = std::isnan(number) ? 0 : std::clamp(std::round(number), 0.0, hi);
    // Values at or above 2^64 would overflow the cast, so they become all ones.
    return r >= 1.8446744073709552e19 ? ~uint64_t{0} : static_cast<uint64_t>(r) & mask;
  }
  }
}

// Only whole numbers have text, so 2.5 gets none. Single values are looked up before ranges, and
// the first range that matches wins.
const std::string *ValueText(const TSignal &s, uint64_t raw) {
  const TSignalDetail &d = s.Detail();
  if (d.Values.empty() && d.ValueRanges.empty())
    return nullptr;
  const double number = RawNumber(s, raw);
  if (!(number >= -9.2e18 && number <= 9.2e18)) // a float's NaN or a value no description can have
    return nullptr;
  const auto v = static_cast<int64_t>(number);
  if (static_cast<double>(v) != number)
    return nullptr;
  if (const auto text = d.Values.find(v); text != d.Values.end())
    return &text->second;
  for (const TValueRange &r : d.ValueRanges)
    if (v >= r.From && v <= r.To)
      return &r.Text;
  return nullptr;
}

// Raw is written most significant bit first, in the same order EachBit walks. A walk limited to 8
// bytes keeps every write inside data's first 8 bytes and stops at the first position past them.
void PutRawBits(const TSignal &s, uint64_t raw, uint8_t *data) {
  int i = s.Length - 1;
  EachBit(s, 8, [&](int p) { SetBit(data, p, static_cast<int>((raw >> i--) & 1)); });
}

// A signal is decoded only when its multiplexer selects it and every one of its bits lies inside
// the frame.
std::optional<TSignalValue> DecodeSignal(const TDbMessage &m, const TSignal &s, const uint8_t *data, int length) {
  uint64_t raw;
  if (!SignalPresent(m, s, data, length) || !RawBits(s, data, length, raw))
    return std::nullopt;
  return TSignalValue{&s, raw, Physical(s, raw)};
}

// Whether each signal is in the frame, each decided once: a chain of
// multiplexers costs its length, not its square, and a loop of them is in
// no frame.
std::vector<bool> SignalsPresent(const TDbMessage &m, const uint8_t *data, int length) {
  // Visiting marks signals on the chain being walked; reaching one again means a loop.
  enum TState : uint8_t { Unknown, Visiting, Present, Absent };
  const size_t n = m.Signals.size();
  std::vector<uint8_t> state(n, Unknown);
  std::vector<size_t> chain;
  for (size_t i = 0; i < n; ++i) {
    if (state[i] != Unknown)
      continue;
    // Up the chain to a signal decided, a plain one, or a loop; above is
    // whether the multiplexer of the chain's top is in the frame.
    size_t at = i;
    uint8_t above = Present;
    for (;;) {
      if (state[at] == Present || state[at] == Absent) {
        above = state[at];
        break;
      }
      if (state[at] == Visiting) {
        above = Absent; // a loop
        break;
      }
      state[at] = Visiting;
      chain.push_back(at);
      const int sw = m.Signals[at].Switch;
      if (sw < 0)
        break;
      if (static_cast<size_t>(sw) >= n) {
        above = Absent;
        break;
      }
      at = static_cast<size_t>(sw);
    }
    // Down again: each is there when its multiplexer is and has its value.
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
      const TSignal &s = m.Signals[*k];
      bool present = above == Present;
      if (present && s.Switch >= 0) {
        const TSignal &mux = m.Signals[static_cast<size_t>(s.Switch)];
        uint64_t raw;
        present = RawBits(mux, data, length, raw);
        if (present) {
          const double number = RawNumber(mux, raw);
          present = false;
          for (const auto &[from, to] : s.Detail().SwitchValues)
            present |= number >= static_cast<double>(from) && number <= static_cast<double>(to);
        }
      }
      // Each decision is stored, so later chains that reach this signal stop here.
      state[*k] = present ? Present : Absent;
      above = state[*k];
    }
    chain.clear();
  }
  std::vector<bool> present(n);
  for (size_t i = 0; i < n; ++i)
    present[i] = state[i] == Present;
  return present;
}

// values is cleared first. A signal that is absent, or that reaches past length, is left out, so
// the output can have fewer entries than the message has signals.
void DecodeFrameInto(const TDbMessage &m, const uint8_t *data, int length, std::vector<TSignalValue> &values) {
  values.clear();
  // Only a message with a multiplexer asks which of its signals are there.
  bool paged = false;
  for (const TSignal &s : m.Signals)
    paged = paged || s.Switch >= 0;
  const std::vector<bool> present = paged ? SignalsPresent(m, data, length) : std::vector<bool>();
  for (size_t i = 0; i < m.Signals.size(); ++i) {
    const TSignal &s = m.Signals[i];
    uint64_t raw;
    if ((!paged || present[i]) && RawBits(s, data, length, raw))
      values.push_back(TSignalValue{&s, raw, Physical(s, raw)});
  }
}

// Reserves room for every signal, so decoding does not reallocate.
std::vector<TSignalValue> DecodeFrame(const TDbMessage &m, const uint8_t *data, int length) {
  std::vector<TSignalValue> values;
  values.reserve(m.Signals.size());
  DecodeFrameInto(m, data, length, values);
  return values;
}

// An identifier the database does not know gives no lines.
std::vector<std::string> DecodedLines(const TDatabase &db, uint32_t id, bool extended, const uint8_t *data, int length) {
  const TDbMessage *m = db.Find(id, extended);
  return m ? DecodedLines(*m, id, extended, data, length) : std::vector<std::string>{};
}

// The identifier is printed as 3 or 8 uppercase hex digits with leading zeros, so a standard
// identifier shows only its low 12 bits: 0x7E8 becomes "7E8". Each line is prefix, identifier,
// message name, signal name, value and the unit if one is set.
void AppendDecodedLines(std::string &out, std::string_view prefix, const TDbMessage &m, uint32_t id, bool extended,
                        const std::vector<TSignalValue> &values) {
  char head[9];
  const int digits = extended ? 8 : 3;
  for (int i = digits - 1, shift = 0; i >= 0; --i, shift += 4)
    head[i] = "0123456789ABCDEF"[(id >> shift) & 0xF];
  for (const TSignalValue &v : values) {
    out += prefix;
    out.append(head, static_cast<size_t>(digits));
    out += ' ';
    out += m.Name;
    out += ' ';
    out += v.Signal->Name;
    out += ' ';
    AppendDouble(out, v.Value);
    if (!v.Signal->Unit.empty()) {
      out += ' ';
      out += v.Signal->Unit;
    }
    out += '\n';
  }
}

// Every line written by AppendDecodedLines ends in '\n', so splitting leaves no trailing empty
// line, and a frame with no decoded signals gives no lines.
std::vector<std::string> DecodedLines(const TDbMessage &m, uint32_t id, bool extended, const uint8_t *data, int length) {
  std::string text;
  AppendDecodedLines(text, {}, m, id, extended, DecodeFrame(m, data, length));
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}
