// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frames of a log file as a trace: a compact line per frame (its stamp
// counting from the trace's start) and the gap to the frame before with the
// same identifier, in blocks that never move. One thread appends and
// publishes; any thread reads what was published, without locks, so a file
// is shown and searched while it is still being read. 28 bytes a frame; an
// FD frame's payload beyond eight bytes goes whole into an arena beside the
// lines, append-only too, its line holding where.
//
// A line's own Data is its payload only when the payload fits there
// (TLogLine::Holds): whoever reads a payload asks Payload(i) or Frame(i).
//
// A live trace is bounded: its oldest lines go (DropOldest) and its sent
// frames are stamped again when the adapter accepts them (Restamp). Both
// move what readers see, so such a store is read by its appending thread
// only; a file's store never does either.

#include "frame/LogLine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TTraceStore {
public:
  static constexpr size_t BlockLines = size_t{1} << 16;
  static constexpr size_t MaxBlocks = size_t{1} << 16; // 4 billion frames
  // A gap of none: the identifier's first frame.
  static constexpr uint32_t NoGap = 0xFFFFFFFF;

  TTraceStore();
  ~TTraceStore();
  TTraceStore(const TTraceStore &) = delete;
  TTraceStore &operator=(const TTraceStore &) = delete;

  // The appending thread's side; false when the store is full.
  bool Append(const TFrame &frame);
  // Makes the lines appended so far visible to readers; with last, says
  // that no more will come, in the same word, so that a reader that sees the
  // end never sees an earlier count with it.
  void Publish(bool last = false);
  void SetStartWallUs(int64_t wallUs) { FStartWallUs.store(wallUs, std::memory_order_relaxed); }
  // The oldest lines go; the rest count from 0 again. Published at once.
  void DropOldest(size_t lines);
  // Lines dropped over the store's life: line i is the (Dropped() + i)th
  // ever appended.
  size_t Dropped() const { return FDropped; }
  // A line's stamp changes; its gap and that of the next line of its
  // identifier follow.
  void Restamp(size_t i, int64_t timeUs);
  // The most lines a store keeps at once.
  static constexpr size_t MostLines = (MaxBlocks - 1) * BlockLines;

  // The readers' side.
  struct TPublished {
    size_t Count;
    bool Complete; // the appending thread has published its last line
  };
  TPublished Published() const {
    const size_t word = FPublished.load(std::memory_order_acquire);
    return {word & ~CompleteBit, (word & CompleteBit) != 0};
  }
  size_t Count() const { return Published().Count; }
  const TLogLine &At(size_t i) const {
    i += FFirst;
    return FBlocks[i / BlockLines][i % BlockLines];
  }
  // Line i and how many lines follow it in memory (to the end of its
  // block), for a pass over many.
  const TLogLine *Run(size_t i, size_t &following) const {
    i += FFirst;
    following = BlockLines - i % BlockLines;
    return &FBlocks[i / BlockLines][i % BlockLines];
  }
  // The line's payload, PayloadLength(At(i)) bytes, and the whole frame.
  const uint8_t *Payload(size_t i) const;
  TFrame Frame(size_t i) const;
  // Bytes held in the arena.
  size_t ArenaBytes() const { return FArenaUsed - FArenaGone * ArenaBlock; }
  // The longest payload appended so far (at least 8): how wide a view's data
  // column is.
  int WidestPayload() const { return FWidest.load(std::memory_order_relaxed); }
  // Microseconds since the frame before of the same identifier and kind on
  // the same bus, saturated at NoGap - 1; NoGap for the first.
  uint32_t GapUs(size_t i) const {
    i += FFirst;
    return FGaps[i / BlockLines][i % BlockLines];
  }
  int64_t StartWallUs() const { return FStartWallUs.load(std::memory_order_relaxed); }
  int64_t WallUs(size_t i) const { return StartWallUs() + At(i).TimeUs; }

private:
  static constexpr size_t CompleteBit = size_t{1} << 63;
  static uint64_t GapKey(const TLogLine &line);
  uint32_t &Gap(size_t i) {
    i += FFirst;
    return FGaps[i / BlockLines][i % BlockLines];
  }
  std::unique_ptr<TLogLine *[]> FBlocks;
  std::unique_ptr<uint32_t *[]> FGaps;
  size_t FFirst = 0;    // lines of the first block that went
  size_t FDropped = 0;
  size_t FAppended = 0; // lines kept
  bool FComplete = false;
  std::atomic<size_t> FPublished{0};
  std::atomic<int64_t> FStartWallUs{0};
  std::atomic<int> FWidest{MaxDataLength};
  std::unordered_map<uint64_t, int64_t> FLastUs; // by GapKey
  // The arena: blocks of ArenaBlock bytes, a payload never split between two.
  // A line holds where its payload begins counting from the arena's first
  // block ever; FArena[0] is block FArenaGone, those before it went with
  // their lines.
  static constexpr size_t ArenaBlock = size_t{1} << 20;
  static constexpr size_t MaxArenaBlocks = size_t{1} << 16; // 64 GiB at once
  uint8_t *&ArenaBlockAt(uint64_t at) const { return FArena[at / ArenaBlock - FArenaGone]; }
  std::unique_ptr<uint8_t *[]> FArena;
  uint64_t FArenaUsed = 0; // the end of the last payload, from the first block ever
  uint64_t FArenaGone = 0;
};
