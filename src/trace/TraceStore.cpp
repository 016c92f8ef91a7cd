// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceStore.h"

#include "can/Frame.h"

#include <algorithm>

TTraceStore::TTraceStore()
    : FBlocks(std::make_unique<TLogLine *[]>(MaxBlocks)), FGaps(std::make_unique<uint32_t *[]>(MaxBlocks)) {}

TTraceStore::~TTraceStore() {
  for (size_t b = 0; b < MaxBlocks && FBlocks[b]; ++b) {
    delete[] FBlocks[b];
    delete[] FGaps[b];
  }
}

bool TTraceStore::Append(const TLogLine &line) {
  const size_t block = FAppended / BlockLines;
  if (block >= MaxBlocks)
    return false;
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
