// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reference.h"

#include "Condition.h"
#include "frame/Numbers.h"
#include "protocol/Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace {

// Names of the parameters a reference is most often taken from.
std::string ObdName(uint8_t pid) {
  // Four PIDs get a readable name; any other becomes "Obd_" and its two uppercase hexadecimal
  // digits, so 0x2F gives "Obd_2F".
  switch (pid) {
  case 0x0C:
    return "EngineSpeed";
  case 0x0D:
    return "VehicleSpeed";
  case 0x05:
    return "CoolantTemperature";
  case 0x11:
    return "ThrottlePosition";
  default: {
    static const char hex[] = "0123456789ABCDEF";
    return std::string("Obd_") + hex[pid >> 4] + hex[pid & 15];
  }
  }
}

// A name as a database takes it: letters, digits and "_".
std::string NameOf(const std::string &text) {
  // Each character that is not a letter or digit becomes "_", so "WheelSpeedFL / 3.6" gives
  // "WheelSpeedFL___3_6".
  std::string name;
  for (const char c : text)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // A name that would be empty or start with a digit gets "R" in front: an empty text gives "R",
  // "12v" gives "R12v".
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
    name.insert(0, "R");
  return name;
}

// Only a regular file counts, so a directory or a missing path falls through to being parsed as an
// expression.
bool IsFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

TReference::~TReference() = default;

std::unique_ptr<TReference> TReference::Make(const std::string &text, const TBusDatabases *dbs, std::string &why) {
  std::unique_ptr<TReference> r(new TReference);
  if (text.rfind("obd:", 0) == 0) {
    const std::string digits = text.substr(4);
    unsigned pid = 0;
    // One or two hexadecimal digits only, which keeps stoul from throwing and the number within a
    // byte: "obd:0D" gives PID 13.
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      why = "\"" + text +
            "\": a parameter's number in hexadecimal after obd: (obd:0D vehicle speed, obd:0C engine speed)";
      return nullptr;
    }
    pid = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
    r->FKind = TKind::Obd;
    r->FPid = static_cast<uint8_t>(pid);
    r->FName = ObdName(r->FPid);
    return r;
  }
  if (IsFile(text)) {
    std::ifstream in(text);
    std::string line;
    int number = 0;
    // number counts every line, blank and "#" ones too, so the line in an error message matches
    // the file.
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#')
        continue;
      // Time and value are split by any run of commas, semicolons, tabs or spaces, and the value
      // runs to the last non-blank character: "1.5, 42 " gives 1.5 and 42; a line with one field
      // fails.
      const size_t comma = line.find_first_of(",;\t ", first);
      const auto seconds = comma == std::string::npos ? std::nullopt : ParseDouble(line.substr(first, comma - first));
      const size_t rest = comma == std::string::npos ? comma : line.find_first_not_of(",;\t ", comma);
      const size_t end = rest == std::string::npos ? rest : line.find_last_not_of(" \t");
      const auto value = rest == std::string::npos ? std::nullopt : ParseDouble(line.substr(rest, end - rest + 1));
      // The limit keeps seconds * 1e6 (at most 9e18) inside int64_t before llround.
      if (!seconds || !value || std::fabs(*seconds) > 9.0e12) {
        why = text + ":" + std::to_string(number) + ": a time in seconds and a value expected";
        return nullptr;
      }
      // Seconds become rounded microseconds: 1.5 gives 1500000.
      r->FPoints.emplace_back(static_cast<int64_t>(std::llround(*seconds * 1e6)), *value);
    }
    // Stable, so lines with equal times keep their file order.
    std::stable_sort(r->FPoints.begin(), r->FPoints.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The name is the base name up to its first dot: "/logs/speed.run.csv" gives "speed".
    const size_t slash = text.find_last_of('/');
    const std::string base = text.substr(slash == std::string::npos ? 0 : slash + 1);
    r->FName = NameOf(base.substr(0, base.find('.')));
    return r;
  }
  // Otherwise the text is an expression; ParseValue fills why when it fails.
  r->FValue = TCondition::ParseValue(text, dbs, why);
  if (!r->FValue)
    return nullptr;
  r->FKind = TKind::Value;
  r->FName = NameOf(text);
  return r;
}

void TReference::Add(const TFrame &frame) {
  // Each frame the expression gives a value for adds a point at the frame's time and marks the
  // frame's identifier as a source, so Fit can leave it out.
  if (FKind == TKind::Value) {
    double v = 0;
    if (FValue->Value(TFrameRef::Of(frame), v)) {
      FPoints.emplace_back(frame.TimeUs, v);
      FSources.insert({frame.Channel, IsExtended(frame), MaskedId(frame)});
    }
    return;
  }
  // A typed file's reference takes nothing from frames.
  if (FKind != TKind::Obd || IsErrorFrame(frame) || IsRemote(frame))
    return;
  // An answer in one frame: 7E8-7EF, or 18DAF1xx (29 bits), whose first
  // byte is a single frame's length.
  const uint32_t id = MaskedId(frame);
  const bool answer = IsExtended(frame) ? (id & 0x1FFFFF00u) == 0x18DAF100u : id >= 0x7E8 && id <= 0x7EF;
  const int length = PayloadLength(frame);
  // At least the length byte and one more are needed, and a zero high nibble marks an ISO-TP
  // single frame.
  if (!answer || length < 2 || (frame.Data[0] & 0xF0) != 0)
    return;
  // The low nibble gives the byte count, capped at what the payload holds: an 8-byte frame
  // starting 0x0F gives 7.
  const int bytes = std::min(frame.Data[0] & 0x0F, length - 1);
  double v = 0;
  if (ObdCurrentValue(frame.Data + 1, static_cast<size_t>(bytes), FPid, v)) {
    FPoints.emplace_back(frame.TimeUs, v);
    FSources.insert({frame.Channel, IsExtended(frame), id});
  }
}
