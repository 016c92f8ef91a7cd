// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tables.h"

#include "frame/Numbers.h"

#include <ctime>

namespace {

// Text goes out unchanged when it holds no comma, double quote, CR or LF. Otherwise it is wrapped
// in quotes and each quote inside is doubled, so `say "hi"` becomes `"say ""hi"""`.
void Csv(std::string &out, const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

void Json(std::string &out, const std::string &text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A NaN or infinity gives empty text, which is an empty CSV field; Row writes null instead in
// JSON.
std::string Number(double v) { return std::isfinite(v) ? FormatDouble(v, 15) : std::string(); }

} // namespace

TTableWriter::TTableWriter(TTableFormat format, std::vector<std::string> columns)
    : FFormat(format), FColumns(std::move(columns)) {}

bool TTableWriter::Header(FILE *to) {
  if (FFormat == TTableFormat::Json)
    return true; // every line names its fields
  FLine.clear();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (i)
      FLine += ',';
    Csv(FLine, FColumns[i]);
  }
  FLine += '\n';
  return std::fwrite(FLine.data(), 1, FLine.size(), to) == FLine.size();
}

bool TTableWriter::Row(FILE *to, const std::vector<TCell> &cells) {
  FLine.clear();
  if (FFormat == TTableFormat::Json)
    FLine += '{';
  for (size_t i = 0; i < FColumns.size(); ++i) {
    // Missing trailing cells count as nothing (an empty field or null), and cells beyond the
    // columns are ignored.
    const TCell &cell = i < cells.size() ? cells[i] : TCell{};
    if (FFormat == TTableFormat::Json) {
      if (i)
        FLine += ", ";
      Json(FLine, FColumns[i]);
      FLine += ": ";
      if (const auto *text = std::get_if<std::string>(&cell))
        Json(FLine, *text);
      else if (const auto *number = std::get_if<double>(&cell))
        FLine += std::isfinite(*number) ? Number(*number) : "null";
      else if (const auto *integer = std::get_if<int64_t>(&cell))
        FLine += std::to_string(*integer);
      else
        FLine += "null";
      // In JSON the CSV formatting below is skipped; each pair is already written.
      continue;
    }
    if (i)
      FLine += ',';
    if (const auto *text = std::get_if<std::string>(&cell))
      Csv(FLine, *text);
    else if (const auto *number = std::get_if<double>(&cell))
      FLine += Number(*number);
    else if (const auto *integer = std::get_if<int64_t>(&cell))
      FLine += std::to_string(*integer);
  }
  // FLine is reused for each row, so its buffer is cleared above rather than reallocated; the
  // write succeeds only if every byte of the line goes out.
  FLine += FFormat == TTableFormat::Json ? "}\n" : "\n";
  return std::fwrite(FLine.data(), 1, FLine.size(), to) == FLine.size();
}

std::string IsoTime(int64_t wallUs) {
  // Flooring division keeps the microseconds non-negative before a time of 0. For example, -1 µs
  // gives seconds (-1 - 999999) / 1000000 = -1 and micro 999999, that is
  // 1969-12-31T23:59:59.999999Z.
  const int64_t seconds = wallUs >= 0 ? wallUs / 1000000 : (wallUs - 999999) / 1000000;
  const int64_t micro = wallUs - seconds * 1000000;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // A time that gmtime_r cannot convert gives an empty string.
  if (!gmtime_r(&t, &tm))
    return {};
  char text[48];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  // The six-digit fraction and the Z are appended right after the n characters strftime wrote.
  std::snprintf(text + n, sizeof text - n, ".%06lldZ", static_cast<long long>(micro));
  return text;
}
