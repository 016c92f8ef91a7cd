// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DBC reader's parts, shared by its units (DbcReader.cpp: the file and
// its messages and signals; DbcStatements.cpp: the statements about them):
// not for use elsewhere.

#include "Database.h"
#include "DbcLexer.h"
#include "frame/Numbers.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dbcread {

using namespace dbclex;

inline std::optional<int64_t> ToInt(std::string_view t) {
  const std::optional<double> d = ParseDouble(t);
  if (!d || *d != std::floor(*d) || std::fabs(*d) > 9.0e18)
    return std::nullopt;
  return static_cast<int64_t>(*d);
}

// Where a message of the file goes: a frame's identifier, or none for the
// container of signals that belong to no message.
struct TFrameId {
  bool Frame;
  uint32_t Id;
  bool Extended;
};

inline TFrameId FrameIdOf(int64_t raw) {
  const uint32_t bits = static_cast<uint32_t>(raw) & 0x7FFFFFFFu;
  if (bits > 0x1FFFFFFFu)
    return {false, 0, false};
  const bool extended = (raw & 0x80000000LL) != 0 || bits > 0x7FFu;
  return {true, bits, extended};
}

inline uint64_t Key(uint32_t id, bool extended) { return (static_cast<uint64_t>(extended) << 32) | id; }

struct TMulValue {
  size_t Message;
  int Signal;
  std::string Switch;
  std::vector<std::pair<int64_t, int64_t>> Ranges;
  int Line;
};

class TReader {
public:
  TReader(std::string_view text, TDatabase &db) : FLex(text), FDb(db) {}
  void Run();

private:
  const TToken &Peek(size_t ahead = 0) { return FLex.Peek(ahead); }
  TToken Next() { return FLex.Next(); }
  bool Is(std::string_view text, size_t ahead = 0) {
    const TToken &t = Peek(ahead);
    return t.Kind != TTok::String && t.Kind != TTok::End && t.Text == text;
  }
  bool Take(std::string_view text) {
    if (!Is(text))
      return false;
    Next();
    return true;
  }
  // The statement goes on to its ";" or up to the next statement.
  bool AtStatementEnd() {
    const TToken &t = Peek();
    return t.Kind == TTok::End || (t.Kind == TTok::Punct && t.Text == ";") || (t.FirstOnLine && IsKeyword(t));
  }
  bool OnLine(int line) {
    const TToken &t = Peek();
    return t.Kind != TTok::End && !(t.FirstOnLine && t.Line > line);
  }
  void SkipStatement() {
    while (!AtStatementEnd())
      Next();
    Take(";");
  }
  void SkipLine(int line) {
    while (OnLine(line))
      Next();
  }
  void Fail(int line, std::string text) {
    FDb.AddError(line, std::move(text));
    SkipStatement();
  }
  std::optional<int64_t> Int() {
    if (Peek().Kind != TTok::Atom)
      return std::nullopt;
    const auto v = ToInt(Peek().Text);
    if (v)
      Next();
    return v;
  }
  std::optional<double> Number(int line) {
    if (Peek().Kind != TTok::Atom || !OnLine(line))
      return std::nullopt;
    const auto v = ParseDouble(Peek().Text);
    if (v)
      Next();
    return v;
  }
  // The message an identifier of the file names, or null.
  TDbMessage *MessageOf(int64_t raw, size_t *index = nullptr);
  TSignal *SignalOf(int64_t raw, std::string_view name);

  void Namespace();
  void Nodes();
  void Message();
  void Signal();
  void Comment();
  void Definition();
  void DefinitionDefault();
  void Attribute();
  void ValueTable();
  void Transmitters();
  void Values();
  void SignalType();
  void MultiplexValues();
  void Finish();

  void Statements();
  TLexer FLex;
  TDatabase &FDb;
  // The message SG_ lines belong to; -1: none, -2: the independent signals'.
  long FCurrent = -1;
  TDbMessage FIndependent;
  std::unordered_map<uint64_t, size_t> FByKey;
  std::vector<std::unordered_map<std::string_view, int>> FSignals;
  std::unordered_map<std::string_view, size_t> FTables; // into the database's ValueTables
  std::unordered_map<std::string, size_t> FDefinitions; // into its AttributeDefinitions
  TAttributeDefinition &DefinitionOf(const std::string &name);
  const TAttributeDefinition *FindDefinition(const std::string &name) const {
    const auto d = FDefinitions.find(name);
    return d == FDefinitions.end() ? nullptr : &FDb.AttributeDefinitions[d->second];
  }
  std::optional<std::string> FProtocol; // the database's own ProtocolType
  std::vector<TMulValue> FMulValues;
  // Each signal's indicator: its value for "mN", -1 for none, -2 for a bare "m".
  std::vector<std::vector<int64_t>> FIndicators;
};

} // namespace dbcread
