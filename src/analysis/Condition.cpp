// SPDX-License-Identifier: GPL-3.0-or-later
#include "Condition.h"

#include "database/BusDatabases.h"
#include "database/Database.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

enum class TKind : uint8_t {
  Literal, // a number as written: its value known once its side is
  Text,    // a value's name, in quotes
  Field,
  Data,
  Signal,
  Changes,
  Abs,
  Negate,
  Not,
  BitNot,
  Arithmetic,
  Compare,
  CompareText,
  And,
  Or
};
enum class TField : uint8_t { Id, Channel, Dlc, Len, Time, Ext, Remote, Fd, Brs, Esi, Error, Tx, Rx };
struct TFieldName {
  const char *Name;
  TField Field;
  bool Truth;
};
constexpr TFieldName Fields[] = {{"id", TField::Id, false},       {"channel", TField::Channel, false},
                                 {"dlc", TField::Dlc, false},     {"len", TField::Len, false},
                                 {"time", TField::Time, false},   {"ext", TField::Ext, true},
                                 {"remote", TField::Remote, true}, {"fd", TField::Fd, true},
                                 {"brs", TField::Brs, true},      {"esi", TField::Esi, true},
                                 {"error", TField::Error, true},  {"tx", TField::Tx, true},
                                 {"rx", TField::Rx, true}};

struct TMistake {
  int Position;
  std::string Why;
};

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number as written: decimal (with a fraction or exponent), 0x
// hexadecimal or 0b binary; or, compared with an identifier, hexadecimal
// with or without its 0x.
bool ParseNumber(std::string_view text, bool hex, double &value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (hex) {
    base = 16;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    text.remove_prefix(2);
    base = 2;
  }
  const char *end = text.data() + text.size();
  if (base == 10) {
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
  }
  uint64_t n = 0;
  const auto [at, ec] = std::from_chars(text.data(), end, n, base);
  value = static_cast<double>(n);
  return ec == std::errc() && at == end && !text.empty();
}

} // namespace

struct TCondition::TNode {
  TKind Kind;
  uint8_t Op = 0; // an operator's first character, or its code below
  TField Field = TField::Id;
  bool Truth = false; // true or false, rather than a number
  int A = -1, B = -1;
  int Ref = -1; // a signal's
  double Number = 0;
  bool Valid = true; // a literal read as a number
  std::string Text;
  int Position = 0;
};

struct TCondition::TSignalRef {
  std::string Name;
  // The messages that hold it, and its index in each.
  std::vector<std::pair<const TDbMessage *, int>> In;
};

namespace {
// Two-character operators, by a code of their own.
constexpr uint8_t OpEq = 1, OpNe = 2, OpLe = 3, OpGe = 4, OpShl = 5, OpShr = 6;
// A literal written as a name ("C8"): a number only beside an identifier.
constexpr uint8_t NameLiteral = 1;
} // namespace

class TConditionParser {
public:
  TConditionParser(std::string_view text, const TBusDatabases *dbs, TCondition &c, bool value = false)
      : FText(text), FDbs(dbs), FC(c), FValue(value) {}

  void Run() {
    Skip();
    if (FAt == FText.size())
      throw TMistake{1, FValue ? "no value" : "no condition"};
    const int root = Or();
    Skip();
    if (FAt < FText.size())
      throw TMistake{Here(), Quote(FAt) + " where the condition should end or go on with an operator"};
    if (!FValue)
      NeedTruth(root);
    for (const TCondition::TNode &n : FC.FNodes)
      if (n.Kind == TKind::Literal && !n.Valid)
        throw n.Op == NameLiteral ? NoSignal(n.Text, n.Position) : TMistake{n.Position, "\"" + n.Text + "\" is no number"};
    FC.FRoot = root;
  }

private:
  using TNode = TCondition::TNode;

  int Here() const { return static_cast<int>(FAt) + 1; }
  std::string Quote(size_t at) const {
    size_t end = at + 1;
    while (end < FText.size() && IsNameChar(FText[at]) && IsNameChar(FText[end]))
      ++end;
    return "\"" + std::string(FText.substr(at, end - at)) + "\"";
  }
  void Skip() {
    while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n' || FText[FAt] == '\r'))
      ++FAt;
  }
  bool Take(std::string_view op) {
    Skip();
    if (FText.substr(FAt, op.size()) != op)
      return false;
    // "&" is not the start of "&&", nor "<" of "<=" or "<<".
    if (op.size() == 1 && FAt + 1 < FText.size()) {
      const char next = FText[FAt + 1];
      if ((op == "&" && next == '&') || (op == "|" && next == '|') || (op == "<" && (next == '=' || next == '<')) ||
          (op == ">" && (next == '=' || next == '>')) || (op == "!" && next == '=') || (op == "=" && next == '='))
        return false;
    }
    FAt += op.size();
    return true;
  }
  int Add(TNode node) {
    FC.FNodes.push_back(std::move(node));
    return static_cast<int>(FC.FNodes.size()) - 1;
  }
  TNode &Node(int i) { return FC.FNodes[static_cast<size_t>(i)]; }

  void NeedTruth(int node) {
    const TNode &n = Node(node);
    if (n.Kind == TKind::Text)
      throw TMistake{n.Position, "a value's name is compared with a signal, as in Gear == \"Drive\""};
    if (!n.Truth)
      throw TMistake{n.Position, "a condition is needed here, not a number (compare it, as in EngineSpeed > 3000)"};
  }
  void NeedNumber(int node) {
    const TNode &n = Node(node);
    if (n.Kind == TKind::Text)
      throw TMistake{n.Position, "a value's name is compared with a signal, as in Gear == \"Drive\""};
    if (n.Truth)
      throw TMistake{n.Position, "a number is needed here, not a condition"};
  }

  int Or() { return Logical("||", TKind::Or, &TConditionParser::And); }
  int And() { return Logical("&&", TKind::And, &TConditionParser::Comparison); }
  // A run of conditions joined by one of the logical operators.
  int Logical(std::string_view op, TKind kind, int (TConditionParser::*operand)()) {
    int left = (this->*operand)();
    for (;;) {
      const int at = Here();
      if (!Take(op))
        return left;
      const int right = (this->*operand)();
      NeedTruth(left);
      NeedTruth(right);
      left = Add({kind, 0, TField::Id, true, left, right, -1, 0, true, {}, at});
    }
  }
  int Comparison() {
    const int left = Bits();
    Skip();
    const int at = Here();
    uint8_t op = 0;
    if (Take("=="))
      op = OpEq;
    else if (Take("!="))
      op = OpNe;
    else if (Take("<="))
      op = OpLe;
    else if (Take(">="))
      op = OpGe;
    else if (Take("<"))
      op = '<';
    else if (Take(">"))
      op = '>';
    else if (Take("="))
      throw TMistake{at, "\"=\" is no comparison: write \"==\""};
    else
      return left;
    const int right = Bits();
    Skip();
    if (FAt < FText.size() && (Take("==") || Take("!=") || Take("<=") || Take(">=") || Take("<") || Take(">")))
      throw TMistake{Here() - 1, "comparisons are not chained: join them with &&"};
    // A value's name, on either side, against a signal.
    if (Node(left).Kind == TKind::Text || Node(right).Kind == TKind::Text) {
      const int text = Node(left).Kind == TKind::Text ? left : right;
      const int signal = text == left ? right : left;
      if (Node(signal).Kind != TKind::Signal)
        throw TMistake{Node(text).Position, "a value's name is compared with a signal, as in Gear == \"Drive\""};
      if (op != OpEq && op != OpNe)
        throw TMistake{at, "a value's name is compared by == or != only"};
      CheckValueName(Node(signal).Ref, Node(text));
      return Add({TKind::CompareText, op, TField::Id, true, signal, -1, -1, 0, true, Node(text).Text, at});
    }
    // An identifier is written in hexadecimal, as everywhere in Molvar.
    for (const auto &[field, literal] : {std::pair{left, right}, std::pair{right, left}})
      if (Node(field).Kind == TKind::Field && Node(field).Field == TField::Id && Node(literal).Kind == TKind::Literal) {
        TNode &l = Node(literal);
        l.Valid = ParseNumber(l.Text, true, l.Number);
        if (!l.Valid)
          throw TMistake{l.Position, "\"" + l.Text + "\" is no identifier in hexadecimal"};
      }
    if (Node(left).Truth != Node(right).Truth || (Node(left).Truth && op != OpEq && op != OpNe)) {
      NeedNumber(left);
      NeedNumber(right);
    }
    return Add({TKind::Compare, op, TField::Id, true, left, right, -1, 0, true, {}, at});
  }
  int Bits() { return Binary(0); }
  // The arithmetic and bit operators, by their levels, lowest first.
  int Binary(int level) {
    static const std::vector<std::vector<std::string_view>> levels{{"|"}, {"^"}, {"&"}, {"<<", ">>"}, {"+", "-"},
                                                                   {"*", "/", "%"}};
    if (level == static_cast<int>(levels.size()))
      return Unary();
    int left = Binary(level + 1);
    for (;;) {
      const int at = Here();
      std::string_view taken;
      for (std::string_view op : levels[static_cast<size_t>(level)])
        if (Take(op)) {
          taken = op;
          break;
        }
      if (taken.empty())
        return left;
      const int right = Binary(level + 1);
      NeedNumber(left);
      NeedNumber(right);
      const uint8_t op = taken == "<<" ? OpShl : taken == ">>" ? OpShr : static_cast<uint8_t>(taken[0]);
      left = Add({TKind::Arithmetic, op, TField::Id, false, left, right, -1, 0, true, {}, at});
    }
  }
  int Unary() {
    Skip();
    const int at = Here();
    if (Take("!")) {
      const int a = Unary();
      NeedTruth(a);
      return Add({TKind::Not, 0, TField::Id, true, a, -1, -1, 0, true, {}, at});
    }
    if (Take("-") || Take("~")) {
      const bool negate = FText[FAt - 1] == '-';
      const int a = Unary();
      NeedNumber(a);
      if (negate && Node(a).Kind == TKind::Literal) { // -5 is a number, as written
        Node(a).Text = "-" + Node(a).Text;
        Node(a).Number = -Node(a).Number;
        Node(a).Position = at;
        return a;
      }
      return Add({negate ? TKind::Negate : TKind::BitNot, 0, TField::Id, false, a, -1, -1, 0, true, {}, at});
    }
    return Primary();
  }
  int Primary() {
    Skip();
    const int at = Here();
    if (FAt >= FText.size())
      throw TMistake{at, "the condition ends where a value should follow"};
    const char c = FText[FAt];
    if (Take("(")) {
      const int inner = Or();
      if (!Take(")"))
        throw TMistake{Here(), "a \")\" is missing"};
      return inner;
    }
    if (c == '"') {
      const size_t end = FText.find('"', FAt + 1);
      if (end == std::string_view::npos)
        throw TMistake{at, "a value's name without its closing quote"};
      std::string text(FText.substr(FAt + 1, end - FAt - 1));
      FAt = end + 1;
      return Add({TKind::Text, 0, TField::Id, false, -1, -1, -1, 0, true, std::move(text), at});
    }
    if (IsDigit(c) || (c == '.' && FAt + 1 < FText.size() && IsDigit(FText[FAt + 1]))) {
      size_t end = FAt;
      while (end < FText.size() &&
             (IsNameChar(FText[end]) || FText[end] == '.' ||
              ((FText[end] == '+' || FText[end] == '-') && (FText[end - 1] == 'e' || FText[end - 1] == 'E') &&
               !(FText.substr(FAt, 2) == "0x" || FText.substr(FAt, 2) == "0X"))))
        ++end;
      TNode n{TKind::Literal, 0, TField::Id, false, -1, -1, -1, 0, true, std::string(FText.substr(FAt, end - FAt)), at};
      n.Valid = ParseNumber(n.Text, false, n.Number);
      FAt = end;
      return Add(std::move(n));
    }
    if (!IsNameStart(c))
      throw TMistake{at, Quote(FAt) + " where a value should be (a number, a field, a signal or a parenthesis)"};
    const std::string name = Name();
    if (name == "true" || name == "false")
      return Add({TKind::Literal, 0, TField::Id, true, -1, -1, -1, name == "true" ? 1.0 : 0.0, true, name, at});
    if (Take("(")) {
      if (name != "changes" && name != "abs")
        throw TMistake{at, "no function named \"" + name + "\" (there are changes and abs)"};
      const int arg = Or();
      if (!Take(")"))
        throw TMistake{Here(), "a \")\" is missing"};
      if (name == "abs") {
        NeedNumber(arg);
        return Add({TKind::Abs, 0, TField::Id, false, arg, -1, -1, 0, true, {}, at});
      }
      if (Node(arg).Kind != TKind::Signal)
        throw TMistake{Node(arg).Position, "changes() takes a signal"};
      return Add({TKind::Changes, 0, TField::Id, true, arg, -1, Node(arg).Ref, 0, true, {}, at});
    }
    if (name == "data") {
      if (!Take("["))
        throw TMistake{Here(), "data is indexed: data[0] is the first byte"};
      const int index = Or();
      NeedNumber(index);
      if (!Take("]"))
        throw TMistake{Here(), "a \"]\" is missing"};
      return Add({TKind::Data, 0, TField::Id, false, index, -1, -1, 0, true, {}, at});
    }
    for (const TFieldName &f : Fields)
      if (name == f.Name)
        return Add({TKind::Field, 0, f.Field, f.Truth, -1, -1, -1, 0, true, {}, at});
    std::string message;
    std::string signal = name;
    if (Take(".")) {
      Skip();
      if (FAt >= FText.size() || !IsNameStart(FText[FAt]))
        throw TMistake{Here(), "a signal's name should follow its message's"};
      message = name;
      signal = Name();
    }
    const int ref = Signal(message, signal);
    if (ref >= 0)
      return Add({TKind::Signal, 0, TField::Id, false, -1, -1, ref, 0, true, {}, at});
    // "id == C8": a hexadecimal identifier that begins with a letter.
    if (message.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return Add({TKind::Literal, NameLiteral, TField::Id, false, -1, -1, -1, 0, false, name, at});
    throw NoSignal(message.empty() ? signal : message + "." + signal, at);
  }
  TMistake NoSignal(const std::string &whole, int at) const {
    if (!FDbs || FDbs->Empty())
      return TMistake{at, "\"" + whole + "\" is no field of a frame, and no database is loaded for signals"};
    return TMistake{at, "no signal named \"" + whole + "\" in the databases, and no field of a frame (" + FieldList() + ")"};
  }
  std::string Name() {
    const size_t from = FAt;
    while (FAt < FText.size() && IsNameChar(FText[FAt]))
      ++FAt;
    return std::string(FText.substr(from, FAt - from));
  }

  // The signal's index among the condition's, found in the databases; -1
  // for none of that name.
  int Signal(const std::string &message, const std::string &name) {
    const std::string whole = message.empty() ? name : message + "." + name;
    for (size_t i = 0; i < FC.FSignals.size(); ++i)
      if (FC.FSignals[i].Name == whole)
        return static_cast<int>(i);
    TCondition::TSignalRef ref{whole, {}};
    if (FDbs)
      for (const TDatabase *db : FDbs->All())
        for (const TDbMessage &m : db->Messages)
          if (message.empty() || m.Name == message)
            if (const int s = m.SignalIndex(name); s >= 0)
              ref.In.emplace_back(&m, s);
    if (ref.In.empty())
      return -1;
    FC.FSignals.push_back(std::move(ref));
    return static_cast<int>(FC.FSignals.size()) - 1;
  }
  static std::string FieldList() {
    std::string list;
    for (const TFieldName &f : Fields)
      list += std::string(list.empty() ? "" : ", ") + f.Name;
    return list + ", data[i]";
  }
  void CheckValueName(int ref, const TNode &text) {
    for (const auto &[m, s] : FC.FSignals[static_cast<size_t>(ref)].In) {
      const TSignalDetail &d = m->Signals[static_cast<size_t>(s)].Detail();
      for (const auto &[raw, name] : d.Values)
        if (name == text.Text)
          return;
      for (const TValueRange &r : d.ValueRanges)
        if (r.Text == text.Text)
          return;
    }
    throw TMistake{text.Position, "no value of " + FC.FSignals[static_cast<size_t>(ref)].Name + " is named \"" + text.Text + "\""};
  }

  std::string_view FText;
  size_t FAt = 0;
  const TBusDatabases *FDbs;
  TCondition &FC;
  bool FValue; // a value is parsed, not a condition
};

TCondition::TCondition() = default;
TCondition::~TCondition() = default;

std::unique_ptr<TCondition> TCondition::Parse(std::string_view text, const TBusDatabases *dbs, std::string &error) {
  return ParseAs(text, dbs, error, false);
}

std::unique_ptr<TCondition> TCondition::ParseValue(std::string_view text, const TBusDatabases *dbs, std::string &error) {
  return ParseAs(text, dbs, error, true);
}

bool TCondition::Value(const TFrameRef &frame, double &value) {
  FMessageLooked = false;
  const TValue v = Evaluate(FRoot, frame);
  value = v.Number;
  return v.Known;
}

std::unique_ptr<TCondition> TCondition::ParseAs(std::string_view text, const TBusDatabases *dbs, std::string &error,
                                                bool value) {
  std::unique_ptr<TCondition> c(new TCondition);
  c->FDbs = dbs;
  try {
    TConditionParser(text, dbs, *c, value).Run();
  } catch (const TMistake &m) {
    error = "position " + std::to_string(m.Position) + ": " + m.Why;
    return nullptr;
  }
  return c;
}

void TCondition::Reset() {
  FLast.clear();
  FLastTruth = TTruth::Unknown;
}

const TDbMessage *TCondition::MessageOf(const TFrameRef &f) {
  if (!FMessageLooked) {
    FMessageLooked = true;
    const bool extended = IsExtended(f);
    FMessage = FDbs && !IsErrorFrame(f) ? FDbs->Find(f.Channel, MaskId(f.ID, extended), extended) : nullptr;
  }
  return FMessage;
}

bool TCondition::SignalValue(int ref, const TFrameRef &f, double &value, uint64_t *rawOut) {
  const TDbMessage *m = MessageOf(f);
  if (!m || IsRemote(f))
    return false;
  for (const auto &[in, index] : FSignals[static_cast<size_t>(ref)].In) {
    if (in != m)
      continue;
    const TSignal &s = m->Signals[static_cast<size_t>(index)];
    const int length = PayloadLength(f);
    uint64_t raw = 0;
    if (!SignalPresent(*m, s, f.Data, length) || !RawBits(s, f.Data, length, raw))
      return false;
    value = Physical(s, raw);
    if (rawOut)
      *rawOut = raw;
    return true;
  }
  return false;
}

TCondition::TValue TCondition::Evaluate(int i, const TFrameRef &f) {
  const TNode &n = FNodes[static_cast<size_t>(i)];
  auto truth = [](bool b) { return TValue{b ? 1.0 : 0.0, true}; };
  switch (n.Kind) {
  case TKind::Literal:
    return {n.Number, true};
  case TKind::Text:
    return {};
  case TKind::Field:
    switch (n.Field) {
    case TField::Id:
      return {IsErrorFrame(f) ? 0.0 : static_cast<double>(MaskedId(f)), !IsErrorFrame(f)};
    case TField::Channel:
      return {static_cast<double>(f.Channel), true};
    case TField::Dlc:
      return {static_cast<double>(f.DLC), true};
    case TField::Len:
      return {static_cast<double>(PayloadLength(f)), true};
    case TField::Time:
      return {static_cast<double>(f.TimeUs) / 1e6, true};
    case TField::Ext:
      return truth(IsExtended(f));
    case TField::Remote:
      return truth(IsRemote(f));
    case TField::Fd:
      return truth(IsFd(f));
    case TField::Brs:
      return truth((f.Flags & frameflag::BitRateSwitch) != 0);
    case TField::Esi:
      return truth((f.Flags & frameflag::ErrorStateIndicator) != 0);
    case TField::Error:
      return truth(IsErrorFrame(f));
    case TField::Tx:
      return truth(f.Direction == TDirection::Tx);
    case TField::Rx:
      return truth(f.Direction == TDirection::Rx);
    }
    return {};
  case TKind::Data: {
    const TValue index = Evaluate(n.A, f);
    if (!index.Known || index.Number < 0 || index.Number >= PayloadLength(f) || index.Number != std::floor(index.Number))
      return {};
    return {static_cast<double>(f.Data[static_cast<int>(index.Number)]), true};
  }
  case TKind::Signal: {
    TValue v;
    v.Known = SignalValue(n.Ref, f, v.Number);
    return v;
  }
  case TKind::Changes: {
    double v = 0;
    if (!SignalValue(n.Ref, f, v))
      return {};
    // By bus and message as well as signal: one signal name may be in
    // several messages.
    const auto [it, fresh] = FLast.try_emplace({MessageOf(f), n.Ref, f.Channel}, v);
    const bool changed = !fresh && it->second != v;
    it->second = v;
    return truth(changed);
  }
  case TKind::Abs: {
    TValue v = Evaluate(n.A, f);
    v.Number = std::fabs(v.Number);
    return v;
  }
  case TKind::Negate: {
    TValue v = Evaluate(n.A, f);
    v.Number = -v.Number;
    return v;
  }
  case TKind::BitNot: {
    TValue v = Evaluate(n.A, f);
    v.Number = static_cast<double>(~static_cast<int64_t>(v.Number));
    return v;
  }
  case TKind::Not: {
    TValue v = Evaluate(n.A, f);
    v.Number = v.Number != 0 ? 0 : 1;
    return v;
  }
  case TKind::Arithmetic: {
    const TValue a = Evaluate(n.A, f), b = Evaluate(n.B, f);
    if (!a.Known || !b.Known)
      return {};
    const auto ia = static_cast<int64_t>(a.Number), ib = static_cast<int64_t>(b.Number);
    switch (n.Op) {
    case '+':
      return {a.Number + b.Number, true};
    case '-':
      return {a.Number - b.Number, true};
    case '*':
      return {a.Number * b.Number, true};
    case '/':
      return b.Number == 0 ? TValue{} : TValue{a.Number / b.Number, true};
    case '%':
      return b.Number == 0 ? TValue{} : TValue{std::fmod(a.Number, b.Number), true};
    case '&':
      return {static_cast<double>(ia & ib), true};
    case '|':
      return {static_cast<double>(ia | ib), true};
    case '^':
      return {static_cast<double>(ia ^ ib), true};
    case OpShl:
      return ib < 0 || ib > 63 ? TValue{} : TValue{static_cast<double>(static_cast<uint64_t>(ia) << ib), true};
    case OpShr:
      return ib < 0 || ib > 63 ? TValue{} : TValue{static_cast<double>(ia >> ib), true};
    }
    return {};
  }
  case TKind::Compare: {
    const TValue a = Evaluate(n.A, f), b = Evaluate(n.B, f);
    if (!a.Known || !b.Known)
      return {};
    switch (n.Op) {
    case OpEq:
      return truth(a.Number == b.Number);
    case OpNe:
      return truth(a.Number != b.Number);
    case OpLe:
      return truth(a.Number <= b.Number);
    case OpGe:
      return truth(a.Number >= b.Number);
    case '<':
      return truth(a.Number < b.Number);
    case '>':
      return truth(a.Number > b.Number);
    }
    return {};
  }
  case TKind::CompareText: {
    double v = 0;
    uint64_t raw = 0;
    if (!SignalValue(FNodes[static_cast<size_t>(n.A)].Ref, f, v, &raw))
      return {};
    const TDbMessage *m = MessageOf(f);
    int index = -1;
    for (const auto &[in, s] : FSignals[static_cast<size_t>(FNodes[static_cast<size_t>(n.A)].Ref)].In)
      if (in == m)
        index = s;
    const std::string *text = ValueText(m->Signals[static_cast<size_t>(index)], raw);
    const bool same = text && *text == n.Text;
    return truth(n.Op == OpEq ? same : !same);
  }
  case TKind::And: {
    // Both sides, always: changes() remembers every frame it is given.
    const TValue a = Evaluate(n.A, f), b = Evaluate(n.B, f);
    if ((a.Known && a.Number == 0) || (b.Known && b.Number == 0))
      return truth(false);
    return a.Known && b.Known ? truth(true) : TValue{};
  }
  case TKind::Or: {
    const TValue a = Evaluate(n.A, f), b = Evaluate(n.B, f);
    if ((a.Known && a.Number != 0) || (b.Known && b.Number != 0))
      return truth(true);
    return a.Known && b.Known ? truth(false) : TValue{};
  }
  }
  return {};
}

bool TCondition::Matches(const TFrameRef &frame) {
  FMessageLooked = false;
  const TValue v = Evaluate(FRoot, frame);
  return v.Known && v.Number != 0;
}

bool TCondition::Turns(const TFrameRef &frame) {
  FMessageLooked = false;
  const TValue v = Evaluate(FRoot, frame);
  if (!v.Known)
    return false;
  const bool now = v.Number != 0;
  const bool turned = now && FLastTruth != TTruth::True;
  FLastTruth = now ? TTruth::True : TTruth::False;
  return turned;
}
