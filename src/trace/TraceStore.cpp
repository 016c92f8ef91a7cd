// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStore.h"

#include "frame/Frame.h"

#include <algorithm>
#include <cstring>

// make_unique of a pointer array value-initialises it, so every block pointer starts null, which
// the destructor and Append rely on.
TTraceStore::TTraceStore()
    : FBlocks(std::make_unique<TLogLine *[]>(MaxBlocks)), FGaps(std::make_unique<uint32_t *[]>(MaxBlocks)),
      FArena(std::make_unique<uint8_t *[]>(MaxArenaBlocks)) {}

TTraceStore::~TTraceStore() {
  // Line blocks are filled from index 0 without holes, and DropOldest moves them back down, so the
  // first null ends the used ones.
  for (size_t b = 0; b < MaxBlocks && FBlocks[b]; ++b) {
    delete[] FBlocks[b];
    delete[] FGaps[b];
  }
  for (size_t b = 0; b < MaxArenaBlocks; ++b)
    delete[] FArena[b];
}

// Channel above bit 33 and the 29-bit flag at bit 32 keep the same identifier on another bus, or
// as 11 and 29 bits, in separate gap chains.
uint64_t TTraceStore::GapKey(const TLogLine &line) {
  return uint64_t{line.Channel} << 33 | uint64_t{IsExtended(line)} << 32 | MaskedId(line);
}

const uint8_t *TTraceStore::Payload(size_t i) const {
  const TLogLine &line = At(i);
  // A longer payload's line holds, in its Data, the 8-byte arena offset counted from the arena's
  // first block ever.
  if (PayloadLength(line) <= MaxDataLength)
    return line.Data;
  uint64_t at;
  std::memcpy(&at, line.Data, sizeof at);
  return ArenaBlockAt(at) + at % ArenaBlock;
}

TFrame TTraceStore::Frame(size_t i) const {
  TFrame f = At(i).Frame();
  std::memcpy(f.Data, Payload(i), static_cast<size_t>(PayloadLength(f)));
  return f;
}

// place counts from the start of the first kept block, so FFirst lines already dropped there still
// take their slots.
bool TTraceStore::Append(const TFrame &frame) {
  const size_t place = FFirst + FAppended;
  const size_t block = place / BlockLines;
  if (block >= MaxBlocks)
    return false;
  TLogLine line = TLogLine::From(frame);
  if (!TLogLine::Holds(frame)) {
    const size_t length = static_cast<size_t>(PayloadLength(frame));
    // Relaxed is enough: only this thread writes, and readers only want a column width.
    if (static_cast<int>(length) > FWidest.load(std::memory_order_relaxed))
      FWidest.store(static_cast<int>(length), std::memory_order_relaxed);
    uint64_t at = FArenaUsed;
    // Moves a payload that would cross a block boundary to the next block. Example: at 1048570
    // with length 64, the first byte is in block 0 and the last in block 1, so it starts at
    // 1048576.
    if (at / ArenaBlock != (at + length - 1) / ArenaBlock)
      at = (at / ArenaBlock + 1) * ArenaBlock; // the rest of this block stays unused
    if (at / ArenaBlock - FArenaGone >= MaxArenaBlocks)
      return false;
    uint8_t *&arenaBlock = ArenaBlockAt(at);
    if (!arenaBlock)
      arenaBlock = new uint8_t[ArenaBlock];
    std::memcpy(arenaBlock + at % ArenaBlock, frame.Data, length);
    const uint64_t where = at;
    std::memcpy(line.Data, &where, sizeof where);
    FArenaUsed = at + length;
  }
  if (place % BlockLines == 0) {
    // Published only with the lines in it: readers never see the pointer
    // before Publish().
    FBlocks[block] = new TLogLine[BlockLines];
    FGaps[block] = new uint32_t[BlockLines];
  }
  // try_emplace stores the stamp on an identifier's first frame and returns first true, so that
  // frame keeps NoGap.
  const auto [last, first] = FLastUs.try_emplace(GapKey(line), line.TimeUs);
  uint32_t gap = NoGap;
  if (!first) {
    // The clamp turns a backwards stamp into 0 and keeps a real gap from ever equalling NoGap.
    gap = static_cast<uint32_t>(std::clamp<int64_t>(line.TimeUs - last->second, 0, NoGap - 1));
    last->second = line.TimeUs;
  }
  FBlocks[block][place % BlockLines] = line;
  FGaps[block][place % BlockLines] = gap;
  ++FAppended;
  return true;
}

// FComplete is kept so that DropOldest can publish again without changing the completion flag.
void TTraceStore::Publish(bool last) {
  FComplete = last;
  FPublished.store(FAppended | (last ? CompleteBit : 0), std::memory_order_release);
}

void TTraceStore::DropOldest(size_t lines) {
  lines = std::min(lines, FAppended);
  if (lines == 0)
    return;
  FDropped += lines;
  // The arena's blocks before the last dropped payload's hold no kept one:
  // payloads are laid out in the lines' order.
  uint64_t arenaNeeded = FArenaGone;
  // Searches the dropped lines from the newest down; the block of the last dropped arena payload
  // may still hold kept payloads, so only the blocks before it are freed.
  for (size_t i = lines; i-- > 0;)
    if (PayloadLength(At(i)) > MaxDataLength) {
      uint64_t at;
      std::memcpy(&at, At(i).Data, sizeof at);
      arenaNeeded = at / ArenaBlock;
      break;
    }
  if (arenaNeeded > FArenaGone) {
    const size_t gone = arenaNeeded - FArenaGone;
    for (size_t b = 0; b < gone; ++b)
      delete[] FArena[b];
    // Moves the kept arena pointers down so that FArena[0] is again block FArenaGone.
    std::move(&FArena[gone], &FArena[MaxArenaBlocks], &FArena[0]);
    std::fill(&FArena[MaxArenaBlocks - gone], &FArena[MaxArenaBlocks], nullptr);
    FArenaGone = arenaNeeded;
  }
  // blocksUsed counts a partly filled last block; blocksGone counts only blocks whose lines all
  // went. Example: FFirst 0 and 70000 lines dropped gives blocksGone 1 and FFirst 4464.
  const size_t blocksUsed = (FFirst + FAppended + BlockLines - 1) / BlockLines;
  const size_t blocksGone = (FFirst + lines) / BlockLines;
  for (size_t b = 0; b < blocksGone; ++b) {
    delete[] FBlocks[b];
    delete[] FGaps[b];
  }
  std::move(&FBlocks[blocksGone], &FBlocks[blocksUsed], &FBlocks[0]);
  std::move(&FGaps[blocksGone], &FGaps[blocksUsed], &FGaps[0]);
  std::fill(&FBlocks[blocksUsed - blocksGone], &FBlocks[blocksUsed], nullptr);
  std::fill(&FGaps[blocksUsed - blocksGone], &FGaps[blocksUsed], nullptr);
  FFirst = (FFirst + lines) % BlockLines;
  FAppended -= lines;
  // Publishes the smaller count, so readers see the lines renumbered from 0.
  Publish(FComplete);
}

// The line's gap grows by the change and the next line with the same key loses it. Example:
// previous at 900, line at 1000, next at 1500; restamping to 1100 gives gaps 200 and 400. With no
// later line, FLastUs takes the new stamp so the next append counts from it.
void TTraceStore::Restamp(size_t i, int64_t timeUs) {
  TLogLine &line = const_cast<TLogLine &>(At(i));
  const int64_t delta = timeUs - line.TimeUs;
  line.TimeUs = timeUs;
  auto moved = [](uint32_t gap, int64_t by) {
    return gap == NoGap ? NoGap : static_cast<uint32_t>(std::clamp<int64_t>(int64_t{gap} + by, 0, NoGap - 1));
  };
  Gap(i) = moved(Gap(i), delta);
  const uint64_t key = GapKey(line);
  for (size_t next = i + 1; next < FAppended; ++next)
    if (GapKey(At(next)) == key) {
      Gap(next) = moved(Gap(next), -delta);
      return;
    }
  FLastUs[key] = timeUs;
}
