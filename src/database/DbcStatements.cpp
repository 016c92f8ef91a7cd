// SPDX-License-Identifier: GPL-3.0-or-later
// The DBC reader's statements about messages and signals: comments,
// attribute definitions and values, value descriptions, value types, and
// the multiplexers of extended multiplexing.
#include "DbcParts.h"

namespace dbcread {

// Reads one CM_ statement whose first token is the keyword. Without an object keyword the text
// goes to the database's own comment. A BO_ or SG_ naming no known message or signal, or a BU_
// without a name, leaves no target, so the text is read and dropped rather than put on the
// database.
void TReader::Comment() {
  const int line = Next().Line;
  std::string *target = &FDb.Comment;
  if (Take("BO_")) {
    const auto id = Int();
    TDbMessage *m = id ? MessageOf(*id) : nullptr;
    target = m ? &m->Comment : nullptr;
  } else if (Take("SG_")) {
    const auto id = Int();
    const std::string_view name = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
    TSignal *s = id ? SignalOf(*id, name) : nullptr;
    target = s ? &s->Edit().Comment : nullptr;
  } else if (Take("BU_")) {
    target = Peek().Kind == TTok::Atom ? &FDb.NodeDetails[std::string(Next().Text)].Comment : nullptr;
  } else if (Take("EV_")) {
    // EV_ comments are not kept; Skip records that the kind was passed over, and the variable's
    // name is consumed so the text comes next.
    target = nullptr;
    FDb.Skip("CM_ EV_");
    if (Peek().Kind == TTok::Atom)
      Next();
  }
  // The text must follow the object; only then is the rest of the statement skipped.
  if (Peek().Kind != TTok::String)
    return Fail(line, "CM_: a comment text expected");
  const std::string_view text = Next().Text;
  if (target)
    *target = Unescape(text);
  SkipStatement();
}

// Definitions are kept in file order in FDb.AttributeDefinitions, with FDefinitions mapping each
// name to its index. A second BA_DEF_ or a BA_DEF_DEF_ for the same name returns the same entry,
// and one for an unseen name creates an empty entry.
TAttributeDefinition &TReader::DefinitionOf(const std::string &name) {
  const auto [it, fresh] = FDefinitions.try_emplace(name, FDb.AttributeDefinitions.size());
  if (fresh) {
    FDb.AttributeDefinitions.emplace_back();
    FDb.AttributeDefinitions.back().Name = name;
  }
  return FDb.AttributeDefinitions[it->second];
}

// BA_DEF_ [BU_|BO_|SG_|EV_] "name" type ... ;
void TReader::Definition() {
  const int line = Next().Line;
  std::string object;
  // The object keyword is optional: a definition without one is the database's own and leaves
  // Object empty.
  if (Peek().Kind == TTok::Atom && IsKeyword(Peek()))
    object = std::string(Next().Text);
  if (Peek().Kind != TTok::String)
    return Fail(line, "BA_DEF_: an attribute's name expected");
  TAttributeDefinition &d = DefinitionOf(Unescape(Next().Text));
  d.Object = std::move(object);
  const std::string_view type = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
  if (type == "ENUM") {
    d.Type = TAttributeType::Enum;
    // Every string up to the statement's end is a choice; commas and other tokens between them are
    // passed over.
    while (!AtStatementEnd()) {
      const TToken t = Next();
      if (t.Kind == TTok::String)
        d.Choices.push_back(Unescape(t.Text));
    }
  } else if (type == "INT" || type == "HEX" || type == "FLOAT") {
    d.Type = type == "INT" ? TAttributeType::Int : type == "HEX" ? TAttributeType::Hex : TAttributeType::Float;
    // Each bound is taken only while an atom remains, so a definition giving one bound or none
    // still reads.
    if (!AtStatementEnd() && Peek().Kind == TTok::Atom)
      d.Minimum = std::string(Next().Text);
    if (!AtStatementEnd() && Peek().Kind == TTok::Atom)
      d.Maximum = std::string(Next().Text);
  } else if (type != "STRING") {
    // Any other type word, or none at all, leaves the type as it stands and only adds a note.
    FDb.AddNote(line, "BA_DEF_ \"" + d.Name + "\": the type \"" + std::string(type) + "\" read as STRING");
  }
  SkipStatement();
}

// BA_DEF_DEF_ "name" value ;
void TReader::DefinitionDefault() {
  const int line = Next().Line;
  if (Peek().Kind != TTok::String)
    return Fail(line, "BA_DEF_DEF_: an attribute's name expected");
  TAttributeDefinition &d = DefinitionOf(Unescape(Next().Text));
  if (!AtStatementEnd()) {
    const TToken v = Next();
    std::string value = v.Kind == TTok::String ? Unescape(v.Text) : std::string(v.Text);
    // Some files give an enumeration's default by its index.
    const auto i = v.Kind == TTok::Atom ? ToInt(v.Text) : std::nullopt;
    // The index is mapped only if the BA_DEF_ with its ENUM choices came earlier. For choices
    // {"A","B"}, the default 1 becomes "B", while 2, -1 or any value read before the choices is
    // kept as its own text.
    if (i && *i >= 0 && static_cast<size_t>(*i) < d.Choices.size())
      value = d.Choices[static_cast<size_t>(*i)];
    d.Default = std::move(value);
  }
  SkipStatement();
}

// BA_ "name" [BU_ name | BO_ id | SG_ id name | EV_ name] value ;
void TReader::Attribute() {
  const int line = Next().Line;
  if (Peek().Kind != TTok::String)
    return Fail(line, "BA_: an attribute's name expected");
  const std::string name = Unescape(Next().Text);
  std::vector<TAttribute> *target = nullptr;
  // Taken before the object is consumed. A statement that names an object which is not found is
  // then dropped instead of falling through to the database's own attributes.
  const bool onObject = Peek().Kind == TTok::Atom &&
                        (Peek().Text == "BO_" || Peek().Text == "SG_" || Peek().Text == "BU_" || Peek().Text == "EV_");
  if (Take("BO_")) {
    const auto id = Int();
    TDbMessage *m = id ? MessageOf(*id) : nullptr;
    target = m ? &m->Attributes : nullptr;
  } else if (Take("SG_")) {
    const auto id = Int();
    const std::string_view signal = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
    TSignal *s = id ? SignalOf(*id, signal) : nullptr;
    target = s ? &s->Edit().Attributes : nullptr;
  } else if (Take("BU_")) {
    target = Peek().Kind == TTok::Atom ? &FDb.NodeDetails[std::string(Next().Text)].Attributes : nullptr;
  } else if (Take("EV_")) {
    // Environment variable attributes are recorded as skipped. The target stays null, so the value
    // is read and then dropped.
    FDb.Skip("BA_ EV_");
    if (Peek().Kind == TTok::Atom)
      Next();
  }
  if (AtStatementEnd())
    return Fail(line, "BA_ \"" + name + "\": a value expected");
  const TToken v = Next();
  std::string value = v.Kind == TTok::String ? Unescape(v.Text) : std::string(v.Text);
  // An enumeration's choice by its index, kept as its text.
  const TAttributeDefinition *d = FindDefinition(name);
  // Only definitions with choices, read earlier, map an atom to its choice. For a definition of
  // STRING type or an unknown name the atom is kept as written.
  if (d && !d->Choices.empty() && v.Kind == TTok::Atom) {
    const auto i = ToInt(v.Text);
    if (i && *i >= 0 && static_cast<size_t>(*i) < d->Choices.size())
      value = d->Choices[static_cast<size_t>(*i)];
  }
  // ProtocolType on the database is also kept in FProtocol, beside the attribute itself.
  if (!onObject) {
    if (name == "ProtocolType")
      FProtocol = value;
    FDb.Attributes.push_back({name, std::move(value)});
  } else if (target) {
    target->push_back({name, std::move(value)});
  }
  SkipStatement();
}

void TReader::ValueTable() {
  const int line = Next().Line;
  if (Peek().Kind != TTok::Atom)
    return Fail(line, "VAL_TABLE_: a name expected");
  const std::string_view name = Next().Text;
  // A VAL_TABLE_ name seen again adds to its first table instead of making a second one. Within a
  // table a repeated value keeps the last text.
  const auto [at, fresh] = FTables.try_emplace(name, FDb.ValueTables.size());
  if (fresh)
    FDb.ValueTables.emplace_back(std::string(name), std::map<int64_t, std::string>());
  std::map<int64_t, std::string> &table = FDb.ValueTables[at->second].second;
  while (!AtStatementEnd()) {
    const auto value = Int();
    if (!value || Peek().Kind != TTok::String)
      return Fail(line, "VAL_TABLE_: a value and its text expected");
    table[*value] = Unescape(Next().Text);
  }
  Take(";");
}

// VAL_ id signal (value "text")* ;  or  VAL_ id signal table ;
void TReader::Values() {
  const int line = Next().Line;
  const auto id = Int();
  const std::string_view name = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
  if (!id || name.empty()) {
    // Value descriptions of an environment variable: "VAL_ name ...".
    if (!id && !name.empty()) {
      FDb.Skip("VAL_ of an environment variable");
      return SkipStatement();
    }
    return Fail(line, "VAL_: a message and a signal expected");
  }
  TSignal *s = SignalOf(*id, name);
  std::map<int64_t, std::string> values;
  // An atom that is not an integer after the signal is a value table's name. Its entries are
  // copied first, so pairs in the statement itself replace the table's text for the same value. An
  // unknown table name is consumed and adds nothing.
  if (Peek().Kind == TTok::Atom && !ToInt(Peek().Text)) {
    const auto table = FTables.find(Next().Text);
    if (table != FTables.end())
      values = FDb.ValueTables[table->second].second;
  }
  // Pairs run until the statement's end; any token that is not an integer followed by a string
  // ends the statement as a failure.
  while (!AtStatementEnd()) {
    const auto value = Int();
    if (!value || Peek().Kind != TTok::String)
      return Fail(line, "VAL_: a value and its text expected");
    values[*value] = Unescape(Next().Text);
  }
  Take(";");
  // The whole statement is read even for an unknown signal. A known signal's earlier descriptions
  // are replaced, not merged.
  if (s)
    s->Edit().Values = std::move(values);
}

// BO_TX_BU_ id : node, node ... ;
void TReader::Transmitters() {
  const int line = Next().Line;
  const auto id = Int();
  // Transmitters without a known message are still read to the statement's end and dropped.
  if (!id || !Take(":"))
    return Fail(line, "BO_TX_BU_: a message and \":\" expected");
  TDbMessage *m = MessageOf(*id);
  while (!AtStatementEnd()) {
    const TToken t = Next();
    // Only atoms are names; the commas between them are punctuation tokens and are passed over.
    if (t.Kind == TTok::Atom && m)
      m->Transmitters.emplace_back(t.Text);
  }
  Take(";");
}

// SIG_VALTYPE_ id signal [:] 1 (float) | 2 (double) ;
void TReader::SignalType() {
  const int line = Next().Line;
  const auto id = Int();
  const std::string_view name = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
  Take(":");
  // A missing number becomes -1, so it fails the range check with a bad one.
  const int64_t type = Int().value_or(-1);
  if (!id || name.empty() || type < 0 || type > 2)
    return Fail(line, "SIG_VALTYPE_: a message, a signal and 0, 1 or 2 expected");
  if (TSignal *s = SignalOf(*id, name)) {
    // Float needs exactly 32 bits and double 64. Type 0 passes the checks but leaves the signal's
    // type as it is.
    if (type == 1 && s->Length != 32)
      return Fail(line, "SIG_VALTYPE_: a float signal of " + std::to_string(s->Length) + " bits");
    if (type == 2 && s->Length != 64)
      return Fail(line, "SIG_VALTYPE_: a double signal of " + std::to_string(s->Length) + " bits");
    if (type != 0)
      s->Type = type == 1 ? TValueType::Float : TValueType::Double;
  }
  SkipStatement();
}

// SG_MUL_VAL_ id signal switch from-to[, from-to ...] ;
void TReader::MultiplexValues() {
  const int line = Next().Line;
  const auto id = Int();
  const std::string_view signal = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
  const std::string_view sw = Peek().Kind == TTok::Atom ? Next().Text : std::string_view();
  size_t m = 0;
  if (!id || signal.empty() || sw.empty())
    return Fail(line, "SG_MUL_VAL_: a message, a signal and its multiplexer expected");
  // An unknown message or signal is skipped without a failure; MessageOf sets m to the message's
  // index, which selects its name map in FSignals.
  if (!MessageOf(*id, &m))
    return SkipStatement();
  const auto s = FSignals[m].find(signal);
  if (s == FSignals[m].end())
    return SkipStatement();
  TMulValue v{m, s->second, std::string(sw), {}, line};
  // "3-5" reads as one atom, "3 -5" or "3 - 5" as more: the text between
  // the commas is the range.
  std::string range;
  auto addRange = [&]() {
    // The search starts at index 1, so a leading minus is the sign of the first bound. "-2-3"
    // reads as -2 to 3, and "7" without a dash as 7 to 7.
    const size_t dash = range.find('-', 1);
    const auto from = ToInt(range.substr(0, dash));
    const auto to = dash == std::string::npos ? from : ToInt(range.substr(dash + 1));
    range.clear();
    // A bound that is not an integer, or a range such as "5-3" whose end is below its start, fails
    // the whole statement.
    if (!from || !to || *from > *to)
      return false;
    v.Ranges.emplace_back(*from, *to);
    return true;
  };
  while (!AtStatementEnd()) {
    const TToken t = Next();
    // Tokens up to each comma are joined without spaces: "3", "-", "5" become "3-5".
    if (t.Kind == TTok::Punct && t.Text == ",") {
      if (!addRange())
        return Fail(line, "SG_MUL_VAL_: a range of values expected");
    } else {
      range += t.Text;
    }
  }
  // The last range has no comma after it and is added here. A statement with no values at all
  // keeps an empty range list.
  if (!range.empty() && !addRange())
    return Fail(line, "SG_MUL_VAL_: a range of values expected");
  Take(";");
  // Kept with its message and signal indexes, its multiplexer's name and its line, to be applied
  // after the statement is read.
  FMulValues.push_back(std::move(v));
}

} // namespace dbcread
