// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A database file as every program reads it: DBC, KCD or SYM, told by the
// content (an XML document is KCD, a "FormatVersion=" line SYM, anything
// else DBC). Text that is not UTF-8 is taken as Latin-1, as the tools that
// write these files mostly do.

#include "Database.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

enum class TDatabaseFormat { Dbc, Kcd, Sym };

// The largest database file read: ten times the largest real vehicle
// database known, and within a few times that of memory once read.
constexpr uint64_t MaxDatabaseBytes = uint64_t{256} << 20;

struct TDatabaseFile {
  // What the file holds, when it could be read: its Errors list the
  // statements that could not.
  std::optional<TDatabase> Database;
  TDatabaseFormat Format = TDatabaseFormat::Dbc;
  // Why there is no database: the file could not be read (the system's
  // reason), or it is no database (Readable: "it is a directory", "it
  // describes no message"). Empty when there is one.
  std::string Error;
  bool Readable = false;
};

TDatabaseFile ReadDatabaseFile(const std::string &path);
// The same for a text already read.
TDatabaseFile ReadDatabaseText(std::string text);
// What a program prints of a file's problems, one line each: the first
// statements not read by line, and how many there were in all.
std::vector<std::string> DatabaseProblems(const TDatabase &db, const std::string &path, size_t most = 10);

// A command line's database: its problems and, when there is none to use,
// why, each as a line a program prints after its name; null when none.
std::shared_ptr<const TDatabase> LoadDatabaseForProgram(const std::string &path, std::vector<std::string> &said);
