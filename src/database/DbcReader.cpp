// SPDX-License-Identifier: GPL-3.0-or-later
// The DBC reader (see DbcReader.h): the file's statements in turn, its
// messages and signals, and what is worked out when all is read.
#include "DbcReader.h"
#include "DbcParts.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

namespace dbcread {

void TReader::Run() {
  Statements();
  // This is said after the whole text is read, since only then is it known that the quote ran to
  // the file's end.
  if (FLex.UnterminatedLine() > 0)
    FDb.AddError(FLex.UnterminatedLine(), "a quote that is never closed: the rest of the file was taken as its text");
}

void TReader::Statements() {
  while (Peek().Kind != TTok::End) {
    const TToken t = Peek();
    if (t.Kind != TTok::Atom) {
      // The text is cut to 40 characters so that a stray long string does not fill the message;
      // the rest of its line is skipped.
      FDb.AddError(t.Line, "unexpected \"" + std::string(t.Text.substr(0, 40)) + "\"");
      Next();
      SkipLine(t.Line);
      continue;
    }
    // Only SG_ lines carry on a message. Any other statement between a BO_ and its SG_ lines ends
    // the message, and a later SG_ is then reported as outside a message.
    if (t.Text != "SG_")
      FCurrent = -1;
    if (t.Text == "VERSION") {
      Next();
      // VERSION's string counts only on its own line; anything else on that line is passed over.
      if (Peek().Kind == TTok::String && OnLine(t.Line))
        FDb.Version = Unescape(Next().Text);
      SkipLine(t.Line);
    } else if (t.Text == "BS_") {
      Next();
      SkipLine(t.Line);
    } else if (t.Text == "NS_") {
      Namespace();
    } else if (t.Text == "BU_") {
      Nodes();
    } else if (t.Text == "BO_") {
      Message();
    } else if (t.Text == "SG_") {
      Signal();
    } else if (t.Text == "CM_") {
      Comment();
    } else if (t.Text == "BA_DEF_") {
      Definition();
    } else if (t.Text == "BA_DEF_DEF_") {
      DefinitionDefault();
    } else if (t.Text == "BA_") {
      Attribute();
    } else if (t.Text == "VAL_TABLE_") {
      ValueTable();
    } else if (t.Text == "VAL_") {
      Values();
    } else if (t.Text == "SIG_VALTYPE_") {
      SignalType();
    } else if (t.Text == "SG_MUL_VAL_") {
      MultiplexValues();
    } else if (t.Text == "BO_TX_BU_") {
      Transmitters();
    } else if (IsKeyword(t)) {
      // Kinds not read here (signal groups, environment variables,
      // relations, ...): to their end.
      FDb.Skip(t.Text);
      Next();
      SkipStatement();
    } else {
      FDb.AddError(t.Line, "unexpected \"" + std::string(t.Text.substr(0, 40)) + "\"");
      Next();
      SkipLine(t.Line);
    }
  }
  Finish();
}

// "NS_ :" and the keywords it lists, one a line.
void TReader::Namespace() {
  const int line = Next().Line;
  SkipLine(line);
  // The keywords under NS_ are atoms alone on their lines. The list ends at the first atom with
  // another token after it on its line, such as "BS_:" or "BU_: Node", which is then read as a
  // statement.
  while (Peek().Kind == TTok::Atom && Peek(1).Line > Peek().Line)
    Next();
}

void TReader::Nodes() {
  const int line = Next().Line;
  Take(":");
  // Node names are the line's atoms; punctuation between them is passed over.
  while (OnLine(line)) {
    const TToken t = Next();
    if (t.Kind == TTok::Atom)
      FDb.Nodes.emplace_back(t.Text);
  }
}

// BO_ id name : length [sender]
void TReader::Message() {
  const int line = Next().Line;
  const std::optional<int64_t> raw = Int();
  // The identifier is read as an unsigned 32-bit word, with bit 31 the extended flag.
  if (!raw || *raw < 0 || *raw > 0xFFFFFFFFLL) {
    FDb.AddError(line, "BO_: an identifier expected");
    return SkipLine(line);
  }
  if (Peek().Kind != TTok::Atom || !OnLine(line)) {
    FDb.AddError(line, "BO_: a name expected");
    return SkipLine(line);
  }
  const std::string_view name = Next().Text;
  Take(":");
  const std::optional<int64_t> length = Int();
  if (!length || *length < 0 || *length > 64) {
    FDb.AddError(line, "BO_: a length of 0 to 64 bytes expected");
    return SkipLine(line);
  }
  TDbMessage m;
  m.Name = std::string(name);
  m.Length = static_cast<int>(*length);
  if (Peek().Kind == TTok::Atom && OnLine(line))
    m.Sender = std::string(Next().Text);
  SkipLine(line);
  const TFrameId id = FrameIdOf(*raw);
  // An identifier beyond 29 bits, or the name VECTOR__INDEPENDENT_SIG_MSG, sends the following SG_
  // lines to the independent signals instead of to a message.
  if (!id.Frame || name == "VECTOR__INDEPENDENT_SIG_MSG") {
    FCurrent = -2;
    return;
  }
  m.Id = id.Id;
  m.Extended = id.Extended;
  if (id.Extended && !(*raw & 0x80000000LL)) {
    // A standard frame cannot carry it, so on a bus it is the extended one;
    // files in the wild write such identifiers without the flag.
    char hex[9];
    // E.g. 2048 without bit 31 is noted as the extended identifier 00000800.
    std::snprintf(hex, sizeof hex, "%08X", id.Id);
    FDb.AddNote(line, "BO_ " + std::to_string(*raw) + " " + m.Name +
                           ": an identifier above 7FF without the extended flag (bit 31), read as the extended "
                           "identifier " + hex);
  }
  // The key puts the extended flag above the 32 identifier bits. So 0x100 and 0x80000100, a
  // standard and an extended frame, are two different messages.
  const auto [it, fresh] = FByKey.try_emplace(Key(id.Id, id.Extended), FDb.Messages.size());
  if (!fresh) {
    FDb.AddError(line, "BO_: a second message with the identifier of " + FDb.Messages[it->second].Name);
    FCurrent = -3; // its signals go nowhere, without a word each
    return;
  }
  // FSignals and FIndicators grow with Messages, so all three share one index.
  FCurrent = static_cast<long>(FDb.Messages.size());
  FDb.Messages.push_back(std::move(m));
  FSignals.emplace_back();
  FIndicators.emplace_back();
}

// SG_ name [M|mN|mNM|m] : start|length@order sign (factor,offset) [min|max] "unit" receivers
void TReader::Signal() {
  const int line = Next().Line;
  auto fail = [&](const std::string &what) {
    FDb.AddError(line, "SG_: " + what);
    SkipLine(line);
  };
  if (FCurrent == -3)
    return SkipLine(line);
  if (FCurrent == -1)
    return fail("a signal outside a message");
  if (Peek().Kind != TTok::Atom || !OnLine(line))
    return fail("a name expected");
  const std::string_view name = Next().Text;
  TSignal s;
  s.Name = std::string(name);
  int64_t indicator = -1;
  if (Peek().Kind == TTok::Atom && OnLine(line)) {
    const std::string_view mux = Next().Text;
    // digits is what follows the first letter: "12M" for "m12M".
    std::string_view digits = mux.substr(mux.empty() ? 0 : 1);
    if (mux == "M") {
      s.IsMultiplexer = true;
    } else if (!mux.empty() && mux[0] == 'm') {
      if (digits.size() > 0 && digits.back() == 'M') {
        s.IsMultiplexer = true;
        digits.remove_suffix(1);
      }
      // A bare "m", or "mM", is stored as -2; digits give the page value. E.g. "m5M" is itself a
      // multiplexer and is switched on value 5.
      const auto value = digits.empty() ? std::optional<int64_t>(-2) : ToInt(digits);
      // The digit test turns away a sign or a decimal point even where ToInt would take it, e.g.
      // "m+5" or "m5.0".
      if (!value || (*value < 0 && !digits.empty()) || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return fail("\"" + std::string(mux) + "\" is no multiplexer indicator");
      indicator = *value;
    } else {
      return fail("\"" + std::string(mux) + "\" is no multiplexer indicator");
    }
  }
  if (!Take(":"))
    return fail("\":\" expected");
  const auto start = Number(line);
  if (!start || !Take("|"))
    return fail("start bit and \"|\" expected");
  const auto length = Number(line);
  if (!length || !Take("@"))
    return fail("length and \"@\" expected");
  // The order digit and the sign: "1+" as one atom, or "1" and "+".
  std::string order(Peek().Kind == TTok::Atom ? Next().Text : std::string_view());
  if (order.size() == 1 && (Is("+") || Is("-")))
    order += Next().Text;
  if (order.size() != 2 || (order[0] != '0' && order[0] != '1') || (order[1] != '+' && order[1] != '-'))
    return fail("byte order (0 or 1) and sign (+ or -) expected");
  // These checks come after the whole position is parsed, because start and length are read as
  // numbers of any form first.
  if (*start < 0 || *start > 511 || *start != std::floor(*start) || *length < 1 || *length > 64 ||
      *length != std::floor(*length))
    return fail("a start bit of 0 to 511 and a length of 1 to 64 expected");
  s.StartBit = static_cast<int>(*start);
  s.Length = static_cast<int>(*length);
  // '1' is Intel and '0' is Motorola; '-' is signed and '+' unsigned.
  s.Order = order[0] == '1' ? TByteOrder::Intel : TByteOrder::Motorola;
  s.Type = order[1] == '-' ? TValueType::Signed : TValueType::Unsigned;
  if (!Take("("))
    return fail("\"(\" expected");
  const auto factor = Number(line);
  if (!factor || !Take(","))
    return fail("factor and \",\" expected");
  const auto offset = Number(line);
  if (!offset || !Take(")"))
    return fail("offset and \")\" expected");
  if (!Take("["))
    return fail("\"[\" expected");
  const auto minimum = Number(line);
  if (!minimum || !Take("|"))
    return fail("minimum and \"|\" expected");
  const auto maximum = Number(line);
  if (!maximum || !Take("]"))
    return fail("maximum and \"]\" expected");
  s.Factor = *factor;
  s.Offset = *offset;
  s.Minimum = *minimum;
  s.Maximum = *maximum;
  if (Peek().Kind == TTok::String && OnLine(line))
    s.Unit = Unescape(Next().Text);
  // The rest of the line is receivers: its atoms joined with commas, so "A,B" and "A B" both give
  // "A,B".
  while (OnLine(line)) {
    const TToken t = Next();
    if (t.Kind == TTok::Atom)
      s.Receivers += (s.Receivers.empty() ? "" : ",") + std::string(t.Text);
  }
  // Independent signals get no duplicate check, no fit check and no indicator.
  if (FCurrent == -2) {
    FIndependent.Signals.push_back(std::move(s));
    return;
  }
  const auto m = static_cast<size_t>(FCurrent);
  // The name is keyed to the index the signal is about to get. A second signal with the same name
  // is dropped with an error, and the first one stays.
  if (!FSignals[m].try_emplace(name, static_cast<int>(FDb.Messages[m].Signals.size())).second) {
    FDb.AddError(line, "SG_: a second signal " + s.Name + " in " + FDb.Messages[m].Name);
    return;
  }
  // A signal that does not fit the length is still kept, with only a note.
  if (!SignalFits(s, FDb.Messages[m].Length))
    FDb.AddNote(line, "SG_ " + s.Name + ": its bits reach past the " + std::to_string(FDb.Messages[m].Length) +
                          " bytes of " + FDb.Messages[m].Name + ", so no frame of it holds the signal");
  FDb.Messages[m].Signals.push_back(std::move(s));
  FIndicators[m].push_back(indicator);
}

TDbMessage *TReader::MessageOf(int64_t raw, size_t *index) {
  const TFrameId id = FrameIdOf(raw);
  // An identifier that is no frame never matches a message.
  const auto it = id.Frame ? FByKey.find(Key(id.Id, id.Extended)) : FByKey.end();
  if (it == FByKey.end())
    return nullptr;
  if (index)
    *index = it->second;
  return &FDb.Messages[it->second];
}

TSignal *TReader::SignalOf(int64_t raw, std::string_view name) {
  size_t m;
  if (!MessageOf(raw, &m))
    return nullptr;
  const auto it = FSignals[m].find(name);
  return it == FSignals[m].end() ? nullptr : &FDb.Messages[m].Signals[static_cast<size_t>(it->second)];
}

// CM_ [BU_ name | BO_ id | SG_ id name | EV_ name] "text" ;
void TReader::Finish() {
  // Multiplexing: SG_MUL_VAL_ first, then the plain "mN" under the
  // message's "M".
  std::vector<std::vector<bool>> ranged(FDb.Messages.size());
  // ranged marks the signals that an SG_MUL_VAL_ gave a multiplexer, so a plain "mN" indicator
  // does not override them.
  for (size_t m = 0; m < FDb.Messages.size(); ++m)
    ranged[m].assign(FDb.Messages[m].Signals.size(), false);
  for (const TMulValue &v : FMulValues) {
    TDbMessage &m = FDb.Messages[v.Message];
    const auto sw = FSignals[v.Message].find(v.Switch);
    // The switch must be another signal of the same message; naming the signal itself is reported
    // like an unknown name.
    if (sw == FSignals[v.Message].end() || sw->second == v.Signal) {
      FDb.AddError(v.Line, "SG_MUL_VAL_: " + v.Switch + " is no signal of " + m.Name);
      continue;
    }
    TSignal &s = m.Signals[static_cast<size_t>(v.Signal)];
    if (s.Switch >= 0 && s.Switch != sw->second)
      continue; // one multiplexer per signal: the first named
    s.Switch = sw->second;
    // Further entries with the same switch add their ranges: e.g. 1-2 and then 5-5 give the pages
    // {1,2} and {5,5}.
    s.Edit().SwitchValues.insert(s.Edit().SwitchValues.end(), v.Ranges.begin(), v.Ranges.end());
    ranged[v.Message][static_cast<size_t>(v.Signal)] = true;
  }
  for (size_t mi = 0; mi < FDb.Messages.size(); ++mi) {
    TDbMessage &m = FDb.Messages[mi];
    int plain = -1;
    // The message's plain multiplexer is the first signal marked "M" alone. A "mNM" signal has an
    // indicator, so it is not chosen.
    for (size_t i = 0; i < m.Signals.size() && plain < 0; ++i)
      if (m.Signals[i].IsMultiplexer && FIndicators[mi][i] == -1)
        plain = static_cast<int>(i);
    for (size_t i = 0; i < m.Signals.size(); ++i) {
      const int64_t indicator = FIndicators[mi][i];
      // Signals with a bare "m" (-2) or with no indicator are left unswitched. When the message
      // has no plain "M", every signal is left unswitched.
      if (ranged[mi][i] || indicator < 0 || plain < 0)
        continue;
      m.Signals[i].Switch = plain;
      // E.g. "Speed m2" under "Mode M" gets Mode's index as its Switch and the single page 2 to 2.
      m.Signals[i].Edit().SwitchValues = {{indicator, indicator}};
    }
  }
  // Multiplexers that select each other in a loop: their signals are never
  // in a frame, which is said once per loop.
  for (size_t mi = 0; mi < FDb.Messages.size(); ++mi) {
    const TDbMessage &m = FDb.Messages[mi];
    std::vector<int> walk(m.Signals.size(), -1); // the walk that first came by
    for (size_t start = 0; start < m.Signals.size(); ++start) {
      size_t at = start;
      // Each walk follows Switch from its start signal, marking every signal it passes with that
      // start. It stops at a signal whose Switch is below 0, or at one already marked. Ending on
      // its own mark means it went round a loop, so each loop is reported once. E.g. if A is
      // switched by B and B by A, the walk from A marks A and B and returns to A. The walk from B
      // stops at once on A's mark.
      while (walk[at] < 0 && m.Signals[at].Switch >= 0) {
        walk[at] = static_cast<int>(start);
        at = static_cast<size_t>(m.Signals[at].Switch);
      }
      if (walk[at] != static_cast<int>(start))
        continue; // ended at a plain signal, or at a walk before
      // at lies on the loop, and the names follow the loop round back to at.
      std::string names = m.Signals[at].Name;
      int line = 0;
      for (size_t k = static_cast<size_t>(m.Signals[at].Switch); k != at; k = static_cast<size_t>(m.Signals[k].Switch))
        names += ", " + m.Signals[k].Name;
      // The line is that of the last SG_MUL_VAL_ for the signal at, or 0 when the loop came from
      // plain indicators.
      for (const TMulValue &v : FMulValues)
        if (v.Message == mi && static_cast<size_t>(v.Signal) == at)
          line = v.Line;
      FDb.AddError(line, "SG_MUL_VAL_: the multiplexers " + names + " of " + m.Name +
                             " select each other in a loop: their signals are in no frame");
    }
  }
  // Attributes put to use, with their defaults.
  auto value = [this](const std::vector<TAttribute> &attributes, const std::string &name) -> const std::string * {
    // The object's own attribute comes first, then the default of its definition, else null.
    for (const TAttribute &a : attributes)
      if (a.Name == name)
        return &a.Value;
    const TAttributeDefinition *d = FindDefinition(name);
    return d && d->Default ? &*d->Default : nullptr;
  };
  for (TDbMessage &m : FDb.Messages) {
    if (const std::string *cycle = value(m.Attributes, "GenMsgCycleTime")) {
      const auto ms = ParseDouble(*cycle);
      // Cycle times are truncated to whole milliseconds, e.g. "100.7" gives 100. A value that is
      // zero, negative, unreadable, or 1e9 or more gives 0.
      m.CycleTimeMs = ms && *ms > 0 && *ms < 1e9 ? static_cast<int>(*ms) : 0;
    }
    for (const TAttribute &a : m.Attributes)
      if (a.Name == "SystemMessageLongSymbol" && !a.Value.empty())
        m.Name = a.Value;
    for (TSignal &s : m.Signals) {
      if (const std::string *start = value(s.Detail().Attributes, "GenSigStartValue")) {
        const auto raw = ParseDouble(*start);
        // The start value is cut to the signal's bits: e.g. -1 for an 8-bit signal gives 0xFF,
        // while a 64-bit signal keeps all its bits.
        const uint64_t mask = s.Length >= 64 ? ~uint64_t{0} : (uint64_t{1} << s.Length) - 1;
        if (raw && std::fabs(*raw) < 9.0e18)
          s.StartRaw = static_cast<uint64_t>(static_cast<int64_t>(*raw)) & mask;
      }
      for (const TAttribute &a : s.Detail().Attributes)
        if (a.Name == "SystemSignalLongSymbol" && !a.Value.empty())
          s.Name = a.Value;
    }
  }
  FDb.IndependentSignals = std::move(FIndependent.Signals);
  // A J1939 database names its groups by one source address; frames of
  // any source match them.
  const TAttributeDefinition *protocol = FindDefinition("ProtocolType");
  // The database's own ProtocolType comes first. Failing that, the default of a ProtocolType
  // definition for no object kind is used.
  if (!FProtocol && protocol && protocol->Object.empty() && protocol->Default)
    FProtocol = *protocol->Default;
  FDb.J1939 = FProtocol && *FProtocol == "J1939";
  // This is called last, once names, switches and the J1939 flag are final.
  FDb.Index();
}

} // namespace dbcread

TDatabase ReadDbc(std::string_view text) {
  TDatabase db;
  // The reader holds views into text, so text must outlive Run; the reader fills db in place.
  dbcread::TReader(text, db).Run();
  return db;
}
