// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work split into parts, a core each: a long scan (memory it waits for,
// each core bringing its own share) or independent blocks.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// Parts for `items` of which each part should have at least `perPart`: one
// at least, at most one a core and eight.
inline size_t PartsFor(size_t items, size_t perPart) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(items / perPart, 1, std::min<size_t>(cores, 8));
}

// part(0) .. part(parts - 1), the first on the calling thread, each other on
// a thread of its own; all done on return.
template <class F> void RunParts(size_t parts, const F &part) {
  std::vector<std::thread> helpers;
  for (size_t p = 1; p < parts; ++p)
    helpers.emplace_back(part, p);
  part(0);
  for (std::thread &helper : helpers)
    helper.join();
}
