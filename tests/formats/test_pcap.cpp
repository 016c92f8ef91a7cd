// SPDX-License-Identifier: GPL-3.0-or-later
// pcapng as other machines write it: a big-endian section, interfaces with
// their own time resolutions and offsets, blocks of other kinds and a
// block cut short, each said.

#include "ReadLog.h"
#include "formats/LogFormats.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Big-endian writing, as a capture of a big-endian machine has it.
void Be32(QByteArray &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(static_cast<char>(v >> shift));
}
void Be16(QByteArray &out, uint16_t v) {
  out.append(static_cast<char>(v >> 8));
  out.append(static_cast<char>(v));
}
void Option(QByteArray &out, uint16_t code, const QByteArray &value) {
  Be16(out, code);
  Be16(out, static_cast<uint16_t>(value.size()));
  out += value;
  while (out.size() % 4)
    out.append('\0');
}
QByteArray Block(uint32_t type, const QByteArray &body) {
  QByteArray b;
  Be32(b, type);
  Be32(b, static_cast<uint32_t>(12 + body.size()));
  b += body;
  Be32(b, static_cast<uint32_t>(12 + body.size()));
  return b;
}
QByteArray Packet(uint32_t iface, uint64_t time, uint32_t id, const QByteArray &data) {
  QByteArray frame;
  Be32(frame, id);
  frame.append(static_cast<char>(data.size()));
  frame.append(3, '\0');
  frame += data.leftJustified(8, '\0');
  QByteArray body;
  Be32(body, iface);
  Be32(body, static_cast<uint32_t>(time >> 32));
  Be32(body, static_cast<uint32_t>(time));
  Be32(body, static_cast<uint32_t>(frame.size()));
  Be32(body, static_cast<uint32_t>(frame.size()));
  body += frame;
  return Block(6, body);
}

TEST(Pcapng, ABigEndianSectionOfTwoInterfacesAndTheirResolutions) {
  QByteArray file;
  QByteArray shb;
  Be32(shb, 0x1A2B3C4D);
  Be16(shb, 1);
  Be16(shb, 0);
  Be32(shb, 0xFFFFFFFF);
  Be32(shb, 0xFFFFFFFF);
  file += Block(0x0A0D0D0A, shb);
  // "can1" in eighths of a second, ten seconds on; one without a name in
  // milliseconds.
  QByteArray idb;
  Be16(idb, 227);
  Be16(idb, 0);
  Be32(idb, 0);
  Option(idb, 2, "can1");
  Option(idb, 9, QByteArray(1, static_cast<char>(0x83)));
  QByteArray offset;
  Be32(offset, 0);
  Be32(offset, 10);
  Option(idb, 14, offset);
  Option(idb, 0, {});
  file += Block(1, idb);
  QByteArray unnamed;
  Be16(unnamed, 227);
  Be16(unnamed, 0);
  Be32(unnamed, 0);
  Option(unnamed, 9, QByteArray(1, 3));
  Option(unnamed, 0, {});
  file += Block(1, unnamed);
  file += Packet(0, 12, 0x123, "\x11\x22");
  file += Block(5, QByteArray(12, '\0')); // interface statistics
  file += Packet(1, 2500, 0x80000000u | 0x18DAF110, "\x01");
  file += Packet(1, 2501, 0x7DF, "\x02").left(30);

  QStringList reasons;
  const std::vector<TLogRecord> frames = ReadAll(file, "capture", nullptr, &reasons);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Frame.ID, 0x123u);
  EXPECT_EQ(frames[0].Frame.Channel, 2); // can1
  EXPECT_EQ(frames[0].WallUs, 11500000);  // 12/8 s + 10 s
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(frames[0].Frame.Data), 2), "\x11\x22");
  EXPECT_TRUE(IsExtended(frames[1].Frame));
  EXPECT_EQ(frames[1].Frame.ID, 0x18DAF110u);
  EXPECT_EQ(frames[1].Frame.Channel, 1); // its place's bus is can1's: the first free
  EXPECT_EQ(frames[1].WallUs, 2500000);
  EXPECT_EQ(reasons, (QStringList{"1 a block of another kind than packets and their interfaces",
                                  "1 a block cut short at the end of the capture"}));
}

} // namespace
