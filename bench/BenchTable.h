// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The benchmark's table, and the parts measured in units of their own.

#include "formats/LogFormat.h"

#include <QFile>

#include <functional>
#include <string>

// A row of the table: what was measured, the figure, the goal.
void Add(const std::string &figure, const std::string &value, const std::string &goal = "");
std::string Fmt(const char *fmt, double v);

// Reading and writing a log of the given frames in each format, by Molvar
// and by python-can (Debian's python3-can) on the same files.
void LogFormatsCost(int frames);
// Opening logs of the given frames in trace windows: the first lines, the
// whole file and its overview, memory, a search over it.
void TraceWindowCost(int frames);
// A trace of classic and of 64-byte FD frames: memory per frame.
void TraceStoreCost(int frames);
void CursorCost(int frames);
void CompareCost(int frames);
void InferenceCost(int frames);
void TransportViewCost(int frames);

// Writes count records (record(i) gives each) as the writer's format to file,
// in megabyte chunks, the header it can only write at the end put in place.
void WriteLog(QFile &file, TLogWriter &writer, int64_t startWallUs, size_t count,
              const std::function<const TLogRecord &(size_t)> &record);

// Runs the event loop until cond holds or limitMs pass; false then.
bool WaitUntil(const std::function<bool()> &cond, int limitMs = 30000);
// The process's resident memory.
double RssMB();
