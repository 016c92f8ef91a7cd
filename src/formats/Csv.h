// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CSV logs in three dialects, each told by its header line:
// - Molvar's: seconds since the log's start, direction, identifier,
//   "std"/"ext", remote 0/1, length, data bytes separated by spaces;
// - SavvyCAN's (GVRET's): "Time Stamp,ID,Extended,Dir,Bus,LEN,D1,...,D8",
//   microseconds, a column per data byte (a remote request is written as a
//   length without bytes, and such a row read as one);
// - python-can's: "timestamp,arbitration_id,extended,remote,error,dlc,data",
//   seconds since the epoch, the data in base64.
// One reader takes all three, finding its columns by their names.

#include "LogFormat.h"
#include "frame/LogLine.h"

#include <QByteArray>

#include <memory>
#include <string_view>

extern const char *const CsvHeader;
// The line of a frame, its time (TimeUs) counted from the log's start.
QByteArray CsvLine(const TLogLine &line, int64_t wallUs);

enum class TCsvDialect { Molvar, SavvyCan, PythonCan };

std::unique_ptr<TLogReader> MakeCsvReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeCsvWriter(TCsvDialect dialect);
// Whether a text's first line is the header of the dialect.
bool LooksLikeCsv(std::string_view head, TCsvDialect dialect);
