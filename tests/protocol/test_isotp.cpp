// SPDX-License-Identifier: GPL-3.0-or-later
// ISO-TP reassembled from a bus's frames: every length a classic frame
// carries, flow control as asked, both addressings, and every way a
// transfer breaks.

#include "protocol/IsoTp.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {

TFrame Frame(uint32_t id, std::initializer_list<uint8_t> bytes, bool extended = false) {
  TFrame m{};
  SetExtended(m, extended);
  m.ID = id;
  for (uint8_t b : bytes)
    m.Data[m.DLC++] = b;
  return m;
}

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>(i * 7 + 1);
  return p;
}

struct Monitored {
  TIsoTpMonitor Monitor;
  std::vector<TIsoTpMessage> Out;
  int64_t Us = 0;
  explicit Monitored(TIsoTpOptions o = {}) : Monitor(std::move(o)) {}
  void Take(const TFrame &m, int64_t gapUs = 1000) { Monitor.Take(m, TDirection::Rx, Us += gapUs, Out); }
};

TEST(IsoTp, EveryLengthAndAddressingReassemblesWhatWasSegmented) {
  for (bool extendedAddressing : {false, true})
    for (size_t length : {1, 6, 7, 8, 62, 63, 4095}) {
      TIsoTpOptions o;
      o.ExtendedAddressing = extendedAddressing;
      Monitored run(o);
      const std::vector<uint8_t> payload = Counting(length);
      const int ae = extendedAddressing ? 0xF1 : -1;
      const auto frames = IsoTpSegment(payload, 0x18DA10F1, true, ae);
      const size_t room = extendedAddressing ? 6 : 7;
      // A single frame, or a first frame of room - 1 bytes and the rest in
      // consecutive frames of room bytes.
      ASSERT_EQ(frames.size(), length <= room ? 1 : 1 + (length - (room - 1) + room - 1) / room) << length;
      for (const TFrame &f : frames) {
        EXPECT_EQ(f.DLC, 8);
        run.Take(f);
      }
      ASSERT_EQ(run.Out.size(), 1u) << length << " " << extendedAddressing;
      const TIsoTpMessage &m = run.Out[0];
      EXPECT_EQ(m.State, TIsoTpMessage::TState::Complete) << m.Problem;
      EXPECT_EQ(m.Payload, payload);
      EXPECT_EQ(m.Length, length);
      EXPECT_EQ(m.Id, 0x18DA10F1u);
      EXPECT_EQ(m.AddressExtension, ae);
      EXPECT_EQ(m.EndUs - m.StartUs, static_cast<int64_t>(frames.size() - 1) * 1000);
    }
  // Unpadded frames are as short as their data.
  const auto bare = IsoTpSegment(Counting(10), 0x7E0, false, -1, std::nullopt);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].DLC, 5);
  EXPECT_TRUE(IsoTpSegment({}, 0x7E0, false).empty());
  EXPECT_TRUE(IsoTpSegment(Counting(4096), 0x7E0, false).empty());
}

// CAN FD's frames as a sender segments them (a segmenter of this test's own):
// single frames up to the frame's bytes less two with the length in their
// second byte, first frames of the transfer's frame length with the
// message's length beyond 4095 in four bytes, consecutive frames of that
// length, the last padded to a CAN FD length.
std::vector<TFrame> FdSegments(const std::vector<uint8_t> &payload, int frameLength) {
  std::vector<TFrame> frames;
  auto frame = [&frames](std::vector<uint8_t> bytes) {
    TFrame f{};
    f.ID = 0x7E0;
    f.Flags = frameflag::Fd;
    while (FdLength(FdDlc(static_cast<int>(bytes.size()))) != static_cast<int>(bytes.size()))
      bytes.push_back(0xCC);
    f.DLC = static_cast<uint8_t>(FdDlc(static_cast<int>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), f.Data);
    frames.push_back(f);
  };
  const size_t n = payload.size();
  if (n <= static_cast<size_t>(frameLength - 2)) {
    std::vector<uint8_t> b{0x00, static_cast<uint8_t>(n)};
    b.insert(b.end(), payload.begin(), payload.end());
    frame(b);
    return frames;
  }
  std::vector<uint8_t> b = n <= 4095 ? std::vector<uint8_t>{static_cast<uint8_t>(0x10 | n >> 8), static_cast<uint8_t>(n)}
                                     : std::vector<uint8_t>{0x10, 0x00, static_cast<uint8_t>(n >> 24),
                                                            static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                                            static_cast<uint8_t>(n)};
  size_t at = std::min(n, static_cast<size_t>(frameLength) - b.size());
  b.insert(b.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(at));
  frame(b);
  for (uint8_t sn = 1; at < n; sn = (sn + 1) & 0x0F) {
    const size_t take = std::min(n - at, static_cast<size_t>(frameLength - 1));
    std::vector<uint8_t> c{static_cast<uint8_t>(0x20 | sn)};
    c.insert(c.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
             payload.begin() + static_cast<std::ptrdiff_t>(at + take));
    frame(c);
    at += take;
  }
  return frames;
}

// The same tester and ECU on two buses at once: each bus's transfer finds
// its own flow control and frames.
TEST(IsoTp, TransfersOnTwoBusesStayApart) {
  Monitored run;
  std::vector<TFrame> one = IsoTpSegment(Counting(20), 0x7E0, false), two = IsoTpSegment(Counting(30), 0x7E0, false);
  for (TFrame &f : two)
    f.Channel = 2;
  TFrame flowTwo = Frame(0x7E8, {0x30, 0, 0});
  flowTwo.Channel = 2;
  run.Take(one[0]);
  run.Take(two[0]);
  run.Take(flowTwo);
  run.Take(Frame(0x7E8, {0x30, 0, 0}));
  for (size_t i = 1; i < two.size(); ++i) {
    run.Take(two[i]);
    if (i < one.size())
      run.Take(one[i]);
  }
  ASSERT_EQ(run.Out.size(), 2u);
  for (const TIsoTpMessage &m : run.Out) {
    EXPECT_EQ(m.State, TIsoTpMessage::TState::Complete) << m.Problem;
    EXPECT_TRUE(m.HasFlow);
  }
  EXPECT_EQ(run.Out[0].Payload, Counting(20));
  EXPECT_EQ(run.Out[1].Payload, Counting(30));
}

TEST(IsoTp, CanFdTransfersOfEveryFormReassemble) {
  for (int frameLength : {16, 64})
    for (size_t length : {9, 14, 20, 62, 63, 200, 4095, 5000, 70000}) {
      Monitored run;
      const std::vector<uint8_t> payload = Counting(length);
      for (const TFrame &f : FdSegments(payload, frameLength))
        run.Take(f);
      ASSERT_EQ(run.Out.size(), 1u) << length << " in frames of " << frameLength;
      EXPECT_EQ(run.Out[0].State, TIsoTpMessage::TState::Complete) << run.Out[0].Problem;
      EXPECT_EQ(run.Out[0].Length, length);
      EXPECT_EQ(run.Out[0].Payload, payload);
    }
  // Our own sender's frames without padding asked for are the same (single
  // frames of up to 7 bytes take the classic form, which CAN FD keeps).
  for (int frameLength : {12, 64})
    for (size_t length : {8, 10, 62, 63, 4095, 4096, 70000}) {
      std::vector<TFrame> ours =
          IsoTpSegment(Counting(length), 0x7E0, false, -1, std::nullopt, TIsoTpFraming{true, false, frameLength});
      std::vector<TFrame> theirs = FdSegments(Counting(length), frameLength);
      ASSERT_EQ(ours.size(), theirs.size()) << length;
      for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(TFrame)), 0) << length << " frame " << i;
    }
  // A consecutive frame shorter than the first frame's before the last.
  Monitored run;
  std::vector<TFrame> frames = FdSegments(Counting(300), 64);
  frames[1].DLC = static_cast<uint8_t>(FdDlc(32));
  for (const TFrame &f : frames)
    run.Take(f);
  ASSERT_FALSE(run.Out.empty());
  EXPECT_EQ(run.Out[0].State, TIsoTpMessage::TState::Broken);
  EXPECT_EQ(run.Out[0].Problem, "consecutive frame of 32 bytes before the last");
}

TEST(IsoTp, FlowControlOfThePartnerIsStatedAndWaitAndOverflowHeeded) {
  Monitored run;
  const auto frames = IsoTpSegment(Counting(20), 0x7E8, false);
  run.Take(frames[0]);
  run.Take(Frame(0x7E0, {0x31, 0, 0})); // wait
  run.Take(Frame(0x7E0, {0x30, 4, 0xF5}));
  run.Take(frames[1]);
  run.Take(frames[2]);
  ASSERT_EQ(run.Out.size(), 1u);
  EXPECT_TRUE(run.Out[0].HasFlow);
  EXPECT_EQ(run.Out[0].BlockSize, 4);
  EXPECT_EQ(STminText(run.Out[0].STmin), "500 us");
  EXPECT_EQ(run.Out[0].Waits, 1);
  // 29-bit normal fixed addressing answers with target and source swapped.
  const auto big = IsoTpSegment(Counting(30), 0x18DAF110, true);
  run.Take(big[0]);
  run.Take(Frame(0x18DA10F1, {0x32, 0, 0}, true));
  ASSERT_EQ(run.Out.size(), 2u);
  EXPECT_EQ(run.Out[1].State, TIsoTpMessage::TState::Broken);
  EXPECT_EQ(run.Out[1].Problem, "the receiver said overflow");
  EXPECT_EQ(STminUs(0x7F), 127000u);
  EXPECT_EQ(STminUs(0x80), 127000u); // reserved
  EXPECT_EQ(STminByte(300), 0xF3);
  EXPECT_EQ(STminByte(5000), 5);
}

TEST(IsoTp, BrokenTransfersAreSaidWithTheirReason) {
  const auto frames = IsoTpSegment(Counting(40), 0x7E8, false); // first and 5 consecutive
  auto problems = [](const std::vector<TIsoTpMessage> &out) {
    std::vector<std::string> p;
    for (const TIsoTpMessage &m : out)
      p.push_back(m.State == TIsoTpMessage::TState::Broken ? m.Problem : "complete");
    return p;
  };
  Monitored missing;
  missing.Take(frames[0]);
  missing.Take(frames[2]);
  missing.Take(frames[0]);
  missing.Take(Frame(0x7E8, {0x02, 0x10, 0x01}));
  missing.Take(frames[3]);
  missing.Take(Frame(0x7E8, {0x07, 1, 2}));
  missing.Take(Frame(0x7E8, {0x40}));
  missing.Take(Frame(0x7E8, {0x10, 0x05, 1, 2, 3, 4, 5, 6}));
  missing.Take(Frame(0x7E8, {0x10, 0x20, 1, 2}));
  missing.Take(frames[0]);
  missing.Take(frames[1]);
  missing.Take(frames[2], 1500000); // past N_Cr
  missing.Take(frames[0]);
  missing.Monitor.Finish(missing.Out);
  EXPECT_EQ(problems(missing.Out),
            (std::vector<std::string>{"consecutive frame 2 where 1 was due",
                                      "cut short by a single frame",
                                      "complete",
                                      "consecutive frame 3 without a first frame",
                                      "single frame of 7 bytes in a frame of 3",
                                      "protocol control information 4 is reserved",
                                      "first frame of 5 bytes (a single frame's length)",
                                      "first frame of 4 bytes (8, or a CAN FD length, are due)",
                                      "timed out: nothing came for 1.000 s after 13 of 40 bytes",
                                      "consecutive frame 2 without a first frame",
                                      "the frames end after 6 of 40 bytes"}));
  // In a window's process, whose locale may write a decimal comma.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    Monitored late;
    late.Take(frames[0]);
    late.Take(frames[1], 1500000);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(problems(late.Out).at(0), "timed out: nothing came for 1.000 s after 6 of 40 bytes");
  }
  // A short consecutive frame before the last.
  Monitored shortFrame;
  shortFrame.Take(frames[0]);
  shortFrame.Take(Frame(0x7E8, {0x21, 1, 2}));
  EXPECT_EQ(problems(shortFrame.Out), std::vector<std::string>{"consecutive frame of 3 bytes before the last"});
}

// Many transfers open at once, as a busy 29-bit network has them: each
// flow control reaches its own transfer, and those that fall silent time out
// in the order they fell silent, each once.
TEST(IsoTp, ManyOpenTransfersEachFindItsFlowAndTimeOutInTurn) {
  TIsoTpMonitor monitor;
  std::vector<TIsoTpMessage> out;
  constexpr uint32_t Count = 3000;
  for (uint32_t i = 0; i < Count; ++i) // ECU i & FF answers tester E0 + i / 256 with 20 bytes
    monitor.Take(Frame(0x18DA0000 | (0xE0 + (i >> 8)) << 8 | (i & 0xFF), {0x10, 0x14, 1, 2, 3, 4, 5, 6}, true),
                 TDirection::Rx, i * 10, out);
  EXPECT_TRUE(out.empty());
  // The flow control of tester E0 to ECU 07 only; that transfer then goes on.
  const uint32_t ecu7 = 0x18DAE007, tester7 = 0x18DA07E0;
  monitor.Take(Frame(tester7, {0x30, 0x00, 0x05}, true), TDirection::Tx, 40000, out);
  monitor.Take(Frame(ecu7, {0x21, 7, 8, 9, 10, 11, 12, 13}, true), TDirection::Rx, 40100, out);
  monitor.Take(Frame(ecu7, {0x22, 14, 15, 16, 17, 18, 19, 20}, true), TDirection::Rx, 40200, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Id, ecu7);
  EXPECT_TRUE(out[0].HasFlow);
  EXPECT_EQ(out[0].STmin, 5);
  EXPECT_EQ(out[0].Payload.size(), 20u);
  // A second after each fell silent, every other one times out, in turn.
  out.clear();
  monitor.Take(Frame(0x123, {0}), TDirection::Rx, Count * 10 + 2000000, out);
  ASSERT_EQ(out.size(), Count - 1);
  for (size_t k = 1; k < out.size(); ++k)
    ASSERT_LT(out[k - 1].StartUs, out[k].StartUs) << k;
  EXPECT_EQ(out[0].State, TIsoTpMessage::TState::Broken);
}

TEST(IsoTp, OnlyTheChosenIdentifiersAreTransport) {
  Monitored usual;
  usual.Take(Frame(0x123, {0x02, 0x10, 0x03}));
  usual.Take(Frame(0x18FEF100, {0x02, 0x10, 0x03}, true));
  usual.Take(Frame(0x7DF, {0x02, 0x01, 0x0D}));
  ASSERT_EQ(usual.Out.size(), 1u);
  EXPECT_EQ(usual.Out[0].Id, 0x7DFu);
  TIsoTpOptions o;
  std::string why;
  o.Ids = TIdFilter::Parse("600-6FF", why);
  Monitored chosen(o);
  chosen.Take(Frame(0x7DF, {0x02, 0x01, 0x0D}));
  chosen.Take(Frame(0x641, {0x02, 0x3E, 0x00}));
  ASSERT_EQ(chosen.Out.size(), 1u);
  EXPECT_EQ(chosen.Out[0].Id, 0x641u);
}

} // namespace
