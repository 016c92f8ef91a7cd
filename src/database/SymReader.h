// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The symbol file format (SYM, versions 5.0 and 6.0): enumerations (also
// over ranges), shared signal definitions ({SIGNALS} and "Sig=" in a
// frame), variables ("Var="), multiplexed sections of a frame ("Mux=", one
// section per value, of the same name), identifiers in hexadecimal, lengths
// by type where the type fixes them. A big-endian ("-m") signal's start
// counts its most significant bit from the first bit of the frame as
// big-endian order sends it. A line that cannot be read is skipped and
// reported by its number.

#include "Database.h"

#include <string_view>

TDatabase ReadSym(std::string_view text);
