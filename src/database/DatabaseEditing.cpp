// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseEditing.h"

#include "SymText.h"
#include "frame/Frame.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

// True only for a non-empty run of ASCII letters, digits and _ whose first character is no digit:
// "Speed_2" passes, "2Speed", "a-b" and "" fail.
bool IsName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

using symtext::Trim;

// Reads a whole trimmed decimal or 0x/0X hexadecimal integer with an optional leading minus;
// anything left over, a plus sign, or a magnitude above INT64_MAX fails, so "-0x1F" gives -31 but
// INT64_MIN itself is refused.
bool ParseInteger(std::string_view text, int64_t &value) {
  text = Trim(text);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative)
    text.remove_prefix(1);
  int base = 10;
  // The size test keeps a bare "0x" decimal, where from_chars stops after the 0 and the leftover x
  // makes it fail.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The empty test catches "-" or "0x"-less empty input, which from_chars alone would report as an
  // error anyway but before the end check.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Each part between the separators, trimmed, empty ones skipped.
template <typename F> bool EachPart(std::string_view text, char separator, F &&part) {
  // Stops at the first part the callback refuses and returns false; a trailing or doubled
  // separator only yields empty pieces, which are skipped ("a;;b;" calls part for a and b).
  while (!text.empty()) {
    const size_t at = text.find(separator);
    const std::string_view piece = Trim(text.substr(0, at));
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    if (!piece.empty() && !part(piece))
      return false;
  }
  return true;
}

// Up to 8 bytes any length passes; above that only a length that FdDlc and FdLength turn back into
// itself, so e.g. 9 fails.
bool ValidLength(int length) {
  return length >= 0 && length <= MaxFdDataLength && (length <= MaxDataLength || FdLength(FdDlc(length)) == length);
}

// The four-iterator std::equal also requires equal lengths, and order counts: the same attributes
// in another order compare as different.
bool SameDetail(const TSignalDetail &a, const TSignalDetail &b) {
  auto sameRange = [](const TValueRange &x, const TValueRange &y) {
    return x.From == y.From && x.To == y.To && x.Text == y.Text;
  };
  auto sameAttribute = [](const TAttribute &x, const TAttribute &y) { return x.Name == y.Name && x.Value == y.Value; };
  return a.SwitchValues == b.SwitchValues && a.Values == b.Values && a.Comment == b.Comment &&
         std::equal(a.ValueRanges.begin(), a.ValueRanges.end(), b.ValueRanges.begin(), b.ValueRanges.end(),
                    sameRange) &&
         std::equal(a.Attributes.begin(), a.Attributes.end(), b.Attributes.begin(), b.Attributes.end(), sameAttribute);
}

// Doubles are compared exactly, and Detail() yields the shared empty detail when none was made, so
// a signal without detail equals one whose made detail is still empty.
bool SameSignal(const TSignal &a, const TSignal &b) {
  return a.Name == b.Name && a.StartBit == b.StartBit && a.Length == b.Length && a.Order == b.Order &&
         a.Type == b.Type && a.IsMultiplexer == b.IsMultiplexer && a.Switch == b.Switch && a.Factor == b.Factor &&
         a.Offset == b.Offset && a.Minimum == b.Minimum && a.Maximum == b.Maximum && a.Unit == b.Unit &&
         a.Receivers == b.Receivers && a.StartRaw == b.StartRaw && SameDetail(a.Detail(), b.Detail());
}

} // namespace

// Returns the first problem found as text, empty when the message may stand; self is the message's
// own index, skipped so that a change is not compared with the message it replaces. A standard and
// an extended message may share an identifier.
std::string MessageProblem(const TDatabase &db, const TDbMessage &m, std::optional<size_t> self) {
  if (!IsName(m.Name))
    return "a message's name is letters, digits and _, not starting with a digit";
  if (m.Id > (m.Extended ? 0x1FFFFFFFu : 0x7FFu))
    return m.Extended ? "an extended identifier is at most 1FFFFFFF" : "a standard identifier is at most 7FF";
  if (!ValidLength(m.Length))
    return "a frame holds 0 to 8 bytes, or 12, 16, 20, 24, 32, 48 or 64 (CAN FD)";
  for (size_t i = 0; i < db.Messages.size(); ++i) {
    if (self && *self == i)
      continue;
    const TDbMessage &other = db.Messages[i];
    if (other.Name == m.Name)
      return "another message is named " + m.Name;
    if (other.Id == m.Id && other.Extended == m.Extended)
      return "the message " + other.Name + " has that identifier";
  }
  for (const TSignal &s : m.Signals)
    if (!SignalFits(s, m.Length))
      return "the signal " + s.Name + " reaches past " + std::to_string(m.Length) + " bytes";
  return {};
}

// Checks run in this order and the first failure is returned; self is the signal's index when it
// is being changed, nullopt when it is new.
std::string SignalProblem(const TDbMessage &m, const TSignal &s, std::optional<size_t> self) {
  if (!IsName(s.Name))
    return "a signal's name is letters, digits and _, not starting with a digit";
  for (size_t i = 0; i < m.Signals.size(); ++i)
    if ((!self || *self != i) && m.Signals[i].Name == s.Name)
      return "the message has another signal named " + s.Name;
  if (s.Length < 1 || s.Length > 64)
    return "a signal is 1 to 64 bits long";
  if (s.Type == TValueType::Float && s.Length != 32)
    return "a float signal is 32 bits long";
  if (s.Type == TValueType::Double && s.Length != 64)
    return "a double signal is 64 bits long";
  // The start bit is bounded before SignalFits so that no wild value reaches it.
  if (s.StartBit < 0 || s.StartBit >= MaxFdDataLength * 8 || !SignalFits(s, m.Length))
    return "the signal reaches past the message's " + std::to_string(m.Length) + " bytes";
  if (s.Factor == 0)
    return "a factor of 0 makes every value the same";
  if (s.Minimum > s.Maximum)
    return "its minimum is above its maximum";
  // Switch is an index into the message's signals as they are before this edit; a signal may not
  // switch on itself.
  if (s.Switch >= 0) {
    const auto at = static_cast<size_t>(s.Switch);
    if (at >= m.Signals.size() || (self && *self == at) || !m.Signals[at].IsMultiplexer)
      return "a multiplexed signal's multiplexer is another signal of the message, a multiplexer";
    if (s.Detail().SwitchValues.empty())
      return "a multiplexed signal needs the multiplexer's values it is in";
  }
  // A multiplexer may be turned plain only once no signal of the message still switches on it; for
  // a new signal there is nothing to check.
  if (self && m.Signals[*self].IsMultiplexer && !s.IsMultiplexer)
    for (const TSignal &other : m.Signals)
      if (other.Switch == static_cast<int>(*self))
        return "it switches " + other.Name + ": make that one plain first";
  return {};
}

// fromBit and toBit are positions byte * 8 + bit, in either order. Motorola example: 3 to 12 gives
// sequences 4 and 11, so StartBit 3 (the earlier one, the most significant) and Length 8: bits
// 3..0 of byte 0, then 15..12 of byte 1.
void PlaceSignal(TSignal &s, int fromBit, int toBit) {
  if (s.Order == TByteOrder::Intel) {
    s.StartBit = std::min(fromBit, toBit);
    s.Length = std::abs(toBit - fromBit) + 1;
    return;
  }
  // Motorola: counted from each byte's highest bit down, then the next byte.
  auto sequence = [](int p) { return p / 8 * 8 + (7 - p % 8); };
  const bool fromFirst = sequence(fromBit) <= sequence(toBit);
  s.StartBit = fromFirst ? fromBit : toBit;
  s.Length = std::abs(sequence(toBit) - sequence(fromBit)) + 1;
}

// In ascending raw order, as the map keeps it: {0: Off, 1: On} gives "0=Off; 1=On", which
// ParseValuesText reads back.
std::string ValuesText(const std::map<int64_t, std::string> &values) {
  std::string text;
  for (const auto &[raw, name] : values)
    text += (text.empty() ? "" : "; ") + std::to_string(raw) + "=" + name;
  return text;
}

// values is replaced only when every part reads; on failure it is left as it was and why names the
// first bad part. Empty text succeeds and clears values. Example: "0=Off; 0x1 = On" gives 0 and 1.
bool ParseValuesText(std::string_view text, std::map<int64_t, std::string> &values, std::string &why) {
  std::map<int64_t, std::string> parsed;
  const bool ok = EachPart(text, ';', [&](std::string_view part) {
    const size_t equals = part.find('=');
    int64_t raw = 0;
    if (equals == std::string_view::npos || !ParseInteger(part.substr(0, equals), raw)) {
      why = "\"" + std::string(part) + "\" is no value=name";
      return false;
    }
    const std::string_view name = Trim(part.substr(equals + 1));
    if (name.empty() || name.find('"') != std::string_view::npos) {
      why = "the value " + std::to_string(raw) + " needs a name without quotes";
      return false;
    }
    // emplace refuses a second name for a raw value already read, including the same value written
    // in hex and decimal.
    if (!parsed.emplace(raw, std::string(name)).second) {
      why = "the value " + std::to_string(raw) + " is named twice";
      return false;
    }
    return true;
  });
  if (ok)
    values = std::move(parsed);
  return ok;
}

// A single value where From equals To, else a range: {(1,1),(3,5)} gives "1, 3-5".
std::string PagesText(const std::vector<std::pair<int64_t, int64_t>> &pages) {
  std::string text;
  for (const auto &[from, to] : pages)
    text += (text.empty() ? "" : ", ") + std::to_string(from) + (from == to ? "" : "-" + std::to_string(to));
  return text;
}

// Pages keep their written order; on failure pages is untouched and why names the part.
bool ParsePagesText(std::string_view text, std::vector<std::pair<int64_t, int64_t>> &pages, std::string &why) {
  std::vector<std::pair<int64_t, int64_t>> parsed;
  const bool ok = EachPart(text, ',', [&](std::string_view part) {
    // A range's dash after its first digit: "-3" alone is no page.
    const size_t dash = part.find('-', 1);
    int64_t from = 0, to = 0;
    // The comma expression copies from into to only after a single value has parsed.
    const bool read = dash == std::string_view::npos
                          ? ParseInteger(part, from) && (to = from, true)
                          : ParseInteger(part.substr(0, dash), from) && ParseInteger(part.substr(dash + 1), to);
    if (!read || from < 0 || to < from) {
      why = "\"" + std::string(part) + "\" is no value or range of the multiplexer";
      return false;
    }
    parsed.emplace_back(from, to);
    return true;
  });
  if (ok)
    pages = std::move(parsed);
  return ok;
}

// Indexed at once so that Find works before the first edit.
TDatabaseEditing::TDatabaseEditing(TDatabase db) : FDb(std::move(db)) { FDb.Index(); }

// The lowest "MessageN" from 1 upward that no message has; there are finitely many messages, so
// the loop ends.
std::string TDatabaseEditing::FreeMessageName() const {
  for (int n = 1;; ++n) {
    const std::string name = "Message" + std::to_string(n);
    if (std::none_of(FDb.Messages.begin(), FDb.Messages.end(), [&](const TDbMessage &m) { return m.Name == name; }))
      return name;
  }
}

std::string TDatabaseEditing::FreeSignalName(const TDbMessage &m) {
  for (int n = 1;; ++n) {
    const std::string name = "Signal" + std::to_string(n);
    if (m.SignalIndex(name) < 0)
      return name;
  }
}

// was and now choose the edit: both replace the message at index, only now inserts there (index
// may equal the size), only was erases it. The index is rebuilt each time because insertion and
// removal shift the messages' places.
void TDatabaseEditing::Put(size_t index, const std::optional<TDbMessage> &was, const std::optional<TDbMessage> &now) {
  auto at = FDb.Messages.begin() + static_cast<std::ptrdiff_t>(index);
  if (was && now)
    *at = *now;
  else if (now)
    FDb.Messages.insert(at, *now);
  else if (was)
    FDb.Messages.erase(at);
  FDb.Index();
}

// Drops the undone steps past FDone before recording, so Redo cannot reach them; a saved point
// among them becomes unreachable by any Undo or Redo.
void TDatabaseEditing::Do(TStep step) {
  FSteps.resize(FDone);
  if (FSaved > FDone)
    FSaved = std::numeric_limits<size_t>::max(); // the saved state cannot come back
  Put(step.Index, step.Before, step.After);
  FSteps.push_back(std::move(step));
  ++FDone;
}

// Applies the step backwards: its After is what is there now, its Before what returns.
bool TDatabaseEditing::Undo() {
  if (!CanUndo())
    return false;
  const TStep &step = FSteps[--FDone];
  Put(step.Index, step.After, step.Before);
  return true;
}

bool TDatabaseEditing::Redo() {
  if (!CanRedo())
    return false;
  const TStep &step = FSteps[FDone++];
  Put(step.Index, step.Before, step.After);
  return true;
}

// The message goes at the end, index size, so Put inserts it there; why is empty on success.
bool TDatabaseEditing::AddMessage(TDbMessage m, std::string &why) {
  why = MessageProblem(FDb, m, std::nullopt);
  if (!why.empty())
    return false;
  Do({"adding message " + m.Name, FDb.Messages.size(), std::nullopt, std::move(m)});
  return true;
}

// An index out of range returns false with why left as it was. Only these fields change; signals,
// transmitters and other attributes are kept.
bool TDatabaseEditing::ChangeMessage(size_t message, const TDbMessage &fields, std::string &why) {
  if (message >= FDb.Messages.size())
    return false;
  TDbMessage m = FDb.Messages[message];
  why.clear();
  if (m.Id == fields.Id && m.Extended == fields.Extended && m.Name == fields.Name && m.Length == fields.Length &&
      m.Sender == fields.Sender && m.Comment == fields.Comment && m.CycleTimeMs == fields.CycleTimeMs)
    return true; // nothing to undo
  m.Id = fields.Id;
  m.Extended = fields.Extended;
  m.Name = fields.Name;
  m.Length = fields.Length;
  m.Sender = fields.Sender;
  m.Comment = fields.Comment;
  if (m.CycleTimeMs != fields.CycleTimeMs) {
    // The period lives in an attribute too: it must not say the old one.
    std::erase_if(m.Attributes, [](const TAttribute &a) { return a.Name == "GenMsgCycleTime"; });
    m.CycleTimeMs = fields.CycleTimeMs;
  }
  // Validated after the fields are applied, with the message's own index, so its old name and
  // identifier do not count as taken.
  why = MessageProblem(FDb, m, message);
  if (!why.empty())
    return false;
  Do({"change of message " + m.Name, message, FDb.Messages[message], std::move(m)});
  return true;
}

// The step keeps a copy of the message, which Undo puts back at the same index.
bool TDatabaseEditing::RemoveMessage(size_t message) {
  if (message >= FDb.Messages.size())
    return false;
  const TDbMessage &m = FDb.Messages[message];
  Do({"removal of message " + m.Name, message, m, std::nullopt});
  return true;
}

// The signal is checked against the message before it is appended, so the new one ends up last.
bool TDatabaseEditing::AddSignal(size_t message, TSignal s, std::string &why) {
  if (message >= FDb.Messages.size())
    return false;
  TDbMessage m = FDb.Messages[message];
  why = SignalProblem(m, s, std::nullopt);
  if (!why.empty())
    return false;
  // The description is built before s is moved from.
  const std::string what = "adding signal " + s.Name;
  m.Signals.push_back(std::move(s));
  Do({what, message, FDb.Messages[message], std::move(m)});
  return true;
}

// An identical signal returns true without a step; why is cleared so the caller sees no problem.
bool TDatabaseEditing::ChangeSignal(size_t message, size_t signal, TSignal s, std::string &why) {
  if (message >= FDb.Messages.size() || signal >= FDb.Messages[message].Signals.size())
    return false;
  TDbMessage m = FDb.Messages[message];
  why.clear();
  if (SameSignal(m.Signals[signal], s))
    return true; // nothing to undo
  why = SignalProblem(m, s, signal);
  if (!why.empty())
    return false;
  const std::string what = "change of signal " + s.Name;
  m.Signals[signal] = std::move(s);
  Do({what, message, FDb.Messages[message], std::move(m)});
  return true;
}

// Switch fields hold indexes, so after erasing, those above the removed one shift down by one and
// those that pointed at it become plain with no switch values: removing 2 turns Switch 2 into -1
// and Switch 4 into 3.
bool TDatabaseEditing::RemoveSignal(size_t message, size_t signal) {
  if (message >= FDb.Messages.size() || signal >= FDb.Messages[message].Signals.size())
    return false;
  TDbMessage m = FDb.Messages[message];
  const std::string what = "removal of signal " + m.Signals[signal].Name;
  m.Signals.erase(m.Signals.begin() + static_cast<std::ptrdiff_t>(signal));
  // The multiplexers are known by their places.
  const int gone = static_cast<int>(signal);
  for (TSignal &s : m.Signals) {
    if (s.Switch == gone) {
      s.Switch = -1;
      s.Edit().SwitchValues.clear();
    } else if (s.Switch > gone) {
      --s.Switch;
    }
  }
  Do({what, message, FDb.Messages[message], std::move(m)});
  return true;
}
