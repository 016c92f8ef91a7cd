// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverviewStatistics.h"

#include "database/Database.h"
#include "frame/Frame.h"
#include "frame/J1939Id.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {
uint64_t Key(TDirection direction, bool extended, uint32_t id) {
  // Bit 33 is set for Tx, bit 32 for a 29-bit identifier, and the identifier fills the low 32
  // bits.
  return (static_cast<uint64_t>(direction == TDirection::Tx) << 33) | (static_cast<uint64_t>(extended) << 32) | id;
}
// Bit 34 keeps a grouped key apart from any plain key.
constexpr uint64_t GroupKey = uint64_t{1} << 34;
} // namespace

uint64_t TOverviewStatistics::KeyOf(TDirection direction, bool extended, uint32_t id) const {
  if (!FByGroup || !extended)
    return Key(direction, extended, id);
  // A grouped key holds what J1939GroupSource gives for the identifier in place of the identifier
  // itself.
  return GroupKey | Key(direction, true, J1939GroupSource(id));
}

void TOverviewStatistics::Add(const TLogLine &line) {
  const bool extended = IsExtended(line);
  const uint32_t id = MaskedId(line);
  // A new key is mapped to the index its entry is about to take. Entries are only appended here,
  // so that index stays right until SetDatabase rebuilds the map.
  auto [it, fresh] = FIndex.try_emplace(KeyOf(line.Direction, extended, id), FEntries.size());
  if (fresh) {
    TEntry e{};
    e.Direction = line.Direction;
    e.Extended = extended;
    e.Group = FByGroup && extended;
    FEntries.push_back(e);
  }
  TEntry &e = FEntries[it->second];
  // Set on every frame, so a group entry shows its newest frame's identifier.
  e.Id = id;
  const int length = PayloadLength(line);
  // A data frame is compared with the data frame before it (not with a
  // remote frame's nothing).
  const bool compared = e.Count > 0 && !IsRemote(line) && !e.Remote && e.Compared < UINT32_MAX;
  e.Compared += compared;
  for (int i = 0; i < 8; ++i) {
    // Bytes beyond the frame's length are kept as 0.
    const uint8_t now = i < length ? line.Data[i] : 0;
    // The first frame marks no byte as changed, and neither do bytes beyond the frame's length.
    if (e.Count > 0 && i < length && now != e.Data[i]) {
      e.ChangedUs[i] = line.TimeUs;
      // Each changed bit counted: a few steps for the bytes that changed.
      for (unsigned diff = compared ? unsigned(now ^ e.Data[i]) : 0u; diff != 0; diff &= diff - 1)
        ++e.BitChanges[static_cast<size_t>(i * 8 + std::countr_zero(diff))];
    }
    e.Data[i] = now;
  }
  e.Remote = IsRemote(line);
  e.Length = static_cast<uint8_t>(FrameLength(line));
  // The message is looked up once per entry; SetDatabase resolves every entry again.
  if (!e.Resolved && FDatabase)
    Resolve(e);
  if (e.Multiplexer >= 0 && !e.Remote)
    KeepPage(e, length);
  // Never before the one seen last: no interval is negative.
  e.Stamps[e.Count % e.Stamps.size()] = e.Count > 0 ? std::max(line.TimeUs, Stamp(e, 0)) : line.TimeUs;
  ++e.Count;
}

std::vector<double> TOverviewStatistics::ChangeRates(const TEntry &e) {
  std::vector<double> rates;
  if (e.Compared == 0)
    return rates;
  rates.resize(e.BitChanges.size());
  for (size_t p = 0; p < rates.size(); ++p)
    rates[p] = static_cast<double>(e.BitChanges[p]) / e.Compared;
  return rates;
}

const TOverviewStatistics::TEntry *TOverviewStatistics::Find(const TLogLine &line) const {
  const auto it = FIndex.find(KeyOf(line.Direction, IsExtended(line), MaskedId(line)));
  // The pointer is into FEntries, so a later Add that appends an entry can move it.
  return it == FIndex.end() ? nullptr : &FEntries[it->second];
}

void TOverviewStatistics::Resolve(TEntry &e) const {
  e.Resolved = true;
  // SetDatabase(nullptr) also comes here, and then the entry has no message and no multiplexer.
  e.Message = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
  e.Multiplexer = -1;
  e.Pages.clear();
  if (e.Message)
    for (size_t i = 0; i < e.Message->Signals.size(); ++i)
      if (e.Message->Signals[i].IsMultiplexer && e.Message->Signals[i].Switch < 0) {
        e.Multiplexer = static_cast<int>(i);
        break;
      }
}

void TOverviewStatistics::KeepPage(TEntry &e, int length) {
  // The multiplexer is decoded from the data Add has just stored.
  const auto mux = DecodeSignal(*e.Message, e.Message->Signals[static_cast<size_t>(e.Multiplexer)], e.Data, length);
  if (!mux)
    return;
  // A page with the same value is taken out and put back at the end, so the pages stay newest
  // last. When MostPages are kept and the value is new, the oldest page at the front goes.
  auto page = std::find_if(e.Pages.begin(), e.Pages.end(), [&](const TEntry::TPage &p) { return p.Value == mux->Raw; });
  if (page != e.Pages.end())
    e.Pages.erase(page);
  else if (e.Pages.size() >= MostPages)
    e.Pages.erase(e.Pages.begin());
  TEntry::TPage p{mux->Raw, static_cast<uint8_t>(length), {}};
  std::copy(e.Data, e.Data + 8, p.Data);
  e.Pages.push_back(p);
}

std::optional<TOverviewStatistics::THeld> TOverviewStatistics::Held(const TEntry &e, size_t signal) {
  if (!e.Message || signal >= e.Message->Signals.size() || e.Count == 0)
    return std::nullopt;
  const TSignal &s = e.Message->Signals[signal];
  // The newest frame is tried first, unless it was a remote frame, and its value counts as
  // current.
  if (!e.Remote)
    if (const auto v = DecodeSignal(*e.Message, s, e.Data, std::min<int>(e.Length, 8)))
      return THeld{v->Raw, v->Value, false};
  // Otherwise the newest page whose data carries the signal answers, marked Old.
  for (auto page = e.Pages.rbegin(); page != e.Pages.rend(); ++page)
    if (const auto v = DecodeSignal(*e.Message, s, page->Data, page->Length))
      return THeld{v->Raw, v->Value, true};
  return std::nullopt;
}

void TOverviewStatistics::Clear() {
  FEntries.clear();
  FIndex.clear();
  // Resetting the flag lets AddMissing run again once frames come.
  FMissingAdded = false;
}

void TOverviewStatistics::SetDatabase(const TDatabase *db) {
  FDatabase = db;
  std::vector<TEntry> seen;
  // Entries never seen are those AddMissing made for the previous database, so they are dropped.
  for (const TEntry &e : FEntries)
    if (e.Count > 0)
      seen.push_back(e);
  FEntries = std::move(seen);
  for (TEntry &e : FEntries)
    Resolve(e);
  // Dropping entries shifts the indices, so the map is rebuilt from the entries that are left.
  FIndex.clear();
  for (size_t i = 0; i < FEntries.size(); ++i)
    FIndex.emplace(KeyOf(FEntries[i].Direction, FEntries[i].Extended, FEntries[i].Id), i);
  FMissingAdded = false;
}

void TOverviewStatistics::AddMissing() {
  // This runs once per database, and only after a first frame has come.
  if (FMissingAdded || !FDatabase || FEntries.empty())
    return;
  FMissingAdded = true;
  for (const TDbMessage &m : FDatabase->Messages) {
    // Only messages with a period are added. The key is Rx and plain, and a message that already
    // has an entry is skipped.
    if (m.CycleTimeMs <= 0 || !FIndex.try_emplace(KeyOf(TDirection::Rx, m.Extended, m.Id), FEntries.size()).second)
      continue;
    TEntry e{};
    e.Direction = TDirection::Rx;
    e.Extended = m.Extended;
    e.Group = FByGroup && m.Extended;
    e.Id = m.Id;
    // The length is clamped into 0..8.
    e.Length = static_cast<uint8_t>(std::clamp(m.Length, 0, 8));
    FEntries.push_back(e);
  }
}

int64_t TOverviewStatistics::Stamp(const TEntry &e, int back) {
  // With Count 20, back 0 reads slot 19 % 17 = 2 and back 16 reads slot 3, the oldest stamp kept.
  return e.Stamps[(e.Count - 1 - static_cast<uint64_t>(back)) % e.Stamps.size()];
}

int64_t TOverviewStatistics::LastStampUs(const TEntry &e) { return e.Count == 0 ? 0 : Stamp(e, 0); }

std::optional<double> TOverviewStatistics::PeriodUs(const TEntry &e) {
  const int stamps = StampCount(e);
  if (stamps < 2)
    return std::nullopt;
  // With all 17 stamps kept, this is the newest minus the oldest, over 16 intervals.
  return double(Stamp(e, 0) - Stamp(e, stamps - 1)) / (stamps - 1);
}

std::optional<std::pair<int64_t, int64_t>> TOverviewStatistics::JitterUs(const TEntry &e) {
  const int stamps = StampCount(e);
  if (stamps < 2)
    return std::nullopt;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (int i = 0; i + 1 < stamps; ++i) {
    // Add never stores a stamp below the one before, so every interval is at least 0.
    const int64_t interval = Stamp(e, i) - Stamp(e, i + 1);
    lo = std::min(lo, interval);
    hi = std::max(hi, interval);
  }
  return std::make_pair(lo, hi);
}

int TOverviewStatistics::ExpectedMs(const TEntry &e) const {
  const TDbMessage *m = FDatabase ? FDatabase->Find(e.Id, e.Extended) : nullptr;
  return m ? std::max(0, m->CycleTimeMs) : 0;
}

TOverviewStatistics::TLate TOverviewStatistics::Lateness(const TEntry &e, int64_t nowUs) const {
  // Only received entries are judged; an entry that is sent is never late.
  const int expected = e.Direction == TDirection::Rx ? ExpectedMs(e) : 0;
  if (expected <= 0)
    return TLate::No;
  if (e.Count == 0)
    return TLate::Missing;
  // Late by more than half its period.
  return nowUs - Stamp(e, 0) > static_cast<int64_t>(expected) * 1500 ? TLate::Late : TLate::No;
}

int TOverviewStatistics::ChangedBytes(const TEntry &e, int64_t nowUs) {
  int mask = 0;
  for (int i = 0; i < 8; ++i)
    if (e.ChangedUs[i] != 0 && nowUs - e.ChangedUs[i] < ChangeShownUs)
      mask |= 1 << i;
  return mask;
}
