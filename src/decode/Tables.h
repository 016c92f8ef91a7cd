// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// molvar-decode's machine-readable output: rows of named columns as CSV
// (a header, then RFC 4180 rows) or as JSON lines (an object per row), for
// pandas, spreadsheets and scripts. Numbers are written the same whatever
// the locale.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class TTableFormat { Csv, Json };

// A cell: a text, a number, or nothing (an empty CSV field, JSON null).
using TCell = std::variant<std::monostate, std::string, double, int64_t>;

class TTableWriter {
public:
  TTableWriter(TTableFormat format, std::vector<std::string> columns);
  // False when writing failed.
  bool Header(FILE *to);
  bool Row(FILE *to, const std::vector<TCell> &cells);

private:
  TTableFormat FFormat;
  std::vector<std::string> FColumns;
  std::string FLine;
};

// "2023-11-14T22:13:20.000000Z": microseconds since the epoch in UTC.
std::string IsoTime(int64_t wallUs);
