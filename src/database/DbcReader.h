// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DBC format, read as real files write it. A statement that cannot be
// read is skipped and reported by its line, and costs nothing else: the
// rest of the file is read. Leniencies, each taken from files in use:
// - an identifier above 7FF without bit 31 is an extended one (no standard
//   identifier is that large; some writers leave the bit out);
// - the container of signals that belong to no message
//   (VECTOR__INDEPENDENT_SIG_MSG, or any identifier beyond 29 bits) is no
//   frame: its signals are kept apart;
// - names may begin with a digit; a bare "m" marks a signal multiplexed by
//   SG_MUL_VAL_ alone;
// - a statement may end without its ";" (the next statement's keyword at
//   the start of a line ends it) or have it on a later line;
// - comments without an object are the database's own.
// Extended multiplexing (several multiplexers, multiplexed multiplexers,
// value ranges in SG_MUL_VAL_) is read exactly. Attributes are kept for
// messages and signals; GenMsgCycleTime gives the expected period,
// GenSigStartValue a new frame's raw values, SystemMessageLongSymbol and
// SystemSignalLongSymbol the names. No input makes it crash or loop, and it
// costs a few times the text's size at most.

#include "Database.h"

#include <string_view>

TDatabase ReadDbc(std::string_view text);
