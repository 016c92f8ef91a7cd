// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStore.h"

#include "frame/Frame.h"

#include <algorithm>
#include <cstring>

TTraceStore::TTraceStore()
    : FBlocks(std::make_unique<TLogLine *[]>(MaxBlocks)), FGaps(std::make_unique<uint32_t *[]>(MaxBlocks)),
      FArena(std::make_unique<uint8_t *[]>(MaxArenaBlocks)) {}

TTraceStore::~TTraceStore() {
  for (size_t b = 0; b < MaxBlocks && FBlocks[b]; ++b) {
    delete[] FBlocks[b];
    delete[] FGaps[b];
  }
  for (size_t b = 0; b < MaxArenaBlocks && FArena[b]; ++b)
    delete[] FArena[b];
}

const uint8_t *TTraceStore::Payload(size_t i) const {
  const TLogLine &line = At(i);
  if (PayloadLength(line) <= MaxDataLength)
    return line.Data;
  uint64_t at;
  std::memcpy(&at, line.Data, sizeof at);
  return FArena[at / ArenaBlock] + at % ArenaBlock;
}

TFrame TTraceStore::Frame(size_t i) const {
  TFrame f = At(i).Frame();
  std::memcpy(f.Data, Payload(i), static_cast<size_t>(PayloadLength(f)));
  return f;
}

bool TTraceStore::Append(const TFrame &frame) {
  const size_t block = FAppended / BlockLines;
  if (block >= MaxBlocks)
    return false;
  TLogLine line = TLogLine::From(frame);
  if (!TLogLine::Holds(frame)) {
    const size_t length = static_cast<size_t>(PayloadLength(frame));
    if (static_cast<int>(length) > FWidest.load(std::memory_order_relaxed))
      FWidest.store(static_cast<int>(length), std::memory_order_relaxed);
    size_t at = FArenaUsed;
    if (at / ArenaBlock != (at + length - 1) / ArenaBlock)
      at = (at / ArenaBlock + 1) * ArenaBlock; // the rest of this block stays unused
    const size_t arenaBlock = at / ArenaBlock;
    if (arenaBlock >= MaxArenaBlocks)
      return false;
    if (!FArena[arenaBlock])
      FArena[arenaBlock] = new uint8_t[ArenaBlock];
    std::memcpy(FArena[arenaBlock] + at % ArenaBlock, frame.Data, length);
    const uint64_t where = at;
    std::memcpy(line.Data, &where, sizeof where);
    FArenaUsed = at + length;
  }
  if (FAppended % BlockLines == 0) {
    // Published only with the lines in it: readers never see the pointer
    // before Publish().
    FBlocks[block] = new TLogLine[BlockLines];
    FGaps[block] = new uint32_t[BlockLines];
  }
  const uint64_t key = (uint64_t{IsExtended(line)} << 32) | MaskedId(line);
  const auto [last, first] = FLastUs.try_emplace(key, line.TimeUs);
  uint32_t gap = NoGap;
  if (!first) {
    gap = static_cast<uint32_t>(std::clamp<int64_t>(line.TimeUs - last->second, 0, NoGap - 1));
    last->second = line.TimeUs;
  }
  FBlocks[block][FAppended % BlockLines] = line;
  FGaps[block][FAppended % BlockLines] = gap;
  ++FAppended;
  return true;
}

void TTraceStore::Publish(bool last) {
  FPublished.store(FAppended | (last ? CompleteBit : 0), std::memory_order_release);
}
