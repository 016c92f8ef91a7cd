// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the overview shows of a trace: one entry per identifier, identifier
// kind and direction, with its last data, its count, the newest stamps (for
// the period and the jitter), and when each byte last changed. A frame
// updates its entry with a hash look-up and a few stores, so a saturated bus
// costs little. With a database, the messages it expects on a period and
// that have not come are entries of their own, and an entry late by more
// than half its period is told. By J1939's parameter group, the 29-bit
// frames of one group and source share an entry, whatever their priority
// and destination.

#include "frame/LogLine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class TDatabase;
struct TDbMessage;

class TOverviewStatistics {
public:
  // Intervals the period and the jitter are taken over.
  static constexpr int Intervals = 16;
  // How long a changed byte counts as changed.
  static constexpr int64_t ChangeShownUs = 1000000;

  struct TEntry {
    TDirection Direction;
    bool Extended;
    bool Remote;
    bool Group = false; // J1939's: Id is its newest frame's identifier
    uint32_t Id;
    uint8_t Length;
    uint8_t Data[8];
    uint64_t Count = 0;                           // 0: expected, never seen
    std::array<int64_t, Intervals + 1> Stamps{}; // the newest stamps, a ring
    std::array<int64_t, 8> ChangedUs{};          // when each byte last changed
    // How many frames each bit (byte p / 8, bit p % 8) changed in since the
    // frame before, over the frames compared so.
    std::array<uint32_t, 64> BitChanges{};
    uint32_t Compared = 0;
    // With a database: the entry's message, and for a multiplexed one the
    // newest data of each value its multiplexer took, newest last.
    const TDbMessage *Message = nullptr;
    int Multiplexer = -1; // the signal, by its index
    bool Resolved = false;
    struct TPage {
      uint64_t Value;
      uint8_t Length;
      uint8_t Data[8];
    };
    std::vector<TPage> Pages;
  };
  // A signal's value in the newest frame that carried it; Old when the
  // newest frame of its message does not (its multiplexer has moved on).
  struct THeld {
    uint64_t Raw;
    double Value;
    bool Old;
  };
  enum class TLate { No, Late, Missing };

  explicit TOverviewStatistics(bool byGroup = false) : FByGroup(byGroup) {}
  bool ByGroup() const { return FByGroup; }

  // A frame at its stamp (microseconds on the trace's clock).
  void Add(const TLogLine &line);
  void Clear();
  // The messages the database expects on a period; the entries of messages
  // never seen go with the database they came from.
  void SetDatabase(const TDatabase *db);
  // Entries for the database's expected messages not seen, once frames
  // come (none before: an idle bus is no news).
  void AddMissing();

  size_t Size() const { return FEntries.size(); }
  const TEntry &At(size_t i) const { return FEntries[i]; }

  // The mean interval and the shortest and longest over the newest ones;
  // none before two frames.
  static std::optional<double> PeriodUs(const TEntry &e);
  static std::optional<std::pair<int64_t, int64_t>> JitterUs(const TEntry &e);
  static int64_t LastStampUs(const TEntry &e); // of the newest frame
  // The database's period for the entry's message (0: none).
  int ExpectedMs(const TEntry &e) const;
  TLate Lateness(const TEntry &e, int64_t nowUs) const;
  // The bytes that changed within ChangeShownUs before nowUs, a bit each.
  static int ChangedBytes(const TEntry &e, int64_t nowUs);
  static std::optional<THeld> Held(const TEntry &e, size_t signal);
  // The share of frames each bit changed in (a heat map of the identifier);
  // empty before two frames.
  static std::vector<double> ChangeRates(const TEntry &e);
  // The entry a frame goes to, or null.
  const TEntry *Find(const TLogLine &line) const;
  // Pages kept per multiplexed message: an 8-bit multiplexer's every value.
  static constexpr size_t MostPages = 256;

private:
  static int StampCount(const TEntry &e) { return static_cast<int>(std::min<uint64_t>(e.Count, Intervals + 1)); }
  static int64_t Stamp(const TEntry &e, int back); // 0: the newest
  uint64_t KeyOf(TDirection direction, bool extended, uint32_t id) const;
  void Resolve(TEntry &e) const;
  static void KeepPage(TEntry &e, int length);

  std::vector<TEntry> FEntries;
  std::unordered_map<uint64_t, size_t> FIndex;
  const TDatabase *FDatabase = nullptr;
  bool FMissingAdded = false;
  bool FByGroup;
};
