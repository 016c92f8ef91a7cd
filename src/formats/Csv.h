// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CSV logs in three dialects, each told by its header line:
// - Molvar's: seconds since the log's start and since the epoch, direction,
//   identifier, "std"/"ext", remote 0/1, length code, data bytes separated
//   by spaces, channel, FD flags;
// - SavvyCAN's (GVRET's): "Time Stamp,ID,Extended,Dir,Bus,LEN,D1,...,D8",
//   microseconds, a column per data byte (a remote request is written as a
//   length without bytes, and such a row read as one);
// - python-can's: "timestamp,arbitration_id,extended,remote,error,dlc,data",
//   seconds since the epoch, the data in base64 (more than 8 bytes: an FD
//   frame, whose flags it does not hold).
// One reader takes all three, finding its columns by their names.

#include "LogFormat.h"
#include "frame/Frame.h"

#include <QByteArray>

#include <memory>
#include <string_view>

extern const char *const CsvHeader;
// The line of a frame, its time (TimeUs) counted from the log's start.
QByteArray CsvLine(const TFrame &frame, int64_t wallUs);

enum class TCsvDialect { Molvar, SavvyCan, PythonCan };

std::unique_ptr<TLogReader> MakeCsvReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeCsvWriter(TCsvDialect dialect);
// Whether a text's first line is the header of the dialect.
bool LooksLikeCsv(std::string_view head, TCsvDialect dialect);
