// SPDX-License-Identifier: GPL-3.0-or-later
// The session on the simulated adapter, driven as the bridge drives it:
// every frame the bus carried reaches the sinks once, received frames as
// they come and sent ones when the adapter accepted them, on one time base
// that goes on across connections; the counters; the last frames taken at
// the end.

#include "SimHelpers.h"
#include "adapter/Vni_if.h"
#include "session/Session.h"
#include "transport/Libusbdyn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TFrame Frame(uint32_t id) {
  TFrame m{};
  m.ID = id;
  m.DLC = 1;
  m.Data[0] = static_cast<uint8_t>(id);
  return m;
}

class Session : public ::testing::Test {
protected:
  void SetUp() override {
    libusbdyn::ResetForTest({"libusb-0.1.so.4"});
    sim_reset();
    sim_add_adapter("A1");
    session.AddSink([this](const TLogLine &line, int64_t) { taken.push_back(line); });
    QObject::connect(&session, &TSession::Sent,
                     [this](const std::vector<TLogLine> &lines, const std::vector<std::optional<uint64_t>> &seqs) {
                       sentLines += lines.size();
                       for (const auto &seq : seqs)
                         EXPECT_TRUE(seq.has_value());
                     });
    QObject::connect(&session, &TSession::Accepted, [this](uint64_t, int64_t) { ++accepted; });
  }
  // Receives until cond holds (a minute at most).
  // Opens the adapter and starts it as every connection does.
  void Connect() {
    const int started = Count(Requests(), "01 03 03 00");
    ASSERT_TRUE(session.Open(&vni, "A1"));
    ASSERT_TRUE(session.SendSetUp(TBusConfig{}, DefaultFilterBanks()));
    ASSERT_TRUE(WaitFor([started] { return Count(Requests(), "01 03 03 00") > started; }));
  }
  bool ReceiveUntil(const std::function<bool()> &cond) {
    for (int i = 0; i < 60000 && !cond(); ++i) {
      session.Receive();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  TVNI vni;
  TSession session;
  std::vector<TLogLine> taken;
  size_t sentLines = 0;
  int accepted = 0;
};

TEST_F(Session, EveryFrameTheBusCarriedReachesTheSinksOnOneTimeBase) {
  Connect();
  for (uint32_t id : {0x101u, 0x102u}) {
    auto f = FrameBytes(0, 0, 1, id, {static_cast<uint8_t>(id)});
    sim_inject_frame("A1", f.data());
  }
  session.Transmit({Frame(0x7FF | 0x800), Frame(0x201)}); // the first masked to 7FF
  EXPECT_EQ(sentLines, 2u);
  ASSERT_TRUE(ReceiveUntil([&] { return taken.size() == 4; }));
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(session.ReceivedCount(), 2);
  EXPECT_EQ(session.SentCount(), 2);
  int tx = 0;
  for (const TLogLine &l : taken)
    if (l.Direction == TDirection::Tx) {
      ++tx;
      EXPECT_LE(l.ID, 0x7FFu);
    }
  EXPECT_EQ(tx, 2);
  const int64_t lastOfFirst = std::max(taken[2].TimeUs, taken[3].TimeUs);
  // Stopped, the frames the thread still held are taken; a new connection
  // counts from 0 and goes on after the last one's time.
  auto late = FrameBytes(0, 0, 1, 0x103, {3});
  sim_inject_frame("A1", late.data());
  for (int i = 0; i < 60000 && sim_rx_backlog("A1") > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  session.Close();
  EXPECT_EQ(taken.back().ID, 0x103u);
  Connect();
  EXPECT_EQ(session.ReceivedCount(), 0);
  auto again = FrameBytes(0, 0, 1, 0x104, {4});
  sim_inject_frame("A1", again.data());
  ASSERT_TRUE(ReceiveUntil([&] { return taken.back().ID == 0x104u; }));
  EXPECT_GE(taken.back().TimeUs, lastOfFirst);
}

// A frame the adapter has no record for is refused, not cut down to one.
TEST_F(Session, AFrameTheAdapterCannotSendIsRefused) {
  Connect();
  TFrame fd = Frame(0x123);
  fd.Flags = frameflag::Fd;
  fd.DLC = 15;
  EXPECT_FALSE(session.TransmitOne(fd).has_value());
  TFrame error = Frame(0x124);
  error.Flags = frameflag::Error;
  EXPECT_FALSE(session.TransmitOne(error).has_value());
  TFrame replayed = Frame(0x125);
  replayed.Channel = 3; // a file's bus: the frame goes on the adapter's
  EXPECT_TRUE(session.TransmitOne(replayed).has_value());
  ASSERT_TRUE(ReceiveUntil([&] { return accepted == 1; }));
  EXPECT_EQ(sim_frames_transmitted("A1"), 1);
  EXPECT_EQ(session.SentCount(), 1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Channel, 1);
  EXPECT_EQ(taken[0].Direction, TDirection::Tx);
}

} // namespace

namespace {

// Frames the adapter never accepted before the connection ended are not
// handed to the sinks (the recording, the overview) when the next
// connection's frames, numbered from 0 again, are accepted.
TEST_F(Session, FramesLeftAwaitingAcceptanceStayWithTheirConnection) {
  Connect();
  sim_set_transmit_status("A1", 0); // refused: they wait
  session.Transmit({Frame(0x301), Frame(0x302), Frame(0x303)});
  ASSERT_TRUE(WaitFor([] { return CountPrefix(Requests(), "01 05") >= 3; }));
  session.Stop();
  session.Close();
  sim_set_transmit_status("A1", 1);
  Connect();
  session.Transmit({Frame(0x401)});
  ASSERT_TRUE(ReceiveUntil([&] { return accepted == 1; }));
  ASSERT_TRUE(ReceiveUntil([&] { return !taken.empty(); }));
  for (int i = 0; i < 50; ++i)
    session.Receive();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].ID, 0x401u);
}

} // namespace
