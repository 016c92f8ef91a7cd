// SPDX-License-Identifier: GPL-3.0-or-later
// J1939's identifiers taken apart, and its transport protocol reassembled:
// broadcast and connection, packets asked for again, and broken sessions.

#include "protocol/J1939.h"

#include <gtest/gtest.h>

namespace {

// Builds a 29-bit frame, as J1939 uses, whose DLC grows by one for each byte given, so a
// three-byte request stays three bytes long.
TFrame Frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
  TFrame m{};
  SetExtended(m, true);
  m.ID = id;
  for (uint8_t b : bytes)
    m.Data[m.DLC++] = b;
  return m;
}

// Each Take moves the clock on by gapUs, 50 ms unless given, so only a gap passed on purpose
// reaches a transport timeout.
struct Monitored {
  TJ1939Monitor Monitor;
  std::vector<TJ1939Message> Out;
  int64_t Us = 0;
  void Take(const TFrame &m, int64_t gapUs = 50000) { Monitor.Take(m, TDirection::Rx, Us += gapUs, Out); }
};

TEST(J1939, IdentifiersOfBothFormats) {
  // 0x18FEF100 has priority 0x18 >> 2 = 6. Its PDU format FE is F0 or above, so FE F1 is the PGN
  // 0xFEF1 = 65265 and the destination is global.
  const TJ1939Id pdu2 = SplitJ1939Id(0x18FEF100);
  EXPECT_EQ(pdu2.Priority, 6);
  EXPECT_EQ(pdu2.Pgn, 65265u);
  EXPECT_EQ(pdu2.Source, 0x00);
  EXPECT_EQ(pdu2.Destination, J1939Global);
  EXPECT_EQ(J1939GroupName(pdu2.Pgn), "CCVS1");
  // Below F0 the PDU specific byte is the destination instead: here the PGN is 0xEA00 = 59904, the
  // destination 00 and the source F9.
  const TJ1939Id pdu1 = SplitJ1939Id(0x18EA00F9); // a request to address 00
  EXPECT_EQ(pdu1.Pgn, 59904u);
  EXPECT_EQ(pdu1.Destination, 0x00);
  EXPECT_EQ(pdu1.Source, 0xF9);
  // Bit 24 of 0x0DFE0000 is the data page, and it becomes bit 16 of the PGN.
  EXPECT_EQ(SplitJ1939Id(0x0DFE0000).Pgn, 0x1FE00u); // data page 1
  Monitored run;
  run.Take(Frame(0x0CF00400, {1, 2, 3, 4, 5, 6, 7, 8}));
  TFrame standard = Frame(0x123, {1});
  SetExtended(standard, false); // no J1939
  run.Take(standard);
  // Only the extended frame reaches Out: priority 0x0C >> 2 = 3, PGN 0xF004 = 61444.
  ASSERT_EQ(run.Out.size(), 1u);
  EXPECT_EQ(run.Out[0].Pgn, 61444u);
  EXPECT_EQ(run.Out[0].Priority, 3);
  EXPECT_EQ(run.Out[0].Transport, TJ1939Message::TTransport::Frame);
}

TEST(J1939, BroadcastAndConnectionTransfersReassemble) {
  Monitored run;
  // BAM of DM1, 10 bytes in 2 packets, from 00.
  run.Take(Frame(0x1CECFF00, {0x20, 10, 0, 2, 0xFF, 0xCA, 0xFE, 0x00}));
  // The first data byte is the sequence number. Packet 2 brings 8, 9 and 10, and its 0xFF padding
  // beyond the announced 10 bytes is dropped.
  run.Take(Frame(0x1CEBFF00, {1, 1, 2, 3, 4, 5, 6, 7}));
  run.Take(Frame(0x1CEBFF00, {2, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF}));
  // RTS from 00 to F9 of 16 bytes in 3 packets; CTS for 2, then the third
  // asked for again after a CTS from packet 3.
  run.Take(Frame(0x1CECF900, {0x10, 16, 0, 3, 2, 0xEC, 0xFE, 0x00}));
  // F9's CTS grants 2 packets from packet 1, and the one below asks for 1 packet from packet 3.
  // The PGN bytes EC FE 00, read little-endian, give 0xFEEC = 65260.
  run.Take(Frame(0x1CEC00F9, {0x11, 2, 1, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}));
  run.Take(Frame(0x1CEBF900, {1, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}));
  run.Take(Frame(0x1CEBF900, {2, 'H', 'I', 'J', 'K', 'L', 'M', 'N'}));
  run.Take(Frame(0x1CEC00F9, {0x11, 1, 3, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}));
  run.Take(Frame(0x1CEBF900, {3, 'O', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The broadcast ended first, so it is Out[0]; its PGN bytes CA FE 00 give 0xFECA = 65226.
  ASSERT_EQ(run.Out.size(), 2u);
  EXPECT_EQ(run.Out[0].Transport, TJ1939Message::TTransport::Broadcast);
  EXPECT_EQ(run.Out[0].Pgn, 65226u);
  EXPECT_EQ(run.Out[0].Payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(run.Out[1].Transport, TJ1939Message::TTransport::Connection);
  EXPECT_EQ(run.Out[1].Pgn, 65260u);
  EXPECT_EQ(run.Out[1].Destination, 0xF9);
  EXPECT_EQ(std::string(run.Out[1].Payload.begin(), run.Out[1].Payload.end()), "ABCDEFGHIJKLMNOP");
}

// The same node's broadcasts on two buses at once: each bus's transfer is
// its own.
TEST(J1939, TransfersOnTwoBusesStayApart) {
  Monitored run;
  auto on = [](int channel, TFrame f) {
    f.Channel = static_cast<uint8_t>(channel);
    return f;
  };
  // Channel 2's 9-byte broadcast completes first and so is Out[0]. Both share identifier and PGN,
  // so only the channel keeps the two apart.
  run.Take(on(1, Frame(0x1CECFF00, {0x20, 10, 0, 2, 0xFF, 0xCA, 0xFE, 0x00})));
  run.Take(on(2, Frame(0x1CECFF00, {0x20, 9, 0, 2, 0xFF, 0xCA, 0xFE, 0x00})));
  run.Take(on(1, Frame(0x1CEBFF00, {1, 1, 2, 3, 4, 5, 6, 7})));
  run.Take(on(2, Frame(0x1CEBFF00, {1, 11, 12, 13, 14, 15, 16, 17})));
  run.Take(on(2, Frame(0x1CEBFF00, {2, 18, 19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
  run.Take(on(1, Frame(0x1CEBFF00, {2, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF})));
  ASSERT_EQ(run.Out.size(), 2u);
  EXPECT_EQ(run.Out[0].State, TJ1939Message::TState::Complete) << run.Out[0].Problem;
  EXPECT_EQ(run.Out[0].Payload, (std::vector<uint8_t>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(run.Out[1].State, TJ1939Message::TState::Complete) << run.Out[1].Problem;
  EXPECT_EQ(run.Out[1].Payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Our own broadcasts read back whole, from the shortest to the longest the
// protocol carries; what one frame holds or TP cannot carry is not segmented.
TEST(J1939, BroadcastSegmentationReadsBack) {
  // 9 bytes is the shortest length that needs transport, and 255 packets × 7 bytes = 1785 the
  // longest.
  for (size_t n : {9u, 14u, 15u, 1785u}) {
    std::vector<uint8_t> payload(n);
    for (size_t i = 0; i < n; ++i)
      payload[i] = static_cast<uint8_t>(i * 3);
    Monitored run;
    for (const TFrame &m : J1939BroadcastSegment(6, 0x1FF00, 0x80, payload))
      run.Take(m);
    ASSERT_EQ(run.Out.size(), 1u) << n;
    EXPECT_EQ(run.Out[0].Pgn, 0x1FF00u);
    EXPECT_EQ(run.Out[0].Priority, 6);
    EXPECT_EQ(run.Out[0].Source, 0x80);
    EXPECT_EQ(run.Out[0].Payload, payload);
  }
  // 8 bytes fit one frame and 1786 exceed 255 packets, so neither is segmented.
  EXPECT_TRUE(J1939BroadcastSegment(6, 0xFF00, 0x80, std::vector<uint8_t>(8)).empty());
  EXPECT_TRUE(J1939BroadcastSegment(6, 0xFF00, 0x80, std::vector<uint8_t>(1786)).empty());
}

// The extended protocol: 2000 bytes from 80 to 90 in two windows, each
// opened by a CTS and placed by the sender's data packet offset; the
// second window asked for again from its third packet.
TEST(J1939, ExtendedTransfersReassembleAcrossOffsets) {
  Monitored run;
  std::vector<uint8_t> sent(2000);
  for (size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<uint8_t>(i * 13 + 5);
  // number counts packets from 1 across all 2000 bytes, while sequence is the packet's place in
  // the current window. Bytes past the payload stay 0xFF.
  auto packet = [&](uint32_t number, uint8_t sequence) {
    TFrame m = Frame(0x1CC79080, {sequence, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (size_t k = 0; k < 7 && (number - 1) * 7 + k < sent.size(); ++k)
      m.Data[1 + k] = sent[(number - 1) * 7 + k];
    run.Take(m, 1000);
  };
  // The RTS (0x14) gives a size of D0 07 00 00 = 2000 bytes and a PGN of 00 23 01 = 0x12300; 2000
  // / 7 rounds up to 286 packets.
  run.Take(Frame(0x1CC89080, {0x14, 0xD0, 0x07, 0, 0, 0x00, 0x23, 0x01}));
  // The CTS grants 255 packets from packet 01 00 00 = 1, and the DPO's offset 0 makes sequence n
  // packet n.
  run.Take(Frame(0x1CC88090, {0x15, 255, 1, 0, 0, 0x00, 0x23, 0x01}));
  run.Take(Frame(0x1CC89080, {0x16, 255, 0, 0, 0, 0x00, 0x23, 0x01}));
  for (uint32_t n = 1; n <= 255; ++n)
    packet(n, static_cast<uint8_t>(n));
  // This window asks from 00 01 00 = 256, and offset 255 makes sequence 1 packet 256. Only five
  // packets come before the receiver asks again.
  run.Take(Frame(0x1CC88090, {0x15, 31, 0x00, 0x01, 0, 0x00, 0x23, 0x01}));
  run.Take(Frame(0x1CC89080, {0x16, 31, 255, 0, 0, 0x00, 0x23, 0x01}));
  for (uint32_t n = 256; n <= 260; ++n)
    packet(n, static_cast<uint8_t>(n - 255));
  // The request restarts at 0x0102 = 258 with offset 0x0101 = 257, so sequences 1 to 29 cover
  // packets 258 to 286, and 258 to 260 arrive a second time.
  run.Take(Frame(0x1CC88090, {0x15, 29, 0x02, 0x01, 0, 0x00, 0x23, 0x01}));
  run.Take(Frame(0x1CC89080, {0x16, 29, 0x01, 0x01, 0, 0x00, 0x23, 0x01}));
  for (uint32_t n = 258; n <= 286; ++n)
    packet(n, static_cast<uint8_t>(n - 257));
  // A window placed beyond what came: packets would be missing.
  run.Take(Frame(0x1CC89080, {0x14, 0xD0, 0x07, 0, 0, 0x00, 0x23, 0x01}));
  // Offset 5 and sequence 1 name packet 6 of a fresh transfer, where packet 1 is due.
  run.Take(Frame(0x1CC89080, {0x16, 10, 5, 0, 0, 0x00, 0x23, 0x01}));
  packet(6, 1);
  ASSERT_EQ(run.Out.size(), 2u);
  EXPECT_EQ(run.Out[0].Transport, TJ1939Message::TTransport::Extended);
  EXPECT_EQ(run.Out[0].Pgn, 0x12300u);
  EXPECT_EQ(run.Out[0].Source, 0x80);
  EXPECT_EQ(run.Out[0].Destination, 0x90);
  EXPECT_EQ(run.Out[0].State, TJ1939Message::TState::Complete);
  EXPECT_EQ(run.Out[0].Payload, sent);
  EXPECT_EQ(run.Out[1].Problem, "packet 6 where 1 was due");
}

TEST(J1939, NetworkManagementAndTroubleCodesAreSaid) {
  Monitored run;
  // The NAME reads little-endian as 0x900A80112460002A. The low 21 bits give identity 42, the next
  // 11 bits manufacturer 0x123 = 291. Byte 0x11 gives ECU instance 1 and function instance 2. 0x0A
  // >> 1 gives vehicle system 5, and the top bit of 0x90 means self-configurable.
  run.Take(Frame(0x18EEFF80, {0x2A, 0x00, 0x60, 0x24, 0x11, 0x80, 0x0A, 0x90}));
  // A claim from FE, the null address, is said as one that cannot claim. Its top byte 0x10 clears
  // the self-configurable bit.
  run.Take(Frame(0x18EEFFFE, {0x2A, 0x00, 0x60, 0x24, 0x11, 0x80, 0x0A, 0x10}));
  run.Take(Frame(0x18EA80F9, {0x00, 0xEE, 0x00}));
  // Control byte 01 makes this a negative acknowledgement of the PGN in bytes 5 to 7.
  run.Take(Frame(0x18E8FF80, {0x01, 0xFF, 0xFF, 0xFF, 0xF9, 0xCA, 0xFE, 0x00}));
  // Lamp byte 0x04 sets the amber bits 3-2. SPN 0x006E is 110, the FMI is the low five bits of
  // 0x00, and 0x01 is the count.
  run.Take(Frame(0x18FECA00, {0x04, 0xFF, 0x6E, 0x00, 0x00, 0x01, 0xFF, 0xFF}));
  run.Take(Frame(0x18FECA01, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
  // SPN 520192 needs the top bits from the FMI's byte.
  run.Take(Frame(0x18FECB02, {0x40, 0xFF, 0x00, 0xF0, 0xE3, 0x85, 0xFF, 0xFF}));
  run.Take(Frame(0x18FEF100, {1, 2, 3, 4, 5, 6, 7, 8}));
  // For the SPN frame above: 0x00, 0xF0 and the top three bits of 0xE3 give 0x7F000 = 520192, with
  // FMI 0xE3 & 0x1F = 3 and count 0x85 & 0x7F = 5. CCVS1 yields an empty string.
  std::vector<std::string> said;
  for (const TJ1939Message &m : run.Out)
    said.push_back(DescribeJ1939(m));
  // "NAME" and 16 hex digits take 21 characters, so substr(21) reuses the field list for the
  // second claim.
  const std::string name = "NAME 900A80112460002A (identity 42, manufacturer 291, function 128, ECU instance 1, "
                           "function instance 2, vehicle system 5, industry group 1";
  EXPECT_EQ(said, (std::vector<std::string>{
                      "address claimed: " + name + ", self-configurable)",
                      "cannot claim an address: NAME 100A80112460002A" + name.substr(21) + ")",
                      "request for PGN 0EE00 AC",
                      "negative acknowledgement of PGN 0FECA DM1",
                      "amber warning lamp on; SPN 110 FMI 0 seen 1",
                      "lamps off; no trouble codes",
                      "malfunction lamp on; SPN 520192 FMI 3 seen 5",
                      "",
                  }));
}

TEST(J1939, BrokenSessionsAreSaidWithTheirReason) {
  Monitored run;
  run.Take(Frame(0x1CECFF00, {0x20, 20, 0, 3, 0xFF, 0xCA, 0xFE, 0x00}));
  // Packet 2 with nothing before it breaks the session; the repeated BAM opens a new one.
  run.Take(Frame(0x1CEBFF00, {2, 1, 2, 3, 4, 5, 6, 7}));
  run.Take(Frame(0x1CECFF00, {0x20, 20, 0, 3, 0xFF, 0xCA, 0xFE, 0x00}));
  run.Take(Frame(0x1CEBFF00, {1, 1, 2, 3, 4, 5, 6, 7}));
  // After packet 1's 7 bytes, an 800 ms gap times the session out. This late packet makes no
  // second entry.
  run.Take(Frame(0x1CEBFF00, {2, 1, 2, 3, 4, 5, 6, 7}), 800000); // past T1
  run.Take(Frame(0x1CECF900, {0x10, 16, 0, 3, 2, 0xEC, 0xFE, 0x00}));
  // Control 0xFF from the receiver F9 aborts with reason 3.
  run.Take(Frame(0x1CEC00F9, {0xFF, 3, 0xFF, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}));
  // 2 packets hold at most 14 bytes, fewer than the 20 announced.
  run.Take(Frame(0x1CECFF00, {0x20, 20, 0, 2, 0xFF, 0xCA, 0xFE, 0x00}));
  run.Take(Frame(0x1CECFF00, {0x20, 30, 0, 5, 0xFF, 0xCA, 0xFE, 0x00}));
  // Finish closes the 30-byte broadcast that never got a packet.
  run.Monitor.Finish(run.Out);
  std::vector<std::string> problems;
  for (const TJ1939Message &m : run.Out)
    problems.push_back(m.State == TJ1939Message::TState::Broken ? m.Problem : "complete");
  EXPECT_EQ(problems, (std::vector<std::string>{"packet 2 where 1 was due", "timed out after 7 of 20 bytes",
                                                "aborted (reason 3)", "announces 20 bytes in 2 packets",
                                                "the frames end after 0 of 30 bytes"}));
}

} // namespace
