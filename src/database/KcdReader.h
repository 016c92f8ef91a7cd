// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The KCD format (an open XML description of CAN buses): every bus's
// messages, their signals with byte order, type, slope and intercept, unit
// and range, labels and label groups, multiplexers with their groups, notes,
// producers and consumers. A big-endian signal's offset counts its most
// significant bit from the first bit of the frame as big-endian order sends
// it. An element that cannot be read is skipped and reported by its line; a
// document that is no longer well-formed ends the reading there.

#include "Database.h"

#include <string_view>

TDatabase ReadKcd(std::string_view text);
