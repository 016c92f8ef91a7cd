// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One end of an ISO-TP connection on classic CAN or CAN FD: it sends a payload as
// frames (waiting for the other end's flow control after the first frame
// and after each block, keeping the separation time it asks for) and
// receives one (answering a first frame with its own flow control). Time
// is given by the caller, so that a window, a simulated ECU and the tests
// drive it alike; it never waits itself.

#include "protocol/IsoTp.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TIsoTpLinkConfig {
  uint32_t TxId = 0x7E0, RxId = 0x7E8; // what this end sends on and listens to
  bool Extended = false;
  // The flow control this end asks of a sender.
  uint8_t BlockSize = 0;
  uint8_t STmin = 0;
  uint8_t Padding = 0xCC;
  // What this end sends: classic frames, or CAN FD frames of a length.
  TIsoTpFraming Framing;
  // N_Bs and N_Cr: the longest wait for a flow control or the next
  // consecutive frame.
  int64_t TimeoutUs = 1000000;
};

class TIsoTpLink {
public:
  enum class TEventKind : uint8_t { Received, Sent, Failed };
  struct TEvent {
    TEventKind Kind;
    std::vector<uint8_t> Payload; // received or sent
    std::string Problem;          // why a transfer failed
  };

  explicit TIsoTpLink(TIsoTpLinkConfig config) : FConfig(config) {}
  const TIsoTpLinkConfig &Config() const { return FConfig; }

  // Starts sending; false (and nothing sent) while a send is under way or
  // for a payload of no bytes or more than the framing carries (4095 bytes
  // on classic CAN).
  bool Send(const std::vector<uint8_t> &payload, int64_t nowUs);
  bool Sending() const { return FSendState != TSendState::Idle; }
  // A frame of the bus (any identifier; only RxId's are taken).
  void Take(const TFrame &frame, int64_t nowUs);
  // The frames due by now, to put on the bus in order, and what happened.
  void Poll(int64_t nowUs, std::vector<TFrame> &frames, std::vector<TEvent> &events);
  // When Poll has something to do next (INT64_MAX: nothing waits).
  int64_t NextDueUs() const;

private:
  enum class TSendState : uint8_t { Idle, AwaitingFlow, Sending };
  enum class TReceiveState : uint8_t { Idle, Receiving };
  TFrame Frame(std::initializer_list<uint8_t> bytes) const;

  TIsoTpLinkConfig FConfig;
  std::deque<TFrame> FOut; // due now
  std::vector<TEvent> FEvents;
  // Sending.
  TSendState FSendState = TSendState::Idle;
  std::vector<TFrame> FSegments;
  std::vector<uint8_t> FSendPayload;
  size_t FNextSegment = 0;
  int FBlockLeft = 0; // consecutive frames before the next flow control; 0: no limit
  uint32_t FSeparationUs = 0;
  int64_t FNextSendUs = 0, FFlowDeadlineUs = 0;
  // Receiving.
  TReceiveState FReceiveState = TReceiveState::Idle;
  std::vector<uint8_t> FReceived;
  uint32_t FReceiveLength = 0;
  uint8_t FNextSequence = 1;
  int FReceivedInBlock = 0;
  int64_t FReceiveDeadlineUs = 0;
};
