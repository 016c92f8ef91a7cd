// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two traces compared (before and after a software update, a good car and
// a bad one): the figures of each identifier on each bus in each trace
// (count, mean period, each byte's and each signal's range), and what
// differs between them: identifiers in one trace only, periods and counts,
// bytes and signals whose ranges differ.

#include "frame/Frame.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class TBusDatabases;
struct TDbMessage;

class TTraceFigures {
public:
  // Signals are decoded by the databases (which must outlive the figures;
  // null: bytes alone).
  explicit TTraceFigures(const TBusDatabases *dbs = nullptr) : FDbs(dbs) {}
  // The frames in time order; error frames are counted apart.
  void Add(const TFrame &frame) { Add(frame, frame.Data); }
  template <CFrameRecord F> void Add(const F &frame, const uint8_t *payload) {
    AddFrame(frame.ID, frame.Flags, frame.DLC, frame.Channel, frame.TimeUs, payload);
  }

  struct TKey {
    uint8_t Channel;
    bool Extended;
    uint32_t Id;
    auto operator<=>(const TKey &) const = default;
  };
  struct TRange {
    double Min = 0, Max = 0;
  };
  struct TId {
    uint64_t Count = 0;
    int64_t FirstUs = 0, LastUs = 0;
    int Longest = 0; // bytes
    std::array<uint8_t, MaxFdDataLength> Min{}, Max{};
    const TDbMessage *Message = nullptr;
    std::map<int, TRange> Signals; // by index in the message
    // The mean gap between frames, in microseconds; 0 for fewer than two.
    double PeriodUs() const { return Count > 1 ? static_cast<double>(LastUs - FirstUs) / static_cast<double>(Count - 1) : 0; }
  };
  const std::map<TKey, TId> &Ids() const { return FIds; }
  uint64_t Frames() const { return FFrames; }
  uint64_t ErrorFrames() const { return FErrors; }

private:
  void AddFrame(uint32_t id, uint8_t flags, uint8_t dlc, uint8_t channel, int64_t timeUs, const uint8_t *payload);
  const TBusDatabases *FDbs;
  std::map<TKey, TId> FIds;
  uint64_t FFrames = 0, FErrors = 0;
};

// An identifier of either trace and what differs: nothing, or in words
// ("only in B", "period 10.0 -> 20.0 ms", "bytes 2, 5", "EngineSpeed
// 800..3000 -> 800..6500").
struct TComparisonRow {
  TTraceFigures::TKey Key;
  std::string Message; // its name, where a database has it
  uint64_t CountA = 0, CountB = 0;
  double PeriodMsA = 0, PeriodMsB = 0;
  bool OnlyInA = false, OnlyInB = false, PeriodDiffers = false;
  std::vector<int> Bytes; // whose ranges differ
  std::vector<std::string> Signals; // whose ranges differ, with both ranges
  std::vector<std::string> SignalNames; // theirs, as Message.Signal
  bool Differs() const { return OnlyInA || OnlyInB || PeriodDiffers || !Bytes.empty() || !Signals.empty(); }
  std::string Text() const;
};

// Every identifier of either trace, by bus and identifier; a period
// differs by more than the share given (0.1: ten per cent).
std::vector<TComparisonRow> CompareTraces(const TTraceFigures &a, const TTraceFigures &b, double periodShare = 0.1);
