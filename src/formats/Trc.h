// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TRC, the trace of a CAN monitor: a header of ";" lines (the version, the
// start time as days since 30 December 1899, the columns) and a line per
// frame. Versions 1.0 to 1.3 (numbered rows, "1)", with columns added
// version by version) and 2.0 and 2.1 (columns as the header lists them)
// are read; data and remote frames are kept, and in version 2 FD frames
// (FD, FB, FE, BI: the bit-rate switch and error-state indicator as the
// type), on the bus the line names, with their length codes; error frames
// are skipped and counted, bus states passed over. Written as version 2.1.

#include "LogFormat.h"

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakeTrcReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeTrcWriter();
// Whether a text's first lines are a TRC header.
bool LooksLikeTrc(std::string_view head);
