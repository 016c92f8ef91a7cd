// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry of log formats: which formats there are, which a file name
// asks for, which a file's content is, and their readers and writers. Export,
// recording, replay, molvar-decode and molvar-convert find formats here only.

#include "LogFormat.h"

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

struct TLogFormatInfo {
  const char *Key;                       // as command lines name it: "candump", "blf", "csv-savvycan"
  const char *Name;                      // as people do: "candump", "BLF", "SavvyCAN CSV"
  const char *Filter;                    // as a file dialog lists it
  std::vector<const char *> Extensions;  // without the dot, the first the usual one
  bool (*Recognises)(std::string_view head); // by the first bytes of a file
  std::unique_ptr<TLogReader> (*Reader)(QIODevice &in);
  std::unique_ptr<TLogWriter> (*Writer)();
};

const std::vector<TLogFormatInfo> &LogFormats();
// The format a file name asks for by its extension; candump's for any other.
const TLogFormatInfo &LogFormatForFileName(const QString &path);
// The format of the file name's extension; null for an extension of none.
const TLogFormatInfo *LogFormatOfExtension(const QString &path);
// The format a file dialog's chosen type names, where the file's name fits
// it (several formats share ".csv"); else the one the name asks for.
const TLogFormatInfo &LogFormatToWrite(const QString &path, const QString &chosenFilter);
// The format of a key; null for none.
const TLogFormatInfo *LogFormatForKey(std::string_view key);
// The formats a file dialog offers for writing, as its filter text.
QString WritableLogFilters();
// The filter of a file dialog that chooses a log to read: every format's
// extensions, then all files.
QString ReadableLogFilters();
// Whether a file is worth a window: it can be opened, and a regular file
// begins with frames of a format that can be read (a pipe or device is taken
// as it comes). False with what to tell the user.
bool ProbeLogFile(const QString &path, QString &error);
// The formats that can be read, by name, for messages: "candump, ASC, ...";
// and by key, as command lines name them: "candump, asc, ...".
QString ReadableLogFormatNames();
QString ReadableLogFormatKeys();
// A reader of what the device holds, told by its first bytes, else by the
// file's name; null, with the reason, when no format reads it.
std::unique_ptr<TLogReader> OpenLogReader(QIODevice &in, const QString &fileName, QString &error);
