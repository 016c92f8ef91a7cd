// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ASC, the text log of the most used commercial analysers: a header (the
// measurement's date, the number base, how stamps count), trigger blocks,
// and a line per frame ("   1.234567 1  123x  Rx   d 2 11 22"), on the
// channel the line names. Classic data and remote frames are read in either
// base, a length code above 8 kept as sent; "CANFD" lines carry FD frames
// (with their bit-rate switch and error-state indicator) or, by their flags,
// classic ones; error frames are skipped and counted; comments and events
// (statistics, system variables, markers) are passed over. Written in
// hexadecimal with stamps counted from the date in the header, FD frames as
// "CANFD" lines and error frames as such.

#include "LogFormat.h"

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakeAscReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeAscWriter();
// Whether a text's first lines are an ASC header.
bool LooksLikeAsc(std::string_view head);
