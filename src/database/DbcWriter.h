// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A database of any format written as a DBC file: its nodes, value tables,
// messages and signals (multiplexing, extended multiplexing with its value
// ranges, float and double signals, FD messages), comments, attribute
// definitions, defaults and values. What the file read said in attributes
// of its own the DBC says by its usual ones (a KCD or SYM message's period
// as GenMsgCycleTime, an FD message's VFrameFormat), so that a DBC reader
// finds it where it looks.
//
// A DBC written here and read back decodes every frame as the database
// did. What a DBC cannot hold as the database has it (a name with
// characters a DBC name cannot have, a range of values with one text) is
// changed or left out, and each such change said; nothing is changed
// without a word.

#include "Database.h"

#include <string>
#include <vector>

// The text, UTF-8; `said` gets a line for each change.
std::string WriteDbc(const TDatabase &db, std::vector<std::string> &said);
// Written to a file whole or not at all (an existing file stays as it was
// when writing fails); false with the reason in `error`.
bool SaveDbc(const TDatabase &db, const std::string &path, std::vector<std::string> &said, std::string &error);
