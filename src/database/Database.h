// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A CAN database: messages, their signals, what the values mean, comments
// and attributes, whichever format it was read from (DbcReader, KcdReader,
// SymReader). Decoding and encoding work on a message of it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class TByteOrder { Intel, Motorola };
enum class TValueType { Unsigned, Signed, Float, Double };

// A value's meaning over a range of raw values (formats that give ranges).
struct TValueRange {
  int64_t From, To;
  std::string Text;
};

// An attribute as the file gives it: numbers as written, strings without
// their quotes, an enumeration's choice by its text.
struct TAttribute {
  std::string Name;
  std::string Value;
};

// What an attribute may hold, as the DBC defines it (BA_DEF_): numbers
// within a range as written, text, or a choice of texts.
enum class TAttributeType { Int, Hex, Float, String, Enum };
struct TAttributeDefinition {
  std::string Object; // what it is of: "BU_", "BO_", "SG_", "EV_", or empty for the database
  std::string Name;
  TAttributeType Type = TAttributeType::String;
  std::string Minimum, Maximum; // a number's range, as written
  std::vector<std::string> Choices;
  std::optional<std::string> Default; // BA_DEF_DEF_, an enumeration's by its text
};

// A node of the network, with what is said of it.
struct TNodeDetail {
  std::string Comment;
  std::vector<TAttribute> Attributes;
};

// A value of its own, made when first needed, copied with its owner.
template <typename T> class TOwnedCopy {
public:
  TOwnedCopy() = default;
  TOwnedCopy(const TOwnedCopy &other) : FValue(other.FValue ? std::make_unique<T>(*other.FValue) : nullptr) {}
  TOwnedCopy(TOwnedCopy &&) noexcept = default;
  TOwnedCopy &operator=(const TOwnedCopy &other) {
    if (this != &other)
      FValue = other.FValue ? std::make_unique<T>(*other.FValue) : nullptr;
    return *this;
  }
  TOwnedCopy &operator=(TOwnedCopy &&) noexcept = default;
  const T *Get() const { return FValue.get(); }
  T &Make() {
    if (!FValue)
      FValue = std::make_unique<T>();
    return *FValue;
  }

private:
  std::unique_ptr<T> FValue;
};

// What only some signals have: kept apart, so that a database of a million
// plain signals stays within a few times its file.
struct TSignalDetail {
  // A multiplexed signal's values of its multiplexer (ranges).
  std::vector<std::pair<int64_t, int64_t>> SwitchValues;
  std::map<int64_t, std::string> Values; // value descriptions
  std::vector<TValueRange> ValueRanges;
  std::string Comment;
  std::vector<TAttribute> Attributes;
};

struct TSignal {
  std::string Name;
  int StartBit = 0; // Intel: the least significant bit; Motorola: the most significant, in the DBC's numbering
  int Length = 0;
  TByteOrder Order = TByteOrder::Intel;
  TValueType Type = TValueType::Unsigned;
  // A multiplexer: other signals are in a frame by its value.
  bool IsMultiplexer = false;
  // A multiplexed signal: in a frame while the signal Switch (an index into
  // its message's signals) is and its raw value lies in one of
  // Detail().SwitchValues.
  int Switch = -1;
  double Factor = 1, Offset = 0, Minimum = 0, Maximum = 0;
  std::string Unit;
  // The nodes that receive it, separated by commas (ReceiverList).
  std::string Receivers;
  // The raw value a new frame starts with (GenSigStartValue).
  uint64_t StartRaw = 0;

  const TSignalDetail &Detail() const { return FDetail.Get() ? *FDetail.Get() : NoDetail; }
  TSignalDetail &Edit() { return FDetail.Make(); }
  std::vector<std::string> ReceiverList() const;

private:
  static const TSignalDetail NoDetail;
  TOwnedCopy<TSignalDetail> FDetail;
};

struct TDbMessage {
  uint32_t Id = 0;
  bool Extended = false;
  std::string Name;
  int Length = 0;
  std::string Sender;
  std::vector<TSignal> Signals;
  int CycleTimeMs = 0; // the expected period; 0 when none is given
  std::string Comment;
  std::vector<TAttribute> Attributes;
  // Nodes besides the sender that send it (BO_TX_BU_).
  std::vector<std::string> Transmitters;
  // The signal of that name, or -1.
  int SignalIndex(std::string_view name) const;
};

// A statement of the file that could not be read, by the line it starts on.
struct TDbError {
  int Line;
  std::string Text;
};

class TDatabase {
public:
  // The frames' messages (never the container of signals that belong to no
  // message).
  std::vector<TDbMessage> Messages;
  std::vector<std::string> Nodes;
  std::map<std::string, TNodeDetail> NodeDetails; // by name, for the nodes that have any
  // Signals that belong to no message on the bus.
  std::vector<TSignal> IndependentSignals;
  std::string Version;
  std::string Comment;
  std::vector<TAttribute> Attributes; // the database's own
  std::vector<TAttributeDefinition> AttributeDefinitions;
  // Value tables by name (VAL_TABLE_), in the file's order; a signal that
  // names one holds a copy of its values.
  std::vector<std::pair<std::string, std::map<int64_t, std::string>>> ValueTables;
  // The first errors, and how many there were in all.
  static constexpr size_t KeptErrors = 200;
  std::vector<TDbError> Errors;
  size_t ErrorCount = 0;
  // Statements read, but not as they were written (an identifier above 7FF
  // without the extended flag taken as extended): the first, and the count.
  std::vector<TDbError> Notes;
  size_t NoteCount = 0;
  // Statements not read (signal groups, environment variables, ...), by
  // the keyword that starts them, with how many there were.
  std::map<std::string, size_t> Skipped;
  void Skip(std::string_view keyword) { ++Skipped[std::string(keyword)]; }
  // A J1939 database: a 29-bit frame matches a message by its parameter
  // group, whatever its source address and priority.
  bool J1939 = false;

  void AddError(int line, std::string text);
  void AddNote(int line, std::string text);
  // Indexes the messages by identifier; the readers call it last.
  void Index();
  const TDbMessage *Find(uint32_t id, bool extended) const;

private:
  std::unordered_map<uint64_t, size_t> FIndex;
  std::unordered_map<uint32_t, size_t> FByGroup; // J1939: by PGN
};

// ---- decoding and encoding ------------------------------------------------------

// The signal's raw bits from a frame's data of the given length; false when
// the signal reaches past it.
bool RawBits(const TSignal &s, const uint8_t *data, int length, uint64_t &raw);
// The raw bits as the signal's number (sign-extended, or a float's value).
double RawNumber(const TSignal &s, uint64_t raw);
// The physical value: number * factor + offset.
double Physical(const TSignal &s, uint64_t raw);
// Whether the signal is in this frame: not multiplexed, or selected by its
// multiplexer's value, that multiplexer being in the frame itself.
bool SignalPresent(const TDbMessage &m, const TSignal &s, const uint8_t *data, int length);
// The raw bits nearest to a physical value, clamped to what the signal can
// hold (and to its minimum and maximum when the database gives a range).
uint64_t RawFromPhysical(const TSignal &s, double physical);
// The value description of the raw value, or null when it has none.
const std::string *ValueText(const TSignal &s, uint64_t raw);
// The positions of the signal's bits in a frame of so many bytes (byte
// p / 8, bit p % 8), its most significant first; those past the data left
// out.
std::vector<int> SignalBitPositions(const TSignal &s, int bytes);
// Writes raw bits into the data (8 bytes), leaving the other bits as they are.
void PutRawBits(const TSignal &s, uint64_t raw, uint8_t *data);

// A signal of a frame, decoded.
struct TSignalValue {
  const TSignal *Signal;
  uint64_t Raw;
  double Value;
};
// A signal of the message in a frame: none when the frame does not carry it
// (its multiplexer selects another, or it reaches past the data). The one
// decoding of a frame's signals, for every reader of them.
// Whether the signal's bits lie within a frame of so many bytes; a signal
// that reaches past its message's length is in none of its frames.
bool SignalFits(const TSignal &s, int lengthBytes);
// Whether each of the message's signals is in the frame, each decided
// once (a chain of multiplexers costs its length; a loop of them is in no
// frame).
std::vector<bool> SignalsPresent(const TDbMessage &m, const uint8_t *data, int length);
std::optional<TSignalValue> DecodeSignal(const TDbMessage &m, const TSignal &s, const uint8_t *data, int length);
// The signals a frame of the message carries, in the message's order.
std::vector<TSignalValue> DecodeFrame(const TDbMessage &m, const uint8_t *data, int length);
// The same into values (cleared first), for a reader of millions of frames
// that keeps one vector.
void DecodeFrameInto(const TDbMessage &m, const uint8_t *data, int length, std::vector<TSignalValue> &values);

// The signals of a frame the database describes, one line each: the
// identifier in hexadecimal (as candump writes it), the message name, the
// signal name, the physical value as "%.10g" prints it and the unit when
// there is one, separated by single spaces. Multiplexed signals only when
// their multiplexer selects them; nothing for a frame the database does not
// describe.
std::vector<std::string> DecodedLines(const TDatabase &db, uint32_t id, bool extended, const uint8_t *data, int length);
// The same for a frame of the message.
std::vector<std::string> DecodedLines(const TDbMessage &m, uint32_t id, bool extended, const uint8_t *data, int length);
// A frame's lines appended to out, each after prefix and ended by a new
// line: what molvar-decode writes, without a string per line.
void AppendDecodedLines(std::string &out, std::string_view prefix, const TDbMessage &m, uint32_t id, bool extended,
                        const std::vector<TSignalValue> &values);
