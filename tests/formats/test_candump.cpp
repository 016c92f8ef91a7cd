// SPDX-License-Identifier: GPL-3.0-or-later
// candump's log line: what we write reads back, and what other tools write
// (or damage) reads as it should.

#include "formats/Candump.h"
#include "formats/TextFields.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TFrame CandumpMsg(uint8_t idType, uint8_t rtr, uint8_t dlc, uint32_t id) {
  TFrame m{};
  SetExtended(m, idType != 0);
  SetRemote(m, rtr != 0);
  m.DLC = dlc;
  m.ID = id;
  for (int i = 0; i < dlc && !rtr; ++i)
    m.Data[i] = static_cast<uint8_t>(0x3C + 17 * i);
  return m;
}

// Every frame the export writes reads back as the same frame and stamp.
TEST(CandumpLine, EveryWrittenKindReadsBack) {
  int64_t stamp = 1700000000123456;
  for (uint8_t idType : {0, 4})
    for (uint8_t rtr : {0, 2})
      for (uint8_t dlc = 0; dlc <= 8; ++dlc) {
        const TFrame m = CandumpMsg(idType, rtr, dlc, idType ? 0x1ABCDEF0 + dlc : 0x700 + dlc);
        const QByteArray line = CandumpLine(m, ++stamp, "vcan3");
        const std::string text = line.toStdString(); // the record's interface is a view into it
        const TCandumpRecord r = ParseCandumpLine(text);
        ASSERT_EQ(r.Kind, TCandumpKind::Frame) << line.toStdString();
        EXPECT_EQ(r.WallUs, stamp);
        EXPECT_EQ(r.Interface, "vcan3");
        EXPECT_EQ(std::memcmp(&r.Frame, &m, sizeof m), 0) << line.toStdString();
      }
}

TEST(CandumpLine, OtherToolsLinesAndDamagedOnes) {
  TCandumpRecord r = ParseCandumpLine("(1436509052.249713) vcan0 044#2A366C2BBA T\r\n");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_EQ(r.Frame.DLC, 5);
  EXPECT_EQ(r.Frame.Data[4], 0xBA);
  r = ParseCandumpLine("(0.000001) can0 12345678#11.22.33");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_TRUE(IsExtended(r.Frame));
  EXPECT_EQ(r.Frame.DLC, 3);
  // The number of digits decides the kind, not the value.
  r = ParseCandumpLine("(1.000000) can0 00000123#11");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_TRUE(IsExtended(r.Frame));
  EXPECT_EQ(r.Frame.ID, 0x123u);
  EXPECT_FALSE(IsExtended(ParseCandumpLine("(1.000000) can0 123#11").Frame));
  EXPECT_TRUE(IsRemote(ParseCandumpLine("(1.000000) can0 123#r").Frame));
  EXPECT_EQ(ParseCandumpLine("(1.000000) can0 123##311223344").Kind, TCandumpKind::FdFrame);
  EXPECT_EQ(ParseCandumpLine("(1.000000) can0 20000080#0000000000000000").Kind, TCandumpKind::Error);
  // What other writers vary: fewer decimals, short and 7-digit identifiers,
  // a remote request's raw length, a raw length suffix.
  r = ParseCandumpLine("(1.5) can0 12#11");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_EQ(r.WallUs, 1500000);
  EXPECT_FALSE(IsExtended(r.Frame));
  r = ParseCandumpLine("(1.000000) can0 1234567#");
  EXPECT_TRUE(IsExtended(r.Frame));
  EXPECT_EQ(r.Frame.ID, 0x1234567u);
  r = ParseCandumpLine("(1.000000) can0 123#R9");
  EXPECT_TRUE(IsRemote(r.Frame));
  EXPECT_EQ(r.Frame.DLC, 8);
  EXPECT_EQ(ParseCandumpLine("(1.000000) can0 123#1122334455667788_C").Frame.DLC, 12); // the code kept
  EXPECT_EQ(ParseCandumpLine("(1.000000) can0 123#1122_C").Frame.DLC, 2); // a code only an eight-byte frame has
  for (const char *bad : {"", "# a comment", "(1.000000) can0", "(x.000000) can0 123#11", "(1.) can0 123#11",
                          "(1.0000000000) can0 123#11", "(1.000000) can0 123#1", "(1.000000) can0 800#11",
                          "(1.000000) can0 123#112233445566778899", "(1.000000) can0 123#R10",
                          "(1.000000) can0 123#11 X", "(1.000000)  123#11", "(1.000000) can0 1G3#11",
                          "(1.000000) can0 123456789#11", "(1.249e13) can0 044#", "(-1.000000) can0 044#", "(1.000000) ca\x01n0 123#11"})
    EXPECT_EQ(ParseCandumpLine(bad).Kind, TCandumpKind::NotFrame) << bad;
}

// candump's screen format, as a user pipes it to a file: with -x's
// direction, -a's text, each time form, remote requests, FD and error
// frames.
TEST(CandumpLine, TheScreenFormat) {
  TCandumpRecord r = ParseCandumpLine("  can0  123   [2]  11 22");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_TRUE(r.ScreenForm);
  EXPECT_EQ(r.Stamp, TCandumpStamp::None);
  EXPECT_EQ(r.Interface, "can0");
  EXPECT_EQ(r.Frame.DLC, 2);
  EXPECT_EQ(r.Frame.Data[1], 0x22);
  r = ParseCandumpLine(" (1700000000.250000)  vcan1  1ABCDEF0   [8]  00 11 22 33 44 55 66 77   '.\"3DUfw'");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_EQ(r.Stamp, TCandumpStamp::Seconds);
  EXPECT_EQ(r.WallUs, 1700000000250000);
  EXPECT_TRUE(IsExtended(r.Frame));
  EXPECT_EQ(r.Frame.Data[7], 0x77);
  r = ParseCandumpLine(" (000.000100)  can0  TX - -  7FF   [3]  remote request");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_TRUE(r.Transmitted);
  EXPECT_EQ(r.WallUs, 100);
  EXPECT_TRUE(IsRemote(r.Frame));
  EXPECT_EQ(r.Frame.DLC, 3);
  r = ParseCandumpLine(" (2024-01-31 12:00:00.000001)  can0  123   [0] ");
  ASSERT_EQ(r.Kind, TCandumpKind::Frame);
  EXPECT_EQ(r.Stamp, TCandumpStamp::LocalDate);
  EXPECT_EQ(ParseCandumpLine("  can0  123  [12]  00 11 22 33 44 55 66 77 88 99 AA BB").Kind, TCandumpKind::FdFrame);
  EXPECT_EQ(ParseCandumpLine("  can0  20000080   [8]  00 00 00 00 00 00 00 00   ERRORFRAME").Kind,
            TCandumpKind::Error);
  for (const char *bad : {"  can0  123   [2]  11", "  can0  123   [2]  11 22 33", "  can0  123   2  11 22",
                          "  can0  123   [2]  11 2G", "  can0  800   [0]", "  can0  123   [2]  11 22 extra",
                          "  can0  123  [20]  remote request", " (0245-12-24 12:24:00.000001)  can0  123   [0] "})
    EXPECT_EQ(ParseCandumpLine(bad).Kind, TCandumpKind::NotFrame) << bad;
}

} // namespace

namespace {

// FD frames with their flags and every length, error frames with their
// class, and classic codes above 8: each line read and written back the same.
TEST(CandumpLine, FdAndErrorFramesBothWays) {
  const TCandumpRecord fd = ParseCandumpLine("(1700000000.000200) can1 18DAF110##3000102030405060708090A0B");
  ASSERT_EQ(fd.Kind, TCandumpKind::FdFrame);
  EXPECT_EQ(fd.Frame.Flags, frameflag::Fd | frameflag::BitRateSwitch | frameflag::ErrorStateIndicator | frameflag::Extended);
  EXPECT_EQ(fd.Frame.DLC, 9);
  EXPECT_EQ(PayloadLength(fd.Frame), 12);
  EXPECT_EQ(fd.Frame.Data[11], 0x0B);
  const TCandumpRecord error = ParseCandumpLine("(1700000000.000300) can0 20000004#0004000000000000");
  ASSERT_EQ(error.Kind, TCandumpKind::Error);
  EXPECT_TRUE(IsErrorFrame(error.Frame));
  EXPECT_EQ(error.Frame.ID, 4u); // controller problems
  EXPECT_EQ(error.Frame.Data[1], 0x04);
  for (const char *line : {"(1700000000.000200) can1 18DAF110##3000102030405060708090A0B",
                           "(1700000000.000300) can0 20000004#0004000000000000", "(1700000000.000400) can0 123##0",
                           "(1700000000.000500) can0 7FF##1" "00112233445566778899AABBCCDDEEFF"
                           "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF",
                           "(1700000000.000600) can0 123#1122334455667788_F", "(1700000000.000700) can0 123#R8_9"}) {
    SCOPED_TRACE(line);
    const TCandumpRecord r = ParseCandumpLine(line);
    ASSERT_NE(r.Kind, TCandumpKind::NotFrame);
    EXPECT_EQ(CandumpLine(r.Frame, r.WallUs, r.Interface), QByteArray(line));
  }
  // Bytes that make no FD length, and an FD frame beyond 64 bytes.
  EXPECT_EQ(ParseCandumpLine("(1.000000) can0 123##0112233445566778899").Kind, TCandumpKind::NotFrame);
  EXPECT_EQ(ParseCandumpLine(("(1.000000) can0 123##0" + std::string(130, '1')).c_str()).Kind, TCandumpKind::NotFrame);
}

// Decimal numbers scaled to whole ones: the stamps' usual form and every
// other one agree with their exact values, rounded; what is no number or
// beyond the range is refused.
TEST(TextFields, ScaledNumbers) {
  const std::pair<const char *, int64_t> cases[] = {
      {"1700000000.123456", 1700000000123456}, {"12.", 12000000},   {"0.5", 500000},
      {"1.2345675", 1234568},                  {"1.2345674", 1234567}, {".25", 250000},
      {"-1.5", -1500000},                      {"1.5e3", 1500000000}, {"999999999999.999999", 999999999999999999},
      {"9000000000000.5", 9000000000000500000}, {"7", 7000000},      {"0.000001", 1}};
  for (const auto &[text, expected] : cases) {
    int64_t value = 0;
    EXPECT_TRUE(textfields::ParseScaled(text, 6, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  int64_t value = 0;
  EXPECT_TRUE(textfields::ParseScaled("1.5", 9, value));
  EXPECT_EQ(value, 1500000000);
  for (const char *bad : {"", ".", "1.2.3", "abc", "1.5x", "99999999999999.5"})
    EXPECT_FALSE(textfields::ParseScaled(bad, 6, value)) << bad;
  // A fraction alone (a stamp's, after its seconds), short or long, reads as
  // the general reading does; a sign or any other character is refused.
  for (const char *fraction : {".5", ".000001", ".123456", ".1234565", ".0000004", "12.5", "0"}) {
    int64_t fixed = -1, scaled = -2;
    EXPECT_TRUE(textfields::ParseFixed(fraction, 6, fixed)) << fraction;
    EXPECT_TRUE(textfields::ParseScaled(fraction, 6, scaled)) << fraction;
    EXPECT_EQ(fixed, scaled) << fraction;
  }
  for (const char *bad : {".", ".12a", ".-1", "-.5", ".1 "})
    EXPECT_FALSE(textfields::ParseFixed(bad, 6, value)) << bad;
}

} // namespace
