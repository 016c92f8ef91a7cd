// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated engine controller as a tester meets it: UDS and OBD-II over
// ISO-TP with flow control, a session that ends without requests, a routine
// answered "pending" first, trouble codes read and cleared, and its J1939
// broadcast.

#include "protocol/Diagnostics.h"
#include "protocol/IsoTpLink.h"
#include "protocol/J1939.h"
#include "ecu_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A tester and the ECU on one bus, run in steps of a millisecond.
struct Bench {
  SimEcu Ecu;
  TIsoTpLink Tester{[] {
    TIsoTpLinkConfig c;
    c.TxId = 0x7E0;
    c.RxId = 0x7E8;
    c.BlockSize = 2;
    c.STmin = 1;
    return c;
  }()};
  TJ1939Monitor J1939;
  std::vector<TJ1939Message> Groups;
  std::vector<std::vector<uint8_t>> Answers;
  int64_t Now = 0;
  void Run(int64_t forUs) {
    for (const int64_t end = Now + forUs; Now < end; Now += 1000) {
      std::vector<TFrame> frames;
      std::vector<TIsoTpLink::TEvent> events;
      Tester.Poll(Now, frames, events);
      for (const TFrame &f : frames)
        Ecu.Hear(f, Now);
      Ecu.Tick(Now, [&](const TFrame &f) {
        Tester.Take(f, Now);
        J1939.Take(f, TDirection::Rx, Now, Groups);
      });
      for (auto &e : events)
        if (e.Kind == TIsoTpLink::TEventKind::Received)
          Answers.push_back(std::move(e.Payload));
    }
  }
  std::string Ask(std::vector<uint8_t> request, int64_t waitUs = 200000) {
    Answers.clear();
    EXPECT_TRUE(Tester.Send(request, Now));
    Run(waitUs);
    std::string said;
    for (const auto &a : Answers)
      said += (said.empty() ? "" : " | ") + DescribeDiagnostic(a);
    return said;
  }
};

TEST(SimEcu, AnswersDiagnosticRequestsOverIsoTp) {
  Bench b;
  EXPECT_EQ(b.Ask({0x22, 0xF1, 0x90}), "ReadDataByIdentifier response F190 VIN = \"WMV1SIMECU0000042\"");
  EXPECT_EQ(b.Ask({0x22, 0xF1, 0x87, 0xF1, 0x8C}).rfind("ReadDataByIdentifier response F187 SparePartNumber", 0), 0u);
  EXPECT_EQ(b.Ask({0x22, 0x12, 0x34}), "negative response to ReadDataByIdentifier: requestOutOfRange (31)");
  EXPECT_EQ(b.Ask({0x19, 0x02, 0x08}), "ReadDTCInformation response reportDTCByStatusMask: 2 DTCs: P0123-00 status 09 "
                                        "(testFailed,confirmedDTC) U0456-11 status 08 (confirmedDTC)");
  EXPECT_EQ(b.Ask({0x03}), "OBD stored trouble codes response: 2 codes: P0123 U0456");
  EXPECT_EQ(b.Ask({0x09, 0x02}), "OBD vehicle information response 02 VIN = \"WMV1SIMECU0000042\"");
  EXPECT_EQ(b.Ask({0x14, 0xFF, 0xFF, 0xFF}), "ClearDiagnosticInformation response");
  EXPECT_EQ(b.Ask({0x19, 0x01, 0xFF}), "ReadDTCInformation response reportNumberOfDTCByStatusMask: 0 DTCs");
  EXPECT_EQ(b.Ask({0x85, 0x01}), "negative response to ControlDTCSetting: serviceNotSupported (11)");
  // A routine that takes two seconds: "pending" at once, the answer then.
  EXPECT_EQ(b.Ask({0x31, 0x01, 0xFF, 0x00}, 2500000),
            "negative response to RoutineControl: requestCorrectlyReceivedResponsePending (78) | "
            "RoutineControl response startRoutine FF00: 00");
}

TEST(SimEcu, TheSessionEndsWithoutTesterPresentAndDm1IsBroadcast) {
  Bench b;
  EXPECT_EQ(b.Ask({0x10, 0x03}), "DiagnosticSessionControl response extendedDiagnosticSession, P2 50 ms, P2* 5000 ms");
  EXPECT_EQ(b.Ecu.Session(), 3);
  // Kept by tester present every two seconds, then left alone.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b.Ask({0x3E, 0x80}, 2000000), "");
    EXPECT_EQ(b.Ecu.Session(), 3);
  }
  b.Run(SimEcu::SessionTimeoutUs + 100000);
  EXPECT_EQ(b.Ecu.Session(), 1);
  // Its DM1 once a second, reassembled from the broadcast.
  ASSERT_GE(b.Groups.size(), 10u);
  const TJ1939Message &dm1 = b.Groups.back();
  EXPECT_EQ(dm1.Transport, TJ1939Message::TTransport::Broadcast);
  EXPECT_EQ(dm1.Pgn, 65226u);
  EXPECT_EQ(dm1.State, TJ1939Message::TState::Complete);
  EXPECT_EQ(DescribeJ1939(dm1), "amber warning lamp on; SPN 110 FMI 0 seen 1; SPN 190 FMI 2 seen 1");
  // Its address claimed when it started, and again when asked.
  const auto claims = [&b] {
    return std::count_if(b.Groups.begin(), b.Groups.end(), [](const TJ1939Message &m) {
      return m.Pgn == 0xEE00 && m.Source == 0x00 && DescribeJ1939(m).starts_with("address claimed: NAME 000000000000002A");
    });
  };
  EXPECT_EQ(claims(), 1);
  TFrame request{};
  SetExtended(request, true);
  request.ID = 0x18EAFFF9;
  request.DLC = 3;
  request.Data[1] = 0xEE;
  b.Ecu.Hear(request, b.Now);
  b.Run(100000);
  EXPECT_EQ(claims(), 2);
}

} // namespace
