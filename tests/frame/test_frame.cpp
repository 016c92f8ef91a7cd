// SPDX-License-Identifier: GPL-3.0-or-later
// The one frame: its length codes, its length on the bus whatever its kind,
// and the adapter's record made a frame and back.

#include "frame/ErrorFrame.h"
#include "frame/FrameBits.h"
#include "frame/Numbers.h"
#include "session/WireFrame.h"

#include <gtest/gtest.h>
#include <vector>
#include <cstring>
#include <cmath>

TEST(Frame, LengthCodesOfClassicAndFdFrames) {
  const int fd[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  TFrame classic, flexible;
  flexible.Flags = frameflag::Fd;
  for (int dlc = 0; dlc < 16; ++dlc) {
    SCOPED_TRACE(dlc);
    EXPECT_EQ(FdDlc(fd[dlc]), dlc);
    classic.DLC = flexible.DLC = static_cast<uint8_t>(dlc);
    EXPECT_EQ(FrameLength(classic), std::min(dlc, 8)); // a classic code above 8 still means 8 bytes
    EXPECT_EQ(FrameLength(flexible), fd[dlc]);
  }
  EXPECT_EQ(FdDlc(13), 10); // the smallest code that holds 13 bytes: 16
  EXPECT_EQ(FdDlc(64), 15);
  SetRemote(classic, true);
  EXPECT_EQ(PayloadLength(classic), 0);
  EXPECT_EQ(FrameLength(classic), 8);
}

// Every kind of frame has a length on the bus, the longest FD frame within
// reach of its 64 bytes' bits, and none of them runs past what is counted.
TEST(Frame, FdAndErrorFramesHaveABusLength) {
  TFrame f;
  f.Flags = frameflag::Fd | frameflag::Extended;
  f.ID = 0x1FFFFFFF;
  f.DLC = 15;
  std::fill(std::begin(f.Data), std::end(f.Data), 0x55);
  const int longest = FrameBits(f);
  f.DLC = 8;
  const int eight = FrameBits(f);
  EXPECT_GT(longest, eight + 56 * 8);
  EXPECT_LT(longest, 2 * (64 * 8 + 100));
  TFrame error;
  error.Flags = frameflag::Error;
  EXPECT_GT(FrameBits(error), 14);
  EXPECT_LT(FrameBits(error), 32);
}

// SocketCAN's error reports in words, detail bytes by class; other formats'
// error frames say the frame they hit, if any.
TEST(Frame, ErrorFramesSayTheirClass) {
  auto text = [](uint32_t id, std::initializer_list<uint8_t> bytes, uint8_t flags) {
    TFrame f;
    f.ID = id;
    f.Flags = flags;
    f.DLC = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.Data);
    return ErrorText(f);
  };
  const uint8_t report = frameflag::Error | frameflag::ErrorClass;
  EXPECT_EQ(text(0x088, {0, 0, 0x04, 0x0A, 0, 0, 0, 0}, report),
            "protocol violation (bit stuffing) in the data section; bus error");
  EXPECT_EQ(text(0x204, {0, 0x14, 0, 0, 0, 0, 90, 128}, report),
            "controller: receive warning level, receive error passive; error counters: transmit 90, receive 128");
  EXPECT_EQ(text(0x013, {7, 0, 0, 0, 0x54}, report),
            "transmission timed out; arbitration lost at bit 7; transceiver: CAN-high not connected, "
            "CAN-low shorted to battery");
  EXPECT_EQ(text(0x168, {0, 0, 0x88}, report),
            "protocol violation (dominant bit not sent, while transmitting); no acknowledge; bus off; "
            "controller restarted");
  // Details a short report leaves out are unspecified, not read past it.
  EXPECT_EQ(text(0x00C, {}, report), "controller: unspecified; protocol violation (unspecified)");
  EXPECT_EQ(text(0, {}, report), "error frame of no class");
  EXPECT_EQ(text(0x123, {1, 2}, frameflag::Error), "error in a frame of identifier 123");
  EXPECT_EQ(text(0, {}, frameflag::Error), "error frame");
}

// The quick writing of a value is the general one's text, digit for digit:
// signal values of every usual kind, their neighbours one step away, and
// values at the edges of the fixed form.
TEST(Frame, ValuesAreWrittenAsTheGeneralConversionWritesThem) {
  std::vector<double> values = {0.0, -0.0, 1e-4, 9.999e-5, 1e10, 9999999999.0, 9999999999.5, 0.1 + 0.2, -2.5,
                                123456.789, 1.0 / 3, 1e-300, 5e15, -40.0, 0.30000000000000004};
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 11;
  };
  for (int i = 0; i < 200000; ++i) {
    const double raw = static_cast<double>(next() % 4000000) - 2000000;
    for (double factor : {1.0, 0.25, 0.1, 0.01, 0.4, 0.03125, 1e-5, 3.3})
      values.push_back(raw * factor - (i % 7 == 0 ? 40 : 0));
    double any;
    const uint64_t bits = next() << 11 | next();
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any))
      values.push_back(any);
    values.push_back(std::nextafter(raw * 0.1, 1e300));
  }
  for (double v : values) {
    std::string quick;
    AppendDouble(quick, v);
    ASSERT_EQ(quick, FormatDouble(v)) << std::hexfloat << v;
  }
}

TEST(WireFrame, RecordsBecomeFramesAndBack) {
  TCanMessage wire{};
  wire.IDType = 4;
  wire.RTR = 1; // any non-zero code is a remote request
  wire.DLC = 3;
  wire.ID = 0x18DAF110;
  const TFrame f = FromWire(wire, TDirection::Rx, 1234);
  EXPECT_TRUE(IsExtended(f));
  EXPECT_TRUE(IsRemote(f));
  EXPECT_EQ(f.ID, 0x18DAF110u);
  EXPECT_EQ(f.DLC, 3);
  EXPECT_EQ(f.Channel, 1);
  EXPECT_EQ(f.TimeUs, 1234);

  TFrame out;
  out.ID = 0xFFFF; // stored as typed; the bus sees it masked to 11 bits
  out.DLC = 2;
  out.Data[0] = 0xAB;
  out.Data[1] = 0xCD;
  const TCanMessage back = ToWire(out);
  EXPECT_EQ(back.IDType, 0);
  EXPECT_EQ(back.RTR, 0);
  EXPECT_EQ(back.ID, 0x7FFu);
  EXPECT_EQ(back.DLC, 2);
  EXPECT_EQ(back.Data[1], 0xCD);
  SetRemote(out, true);
  EXPECT_EQ(ToWire(out).RTR, 2);

  EXPECT_TRUE(IsClassic(out));
  out.Flags = frameflag::Fd;
  EXPECT_FALSE(IsClassic(out)); // the adapter has no record for an FD frame
  out.Flags = frameflag::Error;
  EXPECT_FALSE(IsClassic(out));
}
