// SPDX-License-Identifier: GPL-3.0-or-later
// Frame lines (the stored form of transmit list entries) and the
// hexadecimal parser.

#include "GuiHelpers.h"
#include "dialogs/UnitEditMsg.h"
#include "frame/FrameText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TFrame Msg(uint8_t idType, uint8_t rtr, uint8_t dlc, uint32_t id, std::vector<uint8_t> data = {}) {
  TFrame m{};
  SetExtended(m, idType != 0);
  SetRemote(m, rtr != 0);
  m.DLC = dlc;
  m.ID = id;
  for (size_t i = 0; i < data.size() && i < 8; ++i)
    m.Data[i] = data[i];
  return m;
}

TEST(MessageToLine, Examples) {
  EXPECT_EQ(MessageToLine("Rx", Msg(0, 0, 2, 0x123, {0x11, 0x22})), "Rx\tStd\t  123\t11\t22");
  EXPECT_EQ(MessageToLine("Tx", Msg(4, 2, 4, 0x100, {1, 2, 3, 4})), "Tx\tExt\t00100\tremote request (DLC=4)");
  EXPECT_EQ(MessageToLine("", Msg(0, 0, 0, 0x7)), "Std\t  007");
  EXPECT_EQ(MessageToLine("", Msg(4, 0, 1, 0x5, {0x0A})), "Ext\t00005\t0A");
  EXPECT_EQ(MessageToLine("", Msg(4, 0, 0, 0x1FFFFFFF)), "Ext\t1FFFFFFF");
  EXPECT_EQ(MessageToLine("", Msg(0, 0, 0, 0x7FF)), "Std\t  7FF");
  EXPECT_EQ(MessageToLine("", Msg(0, 0, 0, 0xFFFFFFFF)), "Std\t  FFFFFFFF"); // a minimum, not a maximum
  EXPECT_EQ(MessageToLine("", Msg(7, 1, 0, 1)), "Ext\t00001\tremote request (DLC=0)");
}

TEST(MessageToLine, DataLengthAboveEightNeverReadsPastTheRecord) {
  TFrame m = Msg(0, 0, 255, 0x1, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(MessageToLine("Rx", m), "Rx\tStd\t  001\t01\t02\t03\t04\t05\t06\t07\t08");
  EXPECT_EQ(MessageToLine("", Msg(0, 2, 15, 1)), "Std\t  001\tremote request (DLC=15)");
  // An FD frame's 64 bytes all have their place in the line.
  m.Flags = frameflag::Fd | frameflag::Extended;
  m.DLC = 15;
  for (int i = 0; i < MaxFdDataLength; ++i)
    m.Data[i] = static_cast<uint8_t>(i);
  const QString line = MessageToLine(QString(31, 'p'), m);
  EXPECT_EQ(line.count('\t'), 2 + 64);
  EXPECT_TRUE(line.endsWith("\t3E\t3F"));
}

TEST(LineToMessage, RoundTripsEveryLineItMakes) {
  for (uint8_t kind : {0, 4})
    for (uint8_t rtr : {0, 2})
      for (uint8_t dlc = 0; dlc <= 8; ++dlc) {
        TFrame in = Msg(kind, rtr, dlc, kind ? 0x1ABCDEF : 0x5A5, {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3});
        if (rtr)
          std::fill(std::begin(in.Data), std::end(in.Data), 0);
        TFrame out;
        LineToMessage(MessageToLine("", in), out);
        EXPECT_EQ(IsExtended(out), kind != 0);
        EXPECT_EQ(IsRemote(out), rtr != 0);
        EXPECT_EQ(out.ID, in.ID);
        EXPECT_EQ(out.DLC, dlc);
        for (int i = 0; i < dlc; ++i)
          EXPECT_EQ(out.Data[i], in.Data[i]);
      }
}

TEST(LineToMessage, EdgeCases) {
  TFrame m;
  LineToMessage("std\t  123", m);
  EXPECT_TRUE(IsExtended(m)); // only "Std" exactly is standard
  LineToMessage("Std\t\t  123\t\t11", m);
  EXPECT_FALSE(IsExtended(m));
  EXPECT_EQ(m.ID, 0x123u);
  EXPECT_EQ(m.DLC, 1);
  EXPECT_EQ(m.Data[0], 0x11);
  LineToMessage("Std\t  1\t1\t2\t3\t4\t5\t6\t7\t8\t9\tA", m);
  EXPECT_EQ(m.DLC, 8);
  EXPECT_EQ(m.Data[7], 8);
  LineToMessage("Ext\t1\tremote request (DLC=12)", m);
  EXPECT_TRUE(IsRemote(m));
  EXPECT_EQ(m.DLC, 1);
  LineToMessage("Ext\t1\tremote request (DLC=x)", m);
  EXPECT_EQ(m.DLC, 0);
  LineToMessage("Ext\t1\tremote request (DLC=", m);
  EXPECT_EQ(m.DLC, 0);
  LineToMessage("Ext\t1\tremote request (DLC=9)", m);
  EXPECT_EQ(m.DLC, 8); // never above the eight bytes a record holds
  LineToMessage("Std\t1\tG1\t1FF", m);
  EXPECT_EQ(m.Data[0], 0x01);
  EXPECT_EQ(m.Data[1], 0xFF);
  LineToMessage("Std\t1\t01\tremote request (DLC=3)", m);
  EXPECT_FALSE(IsRemote(m)); // only the first data field can be the remote text
  EXPECT_EQ(m.DLC, 2);
  LineToMessage("", m);
  EXPECT_FALSE(IsExtended(m));
  EXPECT_EQ(m.ID, 0u);
  EXPECT_EQ(m.DLC, 0);
  LineToMessage("Ext\tFFFFFFFFF", m);
  EXPECT_EQ(m.ID, 0xFFFFFFFFu); // not masked
}

TEST(HexToInt, Rules) {
  EXPECT_EQ(HexToInt(""), 0u);
  EXPECT_EQ(HexToInt("0x1F"), 0x1Fu);
  EXPECT_EQ(HexToInt("ffffffff"), 0xFFFFFFFFu);
  EXPECT_EQ(HexToInt("123456789"), 0x23456789u);
  EXPECT_EQ(HexToInt("a"), 0xAu);
  EXPECT_EQ(HexToInt("G"), 0u);
  EXPECT_EQ(HexToInt("1 "), 0x10u);
  EXPECT_EQ(HexToInt(" 1"), 0x1u);
  EXPECT_EQ(HexToInt("1G"), 0x10u);
  EXPECT_EQ(HexToInt("  7FF"), 0x7FFu);
  EXPECT_EQ(HexToInt(QString::fromUtf8("\xC3\xA4""1")), 0x1u); // any other character counts as 0
}

} // namespace
