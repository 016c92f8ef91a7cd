// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A condition over frames and their decoded signals, one grammar for the
// windows' filters and searches, triggers and the command lines:
//
//   EngineSpeed > 3000
//   Gear == 4 && VehicleSpeed < 10
//   Gear == "Drive"                  a value by its name in the database
//   changes(DoorOpen)                its value differs from its last frame's
//   id == 7E8 && data[0] == 0x62     an identifier compared is hexadecimal
//   EngineData.EngineSpeed > 3000    a signal of one message
//   channel == 2 && fd && len > 8
//
// Lowest to highest: ||, &&, comparisons (== != < <= > >=, not chained),
// | ^ &, << >>, + -, * / %, then the prefixes ! - ~. The bit operators bind
// tighter than comparisons: data[0] & 0x0F == 2 compares the masked byte.
// Frame fields: id, channel, dlc, len, time (seconds since the trace
// began), data[i]; ext, remote, fd, brs, esi, error, tx, rx (true or
// false). Other names are signals of the databases, by name or as
// Message.Signal. A frame that does not carry a signal the condition names
// (another message, another page of a multiplexer), or a byte past its
// data, leaves what depends on it unknown: unknown || true holds, unknown
// && false does not, and a condition left unknown does not match.

#include "frame/Frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <map>
#include <tuple>
#include <vector>

class TBusDatabases;
struct TDbMessage;

// What a condition reads of a frame: a trace's line or a file's frame, its
// payload where it is kept.
struct TFrameRef {
  uint32_t ID = 0;
  uint8_t Flags = 0, DLC = 0, Channel = 1;
  TDirection Direction = TDirection::Rx;
  int64_t TimeUs = 0;
  const uint8_t *Data = nullptr;

  template <CFrameRecord F> static TFrameRef Of(const F &f, const uint8_t *data) {
    return {f.ID, f.Flags, f.DLC, f.Channel, f.Direction, f.TimeUs, data};
  }
  template <CFrameRecord F> static TFrameRef Of(const F &f) { return Of(f, f.Data); }
};

class TCondition {
public:
  // The condition the text says, its signals found in the databases (which
  // must outlive it; none for a condition of frame fields alone); null with
  // "position N: why" (N counting characters from 1) for a mistake.
  static std::unique_ptr<TCondition> Parse(std::string_view text, const TBusDatabases *dbs, std::string &error);
  // A value rather than a condition (EngineSpeed / 4, data[2] * 256 +
  // data[3]), for Value(); a condition is taken as 1 or 0.
  static std::unique_ptr<TCondition> ParseValue(std::string_view text, const TBusDatabases *dbs, std::string &error);
  ~TCondition();
  // The value for the frame, when known (the frame carries what it names).
  bool Value(const TFrameRef &frame, double &value);

  // Whether the frame matches. Frames are given in their order: changes()
  // compares with the last frame seen that carried the signal.
  bool Matches(const TFrameRef &frame);
  // The condition turning true: it matches, and the last frame it was
  // known for did not (or there was none). Called instead of Matches.
  bool Turns(const TFrameRef &frame);
  // Forgets the frames seen (a new pass from the start).
  void Reset();
  // Whether it names a signal (and so needs a database's messages).
  bool NamesSignals() const { return !FSignals.empty(); }

  struct TNode;
  struct TSignalRef;

private:
  TCondition();
  enum class TTruth : uint8_t { False, True, Unknown };
  struct TValue {
    double Number = 0;
    bool Known = false;
  };
  static std::unique_ptr<TCondition> ParseAs(std::string_view text, const TBusDatabases *dbs, std::string &error,
                                             bool value);
  TValue Evaluate(int node, const TFrameRef &frame);
  bool SignalValue(int ref, const TFrameRef &frame, double &value, uint64_t *raw = nullptr);
  const TDbMessage *MessageOf(const TFrameRef &frame);

  std::vector<TNode> FNodes;
  std::vector<TSignalRef> FSignals;
  int FRoot = -1;
  const TBusDatabases *FDbs = nullptr;
  // The frame being evaluated's message, looked up once.
  const TDbMessage *FMessage = nullptr;
  bool FMessageLooked = false;
  // changes(): the last value of each signal, by bus, message and signal.
  std::map<std::tuple<const TDbMessage *, int, uint8_t>, double> FLast;
  TTruth FLastTruth = TTruth::Unknown;

  friend class TConditionParser;
};
