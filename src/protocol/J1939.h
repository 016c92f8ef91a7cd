// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SAE J1939 on 29-bit identifiers: priority, parameter group number, source
// and destination; and a monitor of the transport protocol that reassembles
// the parameter groups longer than a frame, broadcast (TP.BAM) or sent to
// one node (TP.CMDT, with RTS and CTS) or, beyond 1785 bytes, by the
// extended transport protocol (ETP, with RTS, CTS and data packet offsets),
// saying broken transfers as such.

#include "frame/J1939Id.h"
#include "frame/LogLine.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// "EEC1" and the like for the common groups, or empty.
std::string J1939GroupName(uint32_t pgn);

// A parameter group broadcast by TP.BAM: the announcement, then its
// packets (the last padded with FF), to be sent 50 to 200 ms apart. Empty
// for a group of 8 bytes or fewer, or beyond 1785.
std::vector<TFrame> J1939BroadcastSegment(uint8_t priority, uint32_t pgn, uint8_t source,
                                               const std::vector<uint8_t> &payload);

struct TJ1939Message {
  enum class TState : uint8_t { Complete, Broken };
  enum class TTransport : uint8_t { Frame, Broadcast, Connection, Extended };
  TState State = TState::Complete;
  TTransport Transport = TTransport::Frame;
  uint8_t Priority = 0;
  uint32_t Pgn = 0;
  uint8_t Source = 0, Destination = J1939Global;
  uint8_t Channel = 1; // the bus
  TDirection Direction = TDirection::Rx;
  int64_t StartUs = 0, EndUs = 0;
  uint32_t Length = 0;
  std::vector<uint8_t> Payload;
  std::string Problem;
};

// What a group of the network management or diagnostics says: an address
// claim with its NAME's fields, a request and the group it asks for, an
// acknowledgement, DM1/DM2's lamps and trouble codes (SPN, FMI, count), a
// commanded address. Empty for other groups and broken messages.
std::string DescribeJ1939(const TJ1939Message &m);
// The same of a whole group's payload.
std::string DescribeJ1939(uint32_t pgn, uint8_t source, const std::vector<uint8_t> &payload);

class TJ1939Monitor {
public:
  // Longest gaps the standard allows: between the packets of a broadcast
  // (T1, 750 ms) and for the next CTS or packet of a connection (T2/T3,
  // 1250 ms).
  static constexpr int64_t PacketTimeoutUs = 750000;
  static constexpr int64_t ConnectionTimeoutUs = 1250000;

  // The extended protocol's largest message: 2^24 - 1 packets of 7 bytes.
  static constexpr uint32_t MaxExtendedBytes = 117440505;

  // A frame in time order; the groups it completes (every single-frame
  // group too) or breaks go to out. Frames with 11-bit identifiers are no
  // J1939.
  void Take(const TFrame &msg, TDirection direction, int64_t timeUs, std::vector<TJ1939Message> &out);
  void Finish(std::vector<TJ1939Message> &out);

private:
  struct TSession {
    TJ1939Message Message;
    uint32_t Packets = 0;
    uint32_t Offset = 0; // packets before the extended protocol's window
    uint8_t NextSequence = 1;
    int64_t LastUs = 0;
  };
  // Sessions by protocol, source and destination: a node may hold a
  // connection of each protocol with another at once.
  using TKey = uint32_t;
  void Announce(const TJ1939Id &id, const TFrame &msg, TDirection direction, int64_t timeUs,
                std::vector<TJ1939Message> &out);
  void Control(const TJ1939Id &id, const TFrame &msg, TDirection direction, int64_t timeUs,
               std::vector<TJ1939Message> &out);
  void Data(const TJ1939Id &id, const TFrame &msg, int64_t timeUs, std::vector<TJ1939Message> &out);
  void Break(TKey key, const std::string &problem, std::vector<TJ1939Message> &out);
  void Expire(int64_t nowUs, std::vector<TJ1939Message> &out);

  std::map<TKey, TSession> FOpen;
  uint8_t FChannel = 1; // the bus of the frame taken
};
