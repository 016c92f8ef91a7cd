// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A filter by identifier as the user types it: identifiers and ranges in
// hexadecimal, separated by commas or blanks, exclusions marked with "!":
// "100-1FF, 7E8, !7DF". A bus in decimal before a colon binds an entry to
// that bus: "2:100-1FF", "!1:7DF", "3:*" (every identifier on bus 3). A frame
// passes when it is in one of the entries (or none are given) and in none of
// the exclusions. Identifiers are compared as numbers, whatever their kind.

#include "Frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIdFilter {
public:
  // The filter the text describes; an empty text passes every frame. A
  // mistyped text gives no filter and the reason, naming where it went wrong.
  static std::optional<TIdFilter> Parse(std::string_view text, std::string &error);

  // An identifier on a bus; on bus 0 (not known), entries bound to a bus
  // neither take nor exclude it.
  bool Passes(uint32_t id, int channel = 0) const;
  // A frame by its identifier and bus; an error frame, which has no
  // identifier, never.
  template <CFrameRecord F> bool PassesFrame(const F &frame) const {
    return !IsErrorFrame(frame) && Passes(MaskedId(frame), frame.Channel);
  }
  bool PassesEverything() const { return FInclude.empty() && FExclude.empty(); }

private:
  struct TRange {
    uint32_t First, Last;
    int Channel; // 0: every bus
    bool Holds(uint32_t id, int channel) const {
      return id >= First && id <= Last && (Channel == 0 || Channel == channel);
    }
  };
  std::vector<TRange> FInclude, FExclude;
};
