// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A diagnostic tester on one ECU's identifiers: requests queued and sent one
// at a time over ISO-TP, each answer waited for (longer after "response
// pending"), a session other than the default one kept alive by tester
// present, and the OBD-II supported-parameter bitmaps followed from one to
// the next. Time is given by the caller, as the ISO-TP link takes it, so that
// a window, a command line and the tests drive it alike. What it does is
// told as rows (the exchanges) and a state line.

#include "protocol/IsoTpLink.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDiagnosticClient {
public:
  // How long an answer may take, and after "response pending".
  static constexpr int64_t AnswerTimeoutUs = 1000000;
  static constexpr int64_t PendingTimeoutUs = 5500000;
  static constexpr int64_t KeepAliveUs = 2000000;

  enum class TRowKind : uint8_t { Request, Answer, Failed, NoAnswer };
  struct TRow {
    int64_t TimeUs;
    TRowKind Kind;
    std::vector<uint8_t> Payload;
    std::string Meaning;
    bool Error;
    // Asked for by this tester (its request, or an answer to a service it
    // asked), not other traffic on its identifiers.
    bool Asked;
  };
  // Puts frames on the bus; false when there is no bus.
  using TSend = std::function<bool(const std::vector<TFrame> &frames)>;
  using TRowSink = std::function<void(const TRow &row)>;
  using TStateSink = std::function<void(const std::string &text, bool error)>;

  TDiagnosticClient(TSend send, TRowSink rows, TStateSink state);
  ~TDiagnosticClient();

  // The identifiers requests go to and answers come on; a request
  // identifier of a functional address (7DF, 18DB....) asks every ECU.
  void SetTarget(uint32_t requestId, uint32_t responseId, bool extended);
  // Queues a request (functional: on 7DF for 11-bit ECUs, whatever the
  // target); the next goes when the one before is answered or given up.
  void Ask(std::vector<uint8_t> payload, int64_t nowUs, bool functional = false);
  // OBD-II: 01 00 of every ECU, then each bitmap the answers name, then
  // every parameter supported.
  void ReadObdData(int64_t nowUs);
  void SetKeepAlive(bool on, int64_t nowUs);
  // A frame of the bus.
  void Take(const TFrame &frame, int64_t nowUs);
  // What is due by now: frames of a long request, time-outs, tester present.
  void Poll(int64_t nowUs);
  // When Poll has something to do next (INT64_MAX: nothing waits).
  int64_t NextDueUs() const;
  bool Waiting() const { return FWaiting; }

private:
  struct TRequest {
    std::vector<uint8_t> Payload;
    bool Functional;
    bool Following; // of the chain of supported-parameter bitmaps
  };
  void Next(int64_t nowUs);
  bool Configure(bool functional);
  void Answered(const std::vector<uint8_t> &payload, int64_t nowUs);
  void FollowObd(const std::vector<uint8_t> &payload, int64_t nowUs);
  void Row(int64_t nowUs, TRowKind kind, const std::vector<uint8_t> &payload, std::string meaning, bool error,
           bool asked);
  void Say(const std::string &text, bool error) { FState(text, error); }

  TSend FSend;
  TRowSink FRows;
  TStateSink FState;
  uint32_t FRequestId = 0x7E0, FResponseId = 0x7E8;
  bool FExtended = false;
  std::unique_ptr<TIsoTpLink> FLink;
  std::deque<TRequest> FQueue;
  bool FWaiting = false;
  uint8_t FWaitingFor = 0; // the service asked
  int64_t FDeadlineUs = 0, FWaitUs = 0;
  // Services asked lately, with when: later answers of other ECUs to a
  // functional request are still answers to it.
  std::vector<std::pair<uint8_t, int64_t>> FAsked;
  bool FKeepAlive = true, FKeepingAlive = false;
  int64_t FKeepAliveDueUs = INT64_MAX;
  bool FFollowing = false; // the request under way follows the bitmaps
  std::vector<bool> FObdSupported, FObdAsked; // by parameter number
};
