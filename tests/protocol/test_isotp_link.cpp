// SPDX-License-Identifier: GPL-3.0-or-later
// Two ends of an ISO-TP connection on one bus: every length crosses with
// the receiver's block size and separation kept, and each way a transfer
// fails is said.

#include "protocol/IsoTpLink.h"

#include <gtest/gtest.h>

namespace {

// A bus between two ends: each frame one end puts out reaches the other
// (and its own, as a bus does) at the moment it is polled.
struct Bus {
  TIsoTpLink Tester, Ecu;
  std::vector<std::pair<int64_t, TFrame>> Wire; // what crossed, when
  std::vector<TIsoTpLink::TEvent> TesterEvents, EcuEvents;
  Bus(TIsoTpLinkConfig tester, TIsoTpLinkConfig ecu) : Tester(tester), Ecu(ecu) {}
  // Runs both ends from fromUs to toUs in steps of stepUs.
  void Run(int64_t fromUs, int64_t toUs, int64_t stepUs = 100) {
    for (int64_t now = fromUs; now <= toUs; now += stepUs)
      for (int again = 0; again < 4; ++again) {
        std::vector<TFrame> out;
        Tester.Poll(now, out, TesterEvents);
        Ecu.Poll(now, out, EcuEvents);
        for (const TFrame &m : out) {
          Wire.emplace_back(now, m);
          Tester.Take(m, now);
          Ecu.Take(m, now);
        }
      }
  }
};

TIsoTpLinkConfig Config(uint32_t tx, uint32_t rx, uint8_t blockSize = 0, uint8_t stmin = 0) {
  TIsoTpLinkConfig c;
  c.TxId = tx;
  c.RxId = rx;
  c.BlockSize = blockSize;
  c.STmin = stmin;
  return c;
}

TEST(IsoTpLink, EveryLengthCrossesWithTheReceiversBlockSizeAndSeparation) {
  for (size_t length : {1, 7, 8, 62, 4095})
    for (auto [blockSize, stmin] : {std::pair<uint8_t, uint8_t>{0, 0}, {4, 5}}) {
      Bus bus(Config(0x7E0, 0x7E8), Config(0x7E8, 0x7E0, blockSize, stmin));
      std::vector<uint8_t> payload(length);
      for (size_t i = 0; i < length; ++i)
        payload[i] = static_cast<uint8_t>(i * 13);
      ASSERT_TRUE(bus.Tester.Send(payload, 0));
      // One transfer at a time (a single frame is sent at once).
      EXPECT_EQ(bus.Tester.Send(payload, 0), length <= 7);
      bus.Run(0, 5000000);
      ASSERT_EQ(bus.EcuEvents.size(), length <= 7 ? 2u : 1u) << length;
      EXPECT_EQ(bus.EcuEvents[0].Kind, TIsoTpLink::TEventKind::Received);
      EXPECT_EQ(bus.EcuEvents[0].Payload, payload);
      ASSERT_EQ(bus.TesterEvents.size(), length <= 7 ? 2u : 1u);
      EXPECT_EQ(bus.TesterEvents[0].Kind, TIsoTpLink::TEventKind::Sent);
      // Consecutive frames of a block at least STmin apart (the first after
      // a flow control goes at once, as the kernel's stack sends it), and a
      // flow control after each block.
      int64_t last = -1;
      int sinceFlow = 0, flows = 0;
      for (const auto &[at, m] : bus.Wire) {
        if (m.ID == 0x7E8) {
          ++flows;
          sinceFlow = 0;
          last = -1;
          continue;
        }
        if ((m.Data[0] >> 4) != 2)
          continue;
        if (last >= 0) {
          EXPECT_GE(at - last, stmin * 1000) << length;
        }
        last = at;
        ++sinceFlow;
        if (blockSize > 0) {
          EXPECT_LE(sinceFlow, blockSize);
        }
      }
      const size_t consecutive = length <= 7 ? 0 : (length - 6 + 6) / 7;
      EXPECT_EQ(flows, length <= 7 ? 0 : blockSize == 0 ? 1 : 1 + static_cast<int>((consecutive - 1) / blockSize));
    }
}

// Two ends on CAN FD: both ways, every form (a classic single frame, one
// with its length in the second byte, first frames below and beyond 4095
// bytes) crosses whole, in frames of the framing's length with its
// bit-rate switch, and a monitor on the bus reassembles the same.
TEST(IsoTpLink, CanFdTransfersCrossBothWays) {
  for (size_t length : {5, 40, 62, 63, 500, 5000}) {
    TIsoTpLinkConfig tester = Config(0x7E0, 0x7E8), ecu = Config(0x7E8, 0x7E0, 8, 1);
    tester.Framing = ecu.Framing = {true, true, 64};
    Bus bus(tester, ecu);
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i)
      payload[i] = static_cast<uint8_t>(i * 7 + length);
    ASSERT_TRUE(bus.Tester.Send(payload, 0));
    bus.Run(0, 2000000);
    std::vector<uint8_t> answer(payload.rbegin(), payload.rend());
    ASSERT_TRUE(bus.Ecu.Send(answer, 2000000));
    bus.Run(2000000, 4000000);
    ASSERT_EQ(bus.EcuEvents.size(), 2u) << length;
    EXPECT_EQ(bus.EcuEvents[0].Kind, TIsoTpLink::TEventKind::Received);
    EXPECT_EQ(bus.EcuEvents[0].Payload, payload);
    ASSERT_EQ(bus.TesterEvents.size(), 2u) << length;
    EXPECT_EQ(bus.TesterEvents[1].Kind, TIsoTpLink::TEventKind::Received);
    EXPECT_EQ(bus.TesterEvents[1].Payload, answer);
    TIsoTpMonitor monitor;
    std::vector<TIsoTpMessage> seen;
    for (size_t i = 0; i < bus.Wire.size(); ++i) {
      const TFrame &m = bus.Wire[i].second;
      EXPECT_TRUE(IsFd(m) && (m.Flags & frameflag::BitRateSwitch)) << length;
      // Every frame but a message's last fills the framing.
      const bool last = i + 1 == bus.Wire.size() || bus.Wire[i + 1].second.ID != m.ID;
      if ((m.Data[0] >> 4) == 2 && !last) {
        EXPECT_EQ(FrameLength(m), 64) << length;
      }
      monitor.Take(m, TDirection::Rx, bus.Wire[i].first, seen);
    }
    ASSERT_EQ(seen.size(), 2u) << length;
    EXPECT_EQ(seen[0].Payload, payload);
    EXPECT_EQ(seen[1].Payload, answer);
  }
  // A classic end refuses what only CAN FD carries.
  TIsoTpLink classic(Config(0x7E0, 0x7E8));
  EXPECT_FALSE(classic.Send(std::vector<uint8_t>(4096), 0));
}

TEST(IsoTpLink, FailuresAreSaid) {
  // No flow control comes: the sender gives up after N_Bs.
  TIsoTpLink alone(Config(0x7E0, 0x7E8));
  std::vector<TFrame> out;
  std::vector<TIsoTpLink::TEvent> events;
  ASSERT_TRUE(alone.Send(std::vector<uint8_t>(20, 1), 0));
  alone.Poll(0, out, events);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(alone.NextDueUs(), 1000001);
  alone.Poll(1000001, out, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Problem, "no flow control within 1.000 s");
  EXPECT_FALSE(alone.Sending());
  // Overflow, and a receive that stops half way.
  auto frame = [](uint32_t id, std::initializer_list<uint8_t> bytes) {
    TFrame m{};
    m.ID = id;
    for (uint8_t b : bytes)
      m.Data[m.DLC++] = b;
    return m;
  };
  events.clear();
  ASSERT_TRUE(alone.Send(std::vector<uint8_t>(20, 1), 0));
  alone.Take(frame(0x7E8, {0x32, 0, 0}), 10);
  alone.Take(frame(0x7E8, {0x10, 20, 1, 2, 3, 4, 5, 6}), 20);
  alone.Take(frame(0x7E8, {0x22, 1, 2, 3, 4, 5, 6, 7}), 30);
  alone.Take(frame(0x7E8, {0x10, 20, 1, 2, 3, 4, 5, 6}), 40);
  out.clear();
  alone.Poll(2000000, out, events);
  std::vector<std::string> problems;
  for (const auto &e : events)
    problems.push_back(e.Problem);
  EXPECT_EQ(problems, (std::vector<std::string>{"the receiver said overflow", "consecutive frame 2 where 1 was due",
                                                "timed out after 6 of 20 bytes"}));
  // Each first frame was answered with a flow control (and the first of the
  // send before).
  EXPECT_EQ(out.size(), 3u);
}

} // namespace

namespace {

// Only frames of the identifier's own kind are the answer: an extended
// 0x7E8 is another identifier than the standard 0x7E8.
TEST(IsoTpLink, AnAnswerOfTheOtherKindIsNotTaken) {
  TIsoTpLink tester(Config(0x7E0, 0x7E8));
  std::vector<TFrame> out;
  std::vector<TIsoTpLink::TEvent> events;
  ASSERT_TRUE(tester.Send({0x22, 0xF1, 0x90}, 0));
  tester.Poll(0, out, events);
  TFrame answer{};
  answer.ID = 0x7E8;
  answer.DLC = 8;
  const uint8_t bytes[8] = {0x03, 0x62, 0xF1, 0x90, 0, 0, 0, 0};
  std::copy(bytes, bytes + 8, answer.Data);
  SetExtended(answer, true);
  tester.Take(answer, 100);
  tester.Poll(100, out, events);
  for (const TIsoTpLink::TEvent &e : events)
    EXPECT_NE(e.Kind, TIsoTpLink::TEventKind::Received);
  SetExtended(answer, false);
  tester.Take(answer, 200);
  tester.Poll(200, out, events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Kind, TIsoTpLink::TEventKind::Received);
  EXPECT_EQ(events.back().Payload, (std::vector<uint8_t>{0x62, 0xF1, 0x90}));
}

} // namespace
