// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceFind.h"

#include "analysis/Condition.h"
#include "database/BusDatabases.h"
#include "database/Database.h"
#include "formats/TextFields.h"
#include "trace/TraceStore.h"

#include <QString>

#include <memory>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace {

// A data pattern: a byte's digit or both as wildcards, anywhere in the payload.
struct TDataPattern {
  std::vector<std::pair<uint8_t, uint8_t>> Bytes; // value and mask
  bool Matches(const TLogLine &m, const uint8_t *data) const {
    const int length = PayloadLength(m);
    for (int at = 0; at + static_cast<int>(Bytes.size()) <= length; ++at) {
      bool all = true;
      for (size_t i = 0; i < Bytes.size() && all; ++i)
        all = (data[at + static_cast<int>(i)] & Bytes[i].second) == Bytes[i].first;
      if (all)
        return true;
    }
    return false;
  }
};

bool ParsePattern(const std::string &text, TDataPattern &pattern) {
  std::istringstream tokens(text);
  std::string t;
  while (tokens >> t) {
    if (t.size() != 2 || pattern.Bytes.size() == MaxDataLength)
      return false;
    uint8_t value = 0, mask = 0;
    for (int i = 0; i < 2; ++i) {
      const int shift = i == 0 ? 4 : 0;
      if (t[static_cast<size_t>(i)] == '?')
        continue;
      const int d = textfields::HexValue[static_cast<unsigned char>(t[static_cast<size_t>(i)])];
      if (d < 0)
        return false;
      value |= static_cast<uint8_t>(d << shift);
      mask |= static_cast<uint8_t>(0xF << shift);
    }
    pattern.Bytes.emplace_back(value, mask);
  }
  return !pattern.Bytes.empty();
}

} // namespace

TFrameMatch MakeFrameMatch(TFindKind kind, const std::string &text, const TBusDatabases &dbs, const TTraceStore &store,
                           std::string &why) {
  switch (kind) {
  case TFindKind::Identifier: {
    uint32_t id = 0;
    if (!textfields::ParseHex(text, id)) {
      why = "\"" + text + "\" is no identifier in hexadecimal";
      return {};
    }
    return [id](const TLogLine &l, size_t) { return !IsErrorFrame(l) && MaskId(l.ID, IsExtended(l)) == id; };
  }
  case TFindKind::Message: {
    if (dbs.Empty()) {
      why = "a message is found by its name from a database; none is loaded";
      return {};
    }
    std::unordered_set<const TDbMessage *> found;
    const QString name = QString::fromStdString(text);
    for (const TDatabase *db : dbs.All())
      for (const TDbMessage &m : db->Messages)
        if (QString::fromStdString(m.Name).contains(name, Qt::CaseInsensitive))
          found.insert(&m);
    return [found, &dbs](const TLogLine &l, size_t) {
      const bool extended = IsExtended(l);
      return !IsErrorFrame(l) && found.count(dbs.Find(l.Channel, MaskId(l.ID, extended), extended)) != 0;
    };
  }
  case TFindKind::Condition: {
    std::shared_ptr<TCondition> condition = TCondition::Parse(text, &dbs, why);
    if (!condition)
      return {};
    // Given every row shown in order, from the first: changes() compares
    // each frame with the one before it.
    return [condition, &store](const TLogLine &l, size_t line) {
      return condition->Matches(TFrameRef::Of(l, store.Payload(line)));
    };
  }
  case TFindKind::Data:
    break;
  }
  TDataPattern pattern;
  if (!ParsePattern(text, pattern)) {
    why = "\"" + text + "\" is no data pattern (bytes like 11 ?? 3?)";
    return {};
  }
  return [pattern, &store](const TLogLine &l, size_t line) { return pattern.Matches(l, store.Payload(line)); };
}

std::string FoundText(const TFound &found, bool forward, const std::string &text) {
  if (found.Total == 0)
    return "No frame shown matches \"" + text + "\"";
  return "Match " + std::to_string(found.Number) + " of " + std::to_string(found.Total) +
         (found.Wrapped ? std::string(", from the ") + (forward ? "start" : "end") + " again" : std::string());
}

TFound FindRow(const TTraceStore &store, size_t rows, const std::function<size_t(size_t row)> &lineOf,
               const TFrameMatch &matches, int64_t current, bool forward) {
  if (current < 0)
    current = forward ? -1 : static_cast<int64_t>(rows);
  TFound found;
  int64_t first = -1, last = -1, after = -1, before = -1;
  size_t afterNumber = 0, beforeNumber = 0;
  for (size_t row = 0; row < rows; ++row) {
    const size_t line = lineOf(row);
    if (!matches(store.At(line), line))
      continue;
    ++found.Total;
    const auto r = static_cast<int64_t>(row);
    if (first < 0)
      first = r;
    last = r;
    if (r > current && after < 0) {
      after = r;
      afterNumber = found.Total;
    }
    if (r < current) {
      before = r;
      beforeNumber = found.Total;
    }
  }
  if (found.Total == 0)
    return found;
  found.Wrapped = forward ? after < 0 : before < 0;
  found.Row = forward ? (found.Wrapped ? first : after) : (found.Wrapped ? last : before);
  found.Number = forward ? (found.Wrapped ? 1 : afterNumber) : (found.Wrapped ? found.Total : beforeNumber);
  return found;
}
