// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An engine controller on the simulated bus, for the demo and the tests:
// it answers UDS on 7E0/7E8 (sessions that fall back to the default one
// after 5 s without a request, ECU reset, tester present, data identifiers
// with a multi-frame VIN, trouble codes to read and clear, a routine that
// answers "response pending" first) and OBD-II on 7DF and 7E0 (current
// data, trouble codes, the VIN), all over ISO-TP with flow control; and a
// J1939 node at address 00 that claims its address when it starts and when
// asked (a request for PGN EE00), and broadcasts its DM1 with TP.BAM once a
// second.

#include "protocol/IsoTpLink.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class SimEcu {
public:
  static constexpr const char *Vin = "WMV1SIMECU0000042";
  // S3: a non-default session ends this long after the last request.
  static constexpr int64_t SessionTimeoutUs = 5000000;

  SimEcu();
  // A frame the tester put on the bus.
  void Hear(const TFrame &frame, int64_t nowUs);
  // The ECU's frames due by now.
  void Tick(int64_t nowUs, const std::function<void(const TFrame &)> &put);
  uint8_t Session() const { return FSession; }

private:
  struct TDtc {
    uint8_t Bytes[3];
    uint8_t Status;
  };
  std::vector<uint8_t> Answer(const std::vector<uint8_t> &request, bool functional, int64_t nowUs);
  std::vector<uint8_t> Obd(const std::vector<uint8_t> &request, int64_t nowUs);
  void Broadcast(int64_t nowUs);
  void ClaimAddress(int64_t nowUs);
  void Schedule(int64_t dueUs, TFrame frame);
  // In time order.
  void Enqueue(int64_t dueUs, std::vector<uint8_t> answer);

  TIsoTpLink FLink;
  // Answers waiting for their time (the ECU's reaction, a pending routine).
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> FAnswers;
  uint8_t FSession = 1;
  int64_t FLastRequestUs = 0;
  std::vector<TDtc> FDtcs;
  int64_t FNextBroadcastUs = 0;
  bool FClaimed = false;
  std::deque<std::pair<int64_t, TFrame>> FJ1939; // broadcast frames by time
};
