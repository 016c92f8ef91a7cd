// SPDX-License-Identifier: GPL-3.0-or-later
// The SYM reader; see SymReader.h.
#include "SymReader.h"
#include "frame/Numbers.h"
#include "SymText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

using namespace symtext;

// One named enumeration: single values, plus from..to ranges that share a text.
struct TEnum {
  std::map<int64_t, std::string> Values;
  std::vector<TValueRange> Ranges;
};

// A signal as "Sig=" in {SIGNALS} defines it: all but where it starts.
struct TTemplate {
  TSignal Signal;
  bool Known = false;
};

// Run splits the text into lines and dispatches them by section. A frame's state (the open
// message, its multiplexer and the current section's value) lasts across lines until Close runs at
// the next frame, the next section or the end.
class TReader {
public:
  TReader(std::string_view text, TDatabase &db) : FText(text), FDb(db) {}
  void Run();

private:
  // Head applies before any section; lines under an unknown brace heading are ignored.
  enum class TSection { Head, Enums, Signals, Frames, Other };
  void Enum(std::string_view body, int line);
  // A signal's type, length and switches from words[first...]; false and a
  // reason when they cannot be read.
  bool Describe(TSignal &s, const std::vector<std::string> &words, size_t first, bool lengthGiven, std::string &why);
  // Expects an open frame, because Current is dereferenced; Run checks this before calling.
  void FrameLine(std::string_view key, std::string_view value, int line);
  TDbMessage *Current();
  // Moves the open frame into the database, or drops it with a report.
  void Close();

  std::string_view FText;
  TDatabase &FDb;
  // Enumerations and templates are looked up when a line uses them, so each must be defined
  // earlier in the file than its use.
  std::unordered_map<std::string, TEnum> FEnums;
  std::unordered_map<std::string, TSignal> FTemplates;
  // The frame being read: its message, its sections' multiplexer and the
  // value of the section.
  std::optional<TDbMessage> FMessage;
  // Records whether an ID line has been read; without one the frame is dropped at Close.
  bool FIdKnown = false;
  int FMessageLine = 0;
  // The multiplexer's index in the open message, or -1. It is reset only when a new frame starts,
  // so sections of the same name share it.
  int FMux = -1;
  int64_t FMuxValue = 0;
  bool FMuxActive = false; // the section has a multiplexer value
  // Uses the same key as the KCD reader, with extended above bit 32; only whether a key is present
  // is used.
  std::unordered_map<uint64_t, size_t> FKeys;
};

void TReader::Run() {
  TSection section = TSection::Head;
  int line = 0;
  size_t pos = 0;
  std::string pending; // an enumeration over several lines
  int pendingLine = 0;
  while (pos < FText.size()) {
    size_t end = FText.find('\n', pos);
    // A last line without '\n' still counts, and a final '\n' does not make an extra empty line.
    if (end == std::string_view::npos)
      end = FText.size();
    const std::string_view raw = FText.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    const std::string_view text = Uncommented(raw);
    // A continuation is appended without a separator and before the blank and brace checks, so an
    // enumeration that never closes swallows every later line up to the end.
    if (!pending.empty()) {
      pending += text;
      if (text.find(')') != std::string_view::npos) {
        Enum(pending, pendingLine);
        pending.clear();
      }
      continue;
    }
    if (text.empty())
      continue;
    // Every brace line closes the open frame. Headings match exactly after trimming, so "{ SIGNALS
    // }" becomes Other.
    if (text.front() == '{') {
      Close();
      section = text == "{ENUMS}"     ? TSection::Enums
                : text == "{SIGNALS}" ? TSection::Signals
                : text == "{SEND}" || text == "{RECEIVE}" || text == "{SENDRECEIVE}" ? TSection::Frames
                                                                                     : TSection::Other;
      continue;
    }
    if (section == TSection::Enums) {
      std::string_view body = text;
      // Both prefixes are five characters long.
      if (body.substr(0, 5) == "enum " || body.substr(0, 5) == "Enum=")
        body.remove_prefix(5);
      else {
        FDb.AddError(line, "an enumeration expected");
        continue;
      }
      // Without ')' on its first line, the enumeration goes on over the following lines.
      if (body.find(')') == std::string_view::npos) {
        pending = std::string(body);
        pendingLine = line;
      } else {
        Enum(body, line);
      }
    } else if (section == TSection::Signals) {
      if (text.substr(0, 4) != "Sig=") {
        FDb.AddError(line, "a signal's definition expected");
        continue;
      }
      const std::vector<std::string> words = Words(text.substr(4));
      TSignal s;
      std::string why;
      // words[0] is the name, words[1] the type, then an optional length and the switches.
      if (words.size() < 2 || !Describe(s, words, 1, false, why)) {
        FDb.AddError(line, "Sig: " + (why.empty() ? std::string("a name and a type expected") : why));
        continue;
      }
      s.Name = words[0];
      // A later definition of the same name replaces the earlier one.
      FTemplates[words[0]] = std::move(s);
    } else if (section == TSection::Frames) {
      if (text.front() == '[') {
        const size_t close = text.find(']');
        // Without ']' the rest of the line is the name.
        const std::string name(Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        // A section of the same name goes on with the same frame.
        if (!FMessage || FMessage->Name != name) {
          Close();
          FMessage.emplace();
          FMessage->Name = name;
          FMessageLine = line;
          FIdKnown = false;
          FMux = -1;
        }
        // Each section starts without a multiplexer value, so its signals are plain until its Mux
        // line.
        FMuxValue = 0;
        FMuxActive = false;
        continue;
      }
      const size_t eq = text.find('=');
      if (!FMessage || eq == std::string_view::npos) {
        // Lines in a frames section before any "[name]" heading are reported too.
        FDb.AddError(line, FMessage ? "a \"key=value\" line expected" : "a line outside a frame");
        continue;
      }
      FrameLine(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)), line);
    }
  }
  // An enumeration still open at the end is reported at the line where it began.
  if (!pending.empty())
    FDb.AddError(pendingLine, "an enumeration without its \")\"");
  Close();
  FDb.Index();
}

void TReader::Enum(std::string_view body, int line) {
  // The first '(' and the last ')' bound the items, so a ')' inside an earlier quoted text does no
  // harm. The name is the trimmed text before '('.
  const size_t open = body.find('('), close = body.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    FDb.AddError(line, "an enumeration \"name(value=\\\"text\\\", ...)\" expected");
    return;
  }
  TEnum e;
  std::string_view items = body.substr(open + 1, close - open - 1);
  // value="text" or from..to="text", separated by commas outside quotes.
  while (!items.empty()) {
    bool quoted = false;
    size_t i = 0;
    // A comma inside quotes belongs to the item; at the end of the text, i equals its size and the
    // rest becomes empty.
    for (; i < items.size() && (quoted || items[i] != ','); ++i)
      if (items[i] == '"')
        quoted = !quoted;
    const std::string_view item = Trim(items.substr(0, i));
    items = i < items.size() ? items.substr(i + 1) : std::string_view();
    if (item.empty())
      continue;
    const size_t eq = item.find('=');
    std::string text = eq == std::string_view::npos ? std::string() : std::string(Trim(item.substr(eq + 1)));
    // Quotes are removed only when the text has them at both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    const std::string_view value = eq == std::string_view::npos ? item : Trim(item.substr(0, eq));
    const size_t dots = value.find("..");
    // For example, 3..5="Mid" becomes the range 3..5 and 2="Two" the single value 2. A bad item is
    // reported and the rest are kept.
    const auto from = Integer(value.substr(0, dots));
    const auto to = dots == std::string_view::npos ? from : Integer(value.substr(dots + 2));
    if (eq == std::string_view::npos || !from || !to || *from > *to) {
      FDb.AddError(line, "enumeration " + std::string(Trim(body.substr(0, open))) + ": \"" + std::string(item) +
                             "\" is no value and text");
      continue;
    }
    if (*from == *to)
      e.Values[*from] = text;
    else
      e.Ranges.push_back({*from, *to, text});
  }
  // Redefining a name replaces the whole enumeration.
  FEnums[std::string(Trim(body.substr(0, open)))] = std::move(e);
}

bool TReader::Describe(TSignal &s, const std::vector<std::string> &words, size_t first, bool lengthGiven,
                       std::string &why) {
  const std::string &type = words[first];
  int length = 0;
  const TEnum *values = nullptr;
  // "bit" and "char" fix only a length and leave the type as it was; an enumeration name keeps the
  // type and brings its values.
  if (type == "unsigned" || type == "raw" || type == "string")
    s.Type = TValueType::Unsigned;
  else if (type == "signed")
    s.Type = TValueType::Signed;
  else if (type == "bit")
    length = 1;
  else if (type == "char")
    length = 8;
  else if (type == "float")
    s.Type = TValueType::Float, length = 32;
  else if (type == "double")
    s.Type = TValueType::Double, length = 64;
  else if (const auto e = FEnums.find(type); e != FEnums.end())
    values = &e->second;
  else {
    why = "\"" + type + "\" is no type";
    return false;
  }
  size_t next = first + 1;
  // {SIGNALS} gives a length for the types without one of their own.
  if (!lengthGiven && next < words.size() && Integer(words[next])) {
    // Clamped to 0..65 so that an over-long length still fails the later checks against 64 and a
    // negative one fails the check for at least 1.
    length = static_cast<int>(std::clamp<int64_t>(*Integer(words[next]), 0, 65));
    ++next;
  }
  // Without a length word, an unsigned or signed definition gets 0 here; that passes only when the
  // frame's Sig line gives ",length".
  if (!lengthGiven)
    s.Length = length;
  // Unknown switches are ignored, as are /e with an enumeration not yet defined and /d with no
  // number; /f and /o that cannot be read give 1 and 0.
  for (; next < words.size(); ++next) {
    const std::string &w = words[next];
    if (w == "-m") {
      s.Order = TByteOrder::Motorola;
    } else if (w.size() > 1 && w[0] == '/') {
      const size_t colon = w.find(':');
      const std::string key = w.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
      const std::string value = colon == std::string::npos ? std::string() : w.substr(colon + 1);
      if (key == "u")
        s.Unit = value;
      else if (key == "f")
        s.Factor = ParseDouble(value).value_or(1);
      else if (key == "o")
        s.Offset = ParseDouble(value).value_or(0);
      else if (key == "min")
        s.Minimum = ParseDouble(value).value_or(0);
      else if (key == "max")
        s.Maximum = ParseDouble(value).value_or(0);
      else if (key == "e" && FEnums.count(value))
        values = &FEnums[value];
      else if (key == "ln")
        s.Edit().Attributes.push_back({"LongName", value});
      else if (key == "d" && ParseDouble(value))
        s.Edit().Attributes.push_back({"StartValue", value});
    }
  }
  // An enumeration replaces any values and ranges the signal already had; /e after an enumeration
  // type takes its place.
  if (values) {
    s.Edit().Values = values->Values;
    s.Edit().ValueRanges = values->Ranges;
  }
  return true;
}

TDbMessage *TReader::Current() { return FMessage ? &*FMessage : nullptr; }

void TReader::FrameLine(std::string_view key, std::string_view value, int line) {
  TDbMessage &m = *Current();
  if (key == "ID") {
    // Only the part before '-' is read, by Integer, so a trailing "h" means hexadecimal. An
    // identifier above 0x7FF always makes the frame extended.
    const size_t dash = value.find('-');
    const auto id = Integer(value.substr(0, dash));
    if (!id || *id < 0 || *id > 0x1FFFFFFF)
      return FDb.AddError(line, "ID: a hexadecimal identifier expected");
    m.Id = static_cast<uint32_t>(*id);
    FIdKnown = true;
    if (m.Id > 0x7FF)
      m.Extended = true;
    return;
  }
  if (key == "Type") {
    // An ID line after this one can still set Extended, but it cannot clear it.
    m.Extended = value == "Extended" || value == "FDExtended" || m.Id > 0x7FF;
    return;
  }
  if (key == "DLC" || key == "Len") {
    const auto length = Integer(value);
    if (!length || *length < 0 || *length > 64)
      return FDb.AddError(line, std::string(key) + ": a length of 0 to 64 bytes expected");
    m.Length = static_cast<int>(*length);
    return;
  }
  if (key == "CycleTime") {
    m.CycleTimeMs = static_cast<int>(std::clamp<int64_t>(Integer(value).value_or(0), 0, 1000000000));
    return;
  }
  // Any other key, including an unknown one, is ignored without a report.
  if (key != "Var" && key != "Sig" && key != "Mux")
    return; // colours, time-outs, bit rate switching: nothing to decode
  const std::vector<std::string> words = Words(value);
  TSignal s;
  std::string why;
  // Mux=name start,length value [switches]; Var=name type start,length
  // [switches]; Sig=name start [switches].
  const size_t place = key == "Var" ? 2 : 1;
  if (words.size() <= place)
    return FDb.AddError(line, std::string(key) + ": a name and where it starts expected");
  s.Name = words[0];
  if (key == "Sig") {
    const auto t = FTemplates.find(words[0]);
    if (t == FTemplates.end())
      return FDb.AddError(line, "Sig: " + words[0] + " is not defined in {SIGNALS}");
    // The template replaces everything read so far; the position and the frame's own switches then
    // go over it.
    s = t->second;
  }
  const std::string &where = words[place];
  const size_t comma = where.find(',');
  const auto start = Integer(where.substr(0, comma));
  // Without a comma, the length comes from the template for Sig; the check rejects a template
  // length of 65.
  const auto length = comma == std::string::npos ? std::optional<int64_t>(s.Length) : Integer(where.substr(comma + 1));
  if (!start || !length || *start < 0 || *start > 511 || *length < 0 || *length > 64)
    return FDb.AddError(line, std::string(key) + ": a start bit and a length of up to 64 bits expected");
  if (key == "Mux" && *length == 0)
    return; // a frame without a multiplexer says so
  if (key == "Var") {
    s.Length = static_cast<int>(*length);
    if (!Describe(s, words, 1, true, why))
      return FDb.AddError(line, "Var: " + why);
  } else if (key == "Mux") {
    s.Length = static_cast<int>(*length);
    // The value and switches are read after a placeholder type "unsigned", which makes the
    // multiplexer unsigned; the value word is no switch, so Describe passes over it.
    std::vector<std::string> rest(words.begin() + 2, words.end());
    rest.insert(rest.begin(), "unsigned");
    Describe(s, rest, 0, true, why);
  } else {
    // The words after the start: this frame's own switches.
    std::vector<std::string> rest(words.begin() + 2, words.end());
    rest.insert(rest.begin(), "unsigned");
    const TValueType type = s.Type;
    Describe(s, rest, 0, true, why);
    // Restored because the placeholder "unsigned" would otherwise replace the template's type;
    // switches such as -m and /f still apply over the template.
    s.Type = type;
  }
  if (s.Length < 1 || (s.Type == TValueType::Float && s.Length != 32) || (s.Type == TValueType::Double && s.Length != 64))
    return FDb.AddError(line, std::string(key) + " " + s.Name + ": a length that fits its type expected");
  // Converted as in the KCD reader: start 0 becomes 7, start 10 becomes 13.
  s.StartBit = static_cast<int>(*start);
  if (s.Order == TByteOrder::Motorola)
    s.StartBit = 8 * (s.StartBit / 8) + 7 - s.StartBit % 8;
  if (key == "Mux") {
    // For example, "Mux=Sel 0,8 3" selects page 3.
    const auto value = words.size() > 2 ? Integer(words[2]) : std::nullopt;
    if (!value)
      return FDb.AddError(line, "Mux: a value expected");
    FMuxValue = *value;
    FMuxActive = true;
    const int known = m.SignalIndex(s.Name);
    // A later section naming the same multiplexer reuses it instead of adding it again.
    if (known >= 0 && m.Signals[static_cast<size_t>(known)].IsMultiplexer) {
      FMux = known;
      return;
    }
    s.IsMultiplexer = true;
    FMux = static_cast<int>(m.Signals.size());
    m.Signals.push_back(std::move(s));
    return;
  }
  // Signals in a section with a Mux line belong to that page alone, e.g. 3..3.
  if (FMuxActive && FMux >= 0) {
    s.Switch = FMux;
    s.Edit().SwitchValues = {{FMuxValue, FMuxValue}};
  }
  // The start value is stored as raw bits through RawFromPhysical.
  for (const TAttribute &a : s.Detail().Attributes)
    if (a.Name == "StartValue")
      s.StartRaw = RawFromPhysical(s, ParseDouble(a.Value).value_or(0));
  // Only the frame length read so far counts, so a Len or DLC line later in the frame is not
  // considered here. The signal is kept, with a note.
  if (!SignalFits(s, m.Length))
    FDb.AddNote(line, std::string(key) + " " + s.Name + ": its bits reach past the " + std::to_string(m.Length) +
                          " bytes of " + m.Name + ", so no frame of it holds the signal");
  m.Signals.push_back(std::move(s));
}

void TReader::Close() {
  if (!FMessage)
    return;
  // The frame is taken out before the checks, so a dropped frame leaves none open.
  TDbMessage m = std::move(*FMessage);
  FMessage.reset();
  if (!FIdKnown) {
    FDb.AddError(FMessageLine, "[" + m.Name + "]: no ID");
    return;
  }
  // Records the index the message will have; the first frame with a key wins.
  if (!FKeys.try_emplace((static_cast<uint64_t>(m.Extended) << 32) | m.Id, FDb.Messages.size()).second) {
    FDb.AddError(FMessageLine, "[" + m.Name + "]: a second frame with its identifier");
    return;
  }
  FDb.Messages.push_back(std::move(m));
}

} // namespace

TDatabase ReadSym(std::string_view text) {
  TDatabase db;
  TReader(text, db).Run();
  return db;
}
