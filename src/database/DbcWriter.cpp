// SPDX-License-Identifier: GPL-3.0-or-later
#include "DbcWriter.h"

#include "frame/Numbers.h"

#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <set>

namespace {

// The identifier the DBC gives the signals of no message.
constexpr const char *IndependentId = "3221225472";
// Written where a message has no sender or a signal no receiver.
constexpr const char *NoNode = "Vector__XXX";
// A range of values with one text is written value by value up to this
// many values; a wider one a DBC cannot hold.
constexpr int64_t WidestRangeWritten = 256;

// Listed one per line under NS_ in the file's header.
constexpr const char *Keywords[] = {"NS_DESC_",     "CM_",
                                    "BA_DEF_",      "BA_",
                                    "VAL_",         "CAT_DEF_",
                                    "CAT_",         "FILTER",
                                    "BA_DEF_DEF_",  "EV_DATA_",
                                    "ENVVAR_DATA_", "SGTYPE_",
                                    "SGTYPE_VAL_",  "BA_DEF_SGTYPE_",
                                    "BA_SGTYPE_",   "SIG_TYPE_REF_",
                                    "VAL_TABLE_",   "SIG_GROUP_",
                                    "SIG_VALTYPE_", "SIGTYPE_VALTYPE_",
                                    "BO_TX_BU_",    "BA_DEF_REL_",
                                    "BA_REL_",      "BA_DEF_DEF_REL_",
                                    "BU_SG_REL_",   "BU_EV_REL_",
                                    "BU_BO_REL_",   "SG_MUL_VAL_"};

// Backslashes and quotes are escaped with a backslash: a"b becomes "a\"b".
std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + '"';
}

bool IsNameChar(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// An extended identifier is written with bit 31 set: 0x123 extended gives 2147483939, and standard
// gives 291.
std::string RawId(const TDbMessage &m) {
  return std::to_string(m.Extended ? (static_cast<uint64_t>(m.Id) | 0x80000000u) : m.Id);
}

// A value counts as an integer only if it parses, has no fraction and is written without ".", "e"
// or "E". "5" counts, but "5.0" and "1e3" do not.
bool IsInteger(const std::string &text) {
  const auto v = ParseDouble(text);
  return v && *v == static_cast<double>(static_cast<int64_t>(*v)) && text.find_first_of(".eE") == std::string::npos;
}

const char *ObjectKeyword(TAttributeType type) {
  switch (type) {
  case TAttributeType::Int:
    return "INT";
  case TAttributeType::Hex:
    return "HEX";
  case TAttributeType::Float:
    return "FLOAT";
  case TAttributeType::String:
    return "STRING";
  case TAttributeType::Enum:
    return "ENUM";
  }
  // Reached only for a value outside the enumeration's cases.
  return "STRING";
}

// Builds the whole DBC text in memory. Run calls AddImplied first to fill FDefinitions and the
// extra attribute lists, which the later steps index by message and signal. Each name change is
// reported through FSaid.
class TWriter {
public:
  TWriter(const TDatabase &db, std::vector<std::string> &said) : FDb(db), FSaid(said) {}
  std::string Run();

private:
  // A name as a DBC takes it: letters, digits and "_", not starting with a
  // digit; `what` names it in what is said of a change.
  std::string Name(const std::string &name, const std::string &what);
  std::string Number(double v) { return FormatExact(v); }
  void Nodes();
  void Message(const TDbMessage &m, const std::string &rawId, const std::string &name);
  void Signal(const std::string &rawId, const TSignal &s, bool simpleMux, bool multiplexer);
  void AddImplied();
  void Definitions();
  void AttributeValue(const std::string &head, const TAttribute &a);
  void ValueDescriptions(const std::string &rawId, const std::string &messageName, const TSignal &s);
  // A linear search over the definitions in the database plus those AddImplied added.
  const TAttributeDefinition *Definition(const std::string &name) const {
    for (const TAttributeDefinition &d : FDefinitions)
      if (d.Name == name)
        return &d;
    return nullptr;
  }
  // The value an object has for an attribute: its own, or the default.
  const std::string *Effective(const std::vector<TAttribute> &own, const std::string &name) const {
    for (const TAttribute &a : own)
      if (a.Name == name)
        return &a.Value;
    const TAttributeDefinition *d = Definition(name);
    return d && d->Default ? &*d->Default : nullptr;
  }

  const TDatabase &FDb;
  std::vector<std::string> &FSaid;
  std::string FOut;
  std::vector<TAttributeDefinition> FDefinitions;
  // Attributes the writer adds to what the database gives, by message and
  // by signal (index pairs), so the DBC says what the database knows.
  std::vector<std::vector<TAttribute>> FMessageExtra;
  // Indexed by message and then by signal, sized by AddImplied to match FDb.Messages.
  std::vector<std::vector<std::vector<TAttribute>>> FSignalExtra;
  // Holds the SG_MUL_VAL_ and SIG_VALTYPE_ lines produced while messages are written; Run appends
  // it after everything else.
  std::string FTail; // statements after the messages, gathered as they go
};

// Each character that is not allowed is replaced by "_": "2nd gear" becomes "_nd_gear", and an
// empty name becomes "_". Any change is reported, so the same name may be reported many times;
// WriteDbc keeps one report of each.
std::string TWriter::Name(const std::string &name, const std::string &what) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i)
    out += IsNameChar(name[i], i == 0) ? name[i] : '_';
  if (out.empty())
    out = "_";
  if (out != name)
    FSaid.push_back(what + " \"" + name + "\" written as " + out + ": a DBC name has letters, digits and \"_\" only");
  return out;
}

std::string TWriter::Run() {
  // Must come first: Definitions, the attribute loops and Effective all read what it builds.
  AddImplied();
  FOut = "VERSION " + Quoted(FDb.Version) + "\n\n\nNS_ :\n";
  for (const char *k : Keywords)
    FOut += std::string("\t") + k + "\n";
  FOut += "\nBS_:\n\n";
  Nodes();
  for (const auto &[name, values] : FDb.ValueTables) {
    FOut += "VAL_TABLE_ " + Name(name, "the value table");
    // Written from the highest value down.
    for (auto v = values.rbegin(); v != values.rend(); ++v)
      FOut += " " + std::to_string(v->first) + " " + Quoted(v->second);
    FOut += " ;\n";
  }
  FOut += "\n";
  for (size_t i = 0; i < FDb.Messages.size(); ++i) {
    const TDbMessage &m = FDb.Messages[i];
    Message(m, RawId(m), Name(m.Name, "the message"));
  }
  // Written as one more message with the independent identifier and the default fields of a fresh
  // message.
  if (!FDb.IndependentSignals.empty()) {
    TDbMessage independent;
    independent.Signals = FDb.IndependentSignals;
    Message(independent, IndependentId, "VECTOR__INDEPENDENT_SIG_MSG");
  }
  for (const TDbMessage &m : FDb.Messages)
    if (!m.Transmitters.empty()) {
      FOut += "BO_TX_BU_ " + RawId(m) + " :";
      for (size_t i = 0; i < m.Transmitters.size(); ++i)
        FOut += (i ? "," : " ") + Name(m.Transmitters[i], "the node");
      FOut += ";\n";
    }
  FOut += "\n";
  // Comments, then attributes, then what the values mean.
  if (!FDb.Comment.empty())
    FOut += "CM_ " + Quoted(FDb.Comment) + ";\n";
  // NodeDetails are looked up by the node's name, so each node with a comment gets one CM_ BU_
  // line.
  for (const auto &[node, detail] : FDb.NodeDetails)
    if (!detail.Comment.empty())
      FOut += "CM_ BU_ " + Name(node, "the node") + " " + Quoted(detail.Comment) + ";\n";
  for (const TDbMessage &m : FDb.Messages) {
    const std::string id = RawId(m);
    if (!m.Comment.empty())
      FOut += "CM_ BO_ " + id + " " + Quoted(m.Comment) + ";\n";
    for (const TSignal &s : m.Signals)
      if (!s.Detail().Comment.empty())
        FOut += "CM_ SG_ " + id + " " + Name(s.Name, "the signal") + " " + Quoted(s.Detail().Comment) + ";\n";
  }
  // All BA_DEF_ and BA_DEF_DEF_ lines come before any BA_ line.
  Definitions();
  for (const TAttribute &a : FDb.Attributes)
    AttributeValue("", a);
  for (const auto &[node, detail] : FDb.NodeDetails)
    for (const TAttribute &a : detail.Attributes)
      AttributeValue("BU_ " + Name(node, "the node") + " ", a);
  for (size_t i = 0; i < FDb.Messages.size(); ++i) {
    const TDbMessage &m = FDb.Messages[i];
    const std::string id = RawId(m);
    for (const TAttribute &a : m.Attributes)
      AttributeValue("BO_ " + id + " ", a);
    // The implied values come after the message's own, so a changed cycle time follows any older
    // value.
    for (const TAttribute &a : FMessageExtra[i])
      AttributeValue("BO_ " + id + " ", a);
    for (size_t k = 0; k < m.Signals.size(); ++k) {
      const std::string head = "SG_ " + id + " " + Name(m.Signals[k].Name, "the signal") + " ";
      for (const TAttribute &a : m.Signals[k].Detail().Attributes)
        AttributeValue(head, a);
      for (const TAttribute &a : FSignalExtra[i][k])
        AttributeValue(head, a);
    }
  }
  for (const TDbMessage &m : FDb.Messages)
    for (const TSignal &s : m.Signals)
      ValueDescriptions(RawId(m), m.Name, s);
  // FTail's statements come only after all messages, comments, attributes and value descriptions.
  return FOut + FTail;
}

void TWriter::Nodes() {
  FOut += "BU_:";
  for (const std::string &n : FDb.Nodes)
    FOut += " " + Name(n, "the node");
  FOut += "\n\n";
}

// Writes the BO_ line and its signals, then decides between a plain multiplexer and SG_MUL_VAL_.
void TWriter::Message(const TDbMessage &m, const std::string &rawId, const std::string &name) {
  FOut += "BO_ " + rawId + " " + name + ": " + std::to_string(m.Length) + " " +
          (m.Sender.empty() ? std::string(NoNode) : Name(m.Sender, "the node")) + "\n";
  // One multiplexer selecting each signal by one value is written as
  // such; anything more by SG_MUL_VAL_, value ranges and all.
  int plain = -1, multiplexers = 0;
  bool simple = true;
  for (size_t i = 0; i < m.Signals.size(); ++i) {
    const TSignal &s = m.Signals[i];
    // plain holds the index of the first multiplexer that is not itself multiplexed; a second such
    // multiplexer makes the count exceed one.
    if (s.IsMultiplexer && s.Switch < 0 && multiplexers++ == 0)
      plain = static_cast<int>(i);
    if (s.Switch >= 0) {
      const auto &v = s.Detail().SwitchValues;
      // The plain form fails if any multiplexed signal is itself a multiplexer, or has a value
      // list other than one value of zero or more. A list of (2,2) passes; (2,3), two ranges or -1
      // do not.
      simple = simple && !s.IsMultiplexer && v.size() == 1 && v[0].first == v[0].second && v[0].first >= 0;
    }
  }
  // The plain form also needs every multiplexed signal to depend on the plain multiplexer. For a
  // multiplexer at 0 and B at 0 with (2,2), B is written "m2" and no SG_MUL_VAL_ follows.
  simple = simple && multiplexers <= 1;
  for (const TSignal &s : m.Signals)
    simple = simple && (s.Switch < 0 || s.Switch == plain);
  // A signal that some other signal names as its multiplexer is written as one, even when its own
  // IsMultiplexer is false.
  std::vector<bool> selects(m.Signals.size(), false);
  for (const TSignal &s : m.Signals)
    if (s.Switch >= 0 && static_cast<size_t>(s.Switch) < m.Signals.size())
      selects[static_cast<size_t>(s.Switch)] = true;
  for (size_t i = 0; i < m.Signals.size(); ++i)
    Signal(rawId, m.Signals[i], simple, m.Signals[i].IsMultiplexer || selects[i]);
  FOut += "\n";
  if (simple)
    return;
  // In the extended form every multiplexed signal that has values gets one SG_MUL_VAL_: B with
  // (2,3) under A gives "SG_MUL_VAL_ id B A 2-3;".
  for (const TSignal &s : m.Signals) {
    if (s.Switch < 0 || s.Detail().SwitchValues.empty())
      continue;
    FTail += "SG_MUL_VAL_ " + rawId + " " + Name(s.Name, "the signal") + " " +
             Name(m.Signals[static_cast<size_t>(s.Switch)].Name, "the signal");
    const auto &ranges = s.Detail().SwitchValues;
    for (size_t r = 0; r < ranges.size(); ++r)
      FTail += (r ? ", " : " ") + std::to_string(ranges[r].first) + "-" + std::to_string(ranges[r].second);
    FTail += ";\n";
  }
}

void TWriter::Signal(const std::string &rawId, const TSignal &s, bool simpleMux, bool multiplexer) {
  std::string mux;
  if (s.Switch >= 0) {
    const auto &v = s.Detail().SwitchValues;
    // The first range's start, clamped below at zero, is the value on the SG_ line; with no ranges
    // it is 0. SG_MUL_VAL_ then gives the full ranges when needed.
    mux = "m" + std::to_string(v.empty() ? 0 : std::max<int64_t>(0, v[0].first));
    // A multiplexed multiplexer is written "m2M", but only in the extended form.
    if (multiplexer && !simpleMux)
      mux += "M";
  } else if (multiplexer) {
    mux = "M";
  }
  // Byte order is written as 1 for Intel and 0 otherwise. Only the signed type gets "-", so float
  // and double signals get "+" and their SIG_VALTYPE_ line says the rest.
  FOut += " SG_ " + Name(s.Name, "the signal") + (mux.empty() ? "" : " " + mux) + " : " + std::to_string(s.StartBit) +
          "|" + std::to_string(s.Length) + "@" + (s.Order == TByteOrder::Intel ? "1" : "0") +
          (s.Type == TValueType::Signed ? "-" : "+") + " (" + Number(s.Factor) + "," + Number(s.Offset) + ") [" +
          Number(s.Minimum) + "|" + Number(s.Maximum) + "] " + Quoted(s.Unit) + " ";
  const std::vector<std::string> receivers = s.ReceiverList();
  if (receivers.empty())
    FOut += NoNode;
  for (size_t i = 0; i < receivers.size(); ++i)
    FOut += (i ? "," : "") + Name(receivers[i], "the node");
  FOut += "\n";
  // A float or double type is given by SIG_VALTYPE_, gathered in FTail: 1 for float and 2 for
  // double.
  if (s.Type == TValueType::Float || s.Type == TValueType::Double)
    FTail += "SIG_VALTYPE_ " + rawId + " " + Name(s.Name, "the signal") + " : " +
             (s.Type == TValueType::Float ? "1" : "2") + ";\n";
}

// Copies the database's definitions and adds those the database's own fields need. It fills the
// extra attributes that write those fields, then defines every attribute that has a value but no
// definition.
void TWriter::AddImplied() {
  FDefinitions = FDb.AttributeDefinitions;
  auto define = [this](const char *object, const char *name, TAttributeType type, std::string min, std::string max,
                       std::vector<std::string> choices, std::string fallback) {
    // A definition already present is never replaced, so the database's own type, range and
    // default win.
    if (Definition(name))
      return;
    TAttributeDefinition d;
    d.Object = object;
    d.Name = name;
    d.Type = type;
    d.Minimum = std::move(min);
    d.Maximum = std::move(max);
    d.Choices = std::move(choices);
    d.Default = std::move(fallback);
    FDefinitions.push_back(std::move(d));
  };
  FMessageExtra.assign(FDb.Messages.size(), {});
  FSignalExtra.resize(FDb.Messages.size());
  for (size_t i = 0; i < FDb.Messages.size(); ++i) {
    const TDbMessage &m = FDb.Messages[i];
    FSignalExtra[i].assign(m.Signals.size(), {});
    // GenMsgCycleTime is added only when the message's own value, or else the default, differs
    // from the cycle time. For 100 ms with no attribute and no default, the definition gets
    // default "0" and the message "100"; an own value of "100" adds nothing.
    if (m.CycleTimeMs > 0) {
      const std::string *cycle = Effective(m.Attributes, "GenMsgCycleTime");
      if (!cycle || ParseDouble(*cycle).value_or(-1) != m.CycleTimeMs) {
        define("BO_", "GenMsgCycleTime", TAttributeType::Int, "0", "65535", {}, "0");
        FMessageExtra[i].push_back({"GenMsgCycleTime", std::to_string(m.CycleTimeMs)});
      }
    }
    if (m.Length > 8) {
      const std::string *format = Effective(m.Attributes, "VFrameFormat");
      if (!format || format->find("_FD") == std::string::npos) {
        // Fourteen choices, StandardCAN, ExtendedCAN and twelve "reserved", put StandardCAN_FD at
        // index 14 and ExtendedCAN_FD at 15.
        std::vector<std::string> choices = {"StandardCAN", "ExtendedCAN"};
        choices.resize(14, "reserved");
        choices.push_back("StandardCAN_FD");
        choices.push_back("ExtendedCAN_FD");
        define("BO_", "VFrameFormat", TAttributeType::Enum, "", "", choices, "StandardCAN");
        // A message longer than eight bytes is marked as an FD frame unless its value already
        // contains "_FD".
        FMessageExtra[i].push_back({"VFrameFormat", m.Extended ? "ExtendedCAN_FD" : "StandardCAN_FD"});
      }
    }
    for (size_t k = 0; k < m.Signals.size(); ++k) {
      const TSignal &s = m.Signals[k];
      // Signals whose raw start value is zero get no GenSigStartValue.
      if (s.StartRaw == 0)
        continue;
      const std::string *start = Effective(s.Detail().Attributes, "GenSigStartValue");
      if (!start || ParseDouble(*start).value_or(-1) != static_cast<double>(s.StartRaw)) {
        define("SG_", "GenSigStartValue", TAttributeType::Float, "0", "1e+100", {}, "0");
        FSignalExtra[i][k].push_back({"GenSigStartValue", std::to_string(s.StartRaw)});
      }
    }
  }
  // Attributes a format of its own gave without a definition: defined by
  // what their values are.
  auto defineFrom = [&](const char *object, const std::vector<TAttribute> &attributes) {
    for (const TAttribute &a : attributes) {
      if (Definition(a.Name))
        continue;
      // The type is taken from the first value met. "12" defines an INT and "1.5" a FLOAT, each
      // ranging over ±1e+100 with default "0"; "abc" defines a STRING with an empty default.
      const bool number = ParseDouble(a.Value).has_value();
      define(object, a.Name.c_str(),
             number ? (IsInteger(a.Value) ? TAttributeType::Int : TAttributeType::Float) : TAttributeType::String,
             number ? "-1e+100" : "", number ? "1e+100" : "", {}, number ? "0" : "");
    }
  };
  // Runs after the implied definitions, so a name those already define is never redefined from a
  // value.
  defineFrom("", FDb.Attributes);
  for (const auto &[node, detail] : FDb.NodeDetails)
    defineFrom("BU_", detail.Attributes);
  for (const TDbMessage &m : FDb.Messages) {
    defineFrom("BO_", m.Attributes);
    for (const TSignal &s : m.Signals)
      defineFrom("SG_", s.Detail().Attributes);
  }
}

// Writes every BA_DEF_ line first, then every BA_DEF_DEF_ line, both in FDefinitions order.
void TWriter::Definitions() {
  for (const TAttributeDefinition &d : FDefinitions) {
    FOut +=
        "BA_DEF_ " + (d.Object.empty() ? std::string() : d.Object + " ") + Quoted(d.Name) + " " + ObjectKeyword(d.Type);
    // Enumeration choices are written comma separated. INT, HEX and FLOAT get both bounds, with
    // "0" for an empty one; STRING gets none.
    if (d.Type == TAttributeType::Enum)
      for (size_t i = 0; i < d.Choices.size(); ++i)
        FOut += (i ? "," : " ") + Quoted(d.Choices[i]);
    else if (d.Type != TAttributeType::String)
      FOut += " " + (d.Minimum.empty() ? "0" : d.Minimum) + " " + (d.Maximum.empty() ? "0" : d.Maximum);
    FOut += ";\n";
  }
  for (const TAttributeDefinition &d : FDefinitions)
    if (d.Default) {
      const bool number =
          d.Type == TAttributeType::Int || d.Type == TAttributeType::Hex || d.Type == TAttributeType::Float;
      // A numeric type's default is bare if it parses and quoted otherwise; enumeration and string
      // defaults are always quoted.
      FOut += "BA_DEF_DEF_ " + Quoted(d.Name) + " " +
              (number && ParseDouble(*d.Default) ? *d.Default : Quoted(*d.Default)) + ";\n";
    }
}

// An enumeration's value is written as its choice's index: "StandardCAN_FD" in the implied
// VFrameFormat becomes 14. A value that is not among the choices stays quoted text. A numeric type
// writes a parsable value bare, and an attribute without a definition is always quoted.
void TWriter::AttributeValue(const std::string &head, const TAttribute &a) {
  const TAttributeDefinition *d = Definition(a.Name);
  std::string value = Quoted(a.Value);
  if (d && d->Type == TAttributeType::Enum) {
    const auto at = std::find(d->Choices.begin(), d->Choices.end(), a.Value);
    if (at != d->Choices.end())
      value = std::to_string(at - d->Choices.begin());
  } else if (d && d->Type != TAttributeType::String && ParseDouble(a.Value)) {
    value = a.Value;
  }
  FOut += "BA_ " + Quoted(a.Name) + " " + head + value + ";\n";
}

void TWriter::ValueDescriptions(const std::string &rawId, const std::string &messageName, const TSignal &s) {
  const TSignalDetail &d = s.Detail();
  if (d.Values.empty() && d.ValueRanges.empty())
    return;
  std::map<int64_t, std::string> values;
  for (const TValueRange &r : d.ValueRanges) {
    // A range wider than WidestRangeWritten values, or one ending below its start, is left out and
    // reported. 0 to 255 is written, 0 to 256 is not.
    if (r.To - r.From >= WidestRangeWritten || r.To < r.From) {
      FSaid.push_back(messageName + "." + s.Name + ": the values " + std::to_string(r.From) + " to " +
                      std::to_string(r.To) + " \"" + r.Text + "\" left out: a DBC names values one by one");
      continue;
    }
    for (int64_t v = r.From; v <= r.To; ++v)
      values.try_emplace(v, r.Text);
  }
  // Single values replace range texts. Ranges 1 to 3 "low" and value 2 "two" give 1 low, 2 two, 3
  // low, written as 3, 2, 1.
  for (const auto &[v, text] : d.Values)
    values[v] = text;
  FOut += "VAL_ " + rawId + " " + Name(s.Name, "the signal");
  for (auto v = values.rbegin(); v != values.rend(); ++v)
    FOut += " " + std::to_string(v->first) + " " + Quoted(v->second);
  FOut += " ;\n";
}

} // namespace

// Reports are appended to said, never cleared, in the order first made. A report repeated for each
// use of a name appears once.
std::string WriteDbc(const TDatabase &db, std::vector<std::string> &said) {
  std::vector<std::string> all;
  std::string text = TWriter(db, all).Run();
  // A name is said once, however often it is written.
  std::set<std::string> seen;
  for (std::string &s : all)
    if (seen.insert(s).second)
      said.push_back(std::move(s));
  return text;
}

// The reports are added even when saving fails. On a failed open, a short write or a failed
// commit, error gets the file's message and false is returned.
bool SaveDbc(const TDatabase &db, const std::string &path, std::vector<std::string> &said, std::string &error) {
  const std::string text = WriteDbc(db, said);
  QSaveFile file(QString::fromStdString(path));
  // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write is
  // never committed, so the existing file stays as it was.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit()) {
    error = file.errorString().toStdString();
    return false;
  }
  return true;
}
