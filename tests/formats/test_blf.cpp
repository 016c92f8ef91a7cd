// SPDX-License-Identifier: GPL-3.0-or-later
// BLF files built object by object, as the analysers write them and as
// damage leaves them: every object kind and header version, containers
// stored and compressed, objects continued across containers, and files
// cut short or corrupt, which yield what can be read and never hang.

#include "formats/BlfRecords.h"
#include "formats/LogFormats.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <typename T> QByteArray Bytes(const T &t) { return QByteArray(reinterpret_cast<const char *>(&t), sizeof t); }

QByteArray FileHeader() {
  blf::TFileHeader h{};
  std::memcpy(h.Signature, "LOGG", 4);
  h.HeaderSize = sizeof h;
  h.Start = {2024, 1, 3, 31, 12, 0, 0, 500}; // 2024-01-31 12:00:00.500
  h.ObjectCount = 999999; // never trusted
  return Bytes(h);
}

// An object with a header of version 1 (or 2), its stamp in nanoseconds (or
// tens of microseconds).
QByteArray Object(uint32_t type, const QByteArray &body, uint64_t stamp, int version = 1,
                  uint32_t flags = blf::TimeOneNanosecond) {
  const uint16_t headerSize = sizeof(blf::TObjectBase) + (version == 1 ? sizeof(blf::THeaderV1) : sizeof(blf::THeaderV2));
  blf::TObjectBase base{{'L', 'O', 'B', 'J'}, headerSize, static_cast<uint16_t>(version),
                        static_cast<uint32_t>(headerSize + body.size()), type};
  QByteArray out = Bytes(base);
  if (version == 1)
    out += Bytes(blf::THeaderV1{flags, 0, 0, stamp});
  else
    out += Bytes(blf::THeaderV2{flags, 0, 0, 0, stamp, 0});
  return out + body;
}

QByteArray Can(uint32_t id, uint8_t dlc, uint8_t flags = 0, uint16_t channel = 1) {
  blf::TCanMessage c{channel, flags, dlc, id, {1, 2, 3, 4, 5, 6, 7, 8}};
  return Bytes(c);
}

QByteArray Container(const QByteArray &objects, bool compressed = true) {
  QByteArray data = objects;
  if (compressed) {
    uLongf size = compressBound(static_cast<uLong>(objects.size()));
    data.resize(static_cast<qsizetype>(size));
    compress2(reinterpret_cast<Bytef *>(data.data()), &size, reinterpret_cast<const Bytef *>(objects.constData()),
              static_cast<uLong>(objects.size()), 6);
    data.resize(static_cast<qsizetype>(size));
  }
  blf::TContainer c{};
  c.Compression = compressed ? blf::Deflated : blf::Stored;
  c.UncompressedSize = static_cast<uint32_t>(objects.size());
  const uint32_t size = static_cast<uint32_t>(sizeof(blf::TObjectBase) + sizeof c + data.size());
  blf::TObjectBase base{{'L', 'O', 'B', 'J'}, sizeof(blf::TObjectBase), 1, size, blf::LogContainer};
  return Bytes(base) + Bytes(c) + data + QByteArray(size % 4, '\0');
}

struct TRead {
  std::vector<TLogRecord> Frames;
  QStringList Skipped;
  uint64_t SkippedCount = 0;
  std::vector<TBitRateEstimate::TRates> Rates;
};

TRead Read(QByteArray file) {
  QBuffer in(&file);
  in.open(QIODevice::ReadOnly);
  QString error;
  const auto reader = OpenLogReader(in, "x", error);
  TRead r;
  EXPECT_NE(reader, nullptr);
  if (!reader)
    return r;
  TLogRecord rec;
  while (reader->Next(rec))
    r.Frames.push_back(rec);
  r.Skipped = reader->SkippedFirst();
  r.SkippedCount = reader->Skipped();
  r.Rates = reader->BitRates().Rates();
  return r;
}

class Blf : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  const int64_t Start = 1706702400500000;
};

TEST_F(Blf, EveryObjectKindAndHeaderVersion) {
  blf::TCanFdMessage fd{};
  fd.Channel = 2;
  fd.Dlc = 3;
  fd.ValidDataBytes = 3;
  fd.Id = 0x80000123;
  fd.Data[2] = 0xEE;
  blf::TCanFdMessage longFd = fd;
  longFd.Dlc = 9;
  longFd.ValidDataBytes = 12;
  longFd.FdFlags = blf::FdFlagEdl | blf::FdFlagBrs;
  longFd.Data[11] = 0x5A;
  blf::TCanFdMessage classicTooLong = fd; // a classic frame (EDL clear) of 12 bytes cannot be
  classicTooLong.Dlc = 2;
  classicTooLong.ValidDataBytes = 1;
  blf::TCanErrorExt errorExt{};
  errorExt.Channel = 2;
  errorExt.Id = 0x321;
  errorExt.Dlc = 2;
  errorExt.Data[1] = 0x77;
  blf::TCanFdMessage64 fd64{};
  fd64.Channel = 3;
  fd64.Dlc = 2;
  fd64.ValidDataBytes = 2;
  fd64.Id = 0x456;
  fd64.Direction = 1;
  const QByteArray objects =
      Object(blf::CanMessage, Can(0x100, 8), 1000) +                                           // 1 us
      Object(blf::CanMessage2, Can(0x80000200, 2, blf::FlagTransmitted, 4) + QByteArray(8, 0), // CAN_MESSAGE2
             25, 2, blf::TimeTenMicroseconds) +                                                // 250 us
      Object(65, QByteArray(40, 'x'), 0) +                                                     // an application text
      Object(blf::CanMessage, Can(0x7FF, 4, blf::FlagRemote), 3000) + QByteArray(2, '\0') +   // padding after it
      Object(blf::CanFdMessage, Bytes(fd), 4000) + Object(blf::CanFdMessage, Bytes(longFd), 5000) +
      Object(blf::CanFdMessage64, Bytes(fd64) + QByteArray("\xAA\xBB", 2), 6000) +
      Object(blf::CanFdMessage, Bytes(classicTooLong), 6500) +
      Object(blf::CanErrorExt, Bytes(errorExt), 7000) + Object(blf::CanError, QByteArray("\x05\0\0\0", 4), 8000);
  // Split mid-object across a stored and a compressed container.
  const QByteArray file = FileHeader() + Container(objects.left(50), false) + Container(objects.mid(50));
  const TRead r = Read(file);
  ASSERT_EQ(r.Frames.size(), 8u);
  EXPECT_EQ(r.Frames[0].WallUs, Start + 1);
  EXPECT_EQ(r.Frames[0].Frame.TimeUs, 1);
  EXPECT_EQ(r.Frames[0].Frame.Data[7], 8);
  EXPECT_EQ(r.Frames[1].Frame.TimeUs, 250);
  EXPECT_TRUE(IsExtended(r.Frames[1].Frame));
  EXPECT_EQ(r.Frames[1].Frame.ID, 0x200u);
  EXPECT_EQ(r.Frames[1].Frame.Direction, TDirection::Tx);
  EXPECT_EQ(r.Frames[1].Frame.Channel, 4);
  EXPECT_TRUE(IsRemote(r.Frames[2].Frame));
  EXPECT_EQ(r.Frames[2].Frame.DLC, 4);
  EXPECT_EQ(r.Frames[2].Frame.Data[0], 0);
  EXPECT_EQ(r.Frames[3].Frame.ID, 0x123u);
  EXPECT_EQ(r.Frames[3].Frame.Data[2], 0xEE);
  EXPECT_EQ(r.Frames[3].Frame.Channel, 2);
  EXPECT_FALSE(IsFd(r.Frames[3].Frame)); // EDL clear: a classic frame in an FD object
  EXPECT_TRUE(IsFd(r.Frames[4].Frame));
  EXPECT_EQ(r.Frames[4].Frame.Flags & frameflag::BitRateSwitch, frameflag::BitRateSwitch);
  EXPECT_EQ(PayloadLength(r.Frames[4].Frame), 12);
  EXPECT_EQ(r.Frames[4].Frame.Data[11], 0x5A);
  EXPECT_EQ(r.Frames[5].Frame.Data[1], 0xBB);
  EXPECT_EQ(r.Frames[5].Frame.Direction, TDirection::Tx);
  // The error frames: the one with the frame it hit, and the bare one.
  EXPECT_EQ(r.Frames[6].Frame.Flags, frameflag::Error);
  EXPECT_EQ(r.Frames[6].Frame.Channel, 2);
  EXPECT_EQ(r.Frames[6].Frame.ID, 0x321u);
  EXPECT_EQ(r.Frames[6].Frame.DLC, 2);
  EXPECT_EQ(r.Frames[6].Frame.Data[1], 0x77);
  EXPECT_EQ(r.Frames[7].Frame.Flags, frameflag::Error);
  EXPECT_EQ(r.Frames[7].Frame.Channel, 5);
  EXPECT_EQ(r.SkippedCount, 1u);
  ASSERT_EQ(r.Skipped.size(), 1);
  EXPECT_TRUE(r.Skipped[0].endsWith("a CAN FD object whose length code and data differ"));
  EXPECT_TRUE(r.Rates.empty()); // no object timed its frame
}

// Objects that time their frames tell each bus's bit rates: CAN_MESSAGE2 by
// its length and bit count, CAN_FD_MESSAGE_64 by its length and its data
// phase's offsets.
TEST_F(Blf, TimedObjectsTellTheBitRates) {
  blf::TCanMessage2Timing slow{};
  slow.FrameLength = 125 * 4000; // 125 bits at 250 kbit/s
  slow.BitCount = 125;
  blf::TCanFdMessage64 fd{};
  fd.Channel = 3;
  fd.Dlc = 15;
  fd.ValidDataBytes = 64;
  fd.Id = 0x123;
  fd.Flags = blf::Fd64FlagEdl | blf::Fd64FlagBrs;
  // 27 bits at 500 kbit/s around 549 bits at 2 Mbit/s.
  fd.TimeOffsetBrs = 17 * 2000;
  fd.TimeOffsetCrcDelimiter = fd.TimeOffsetBrs + 549 * 500;
  fd.FrameLength = 27 * 2000 + 549 * 500;
  fd.BitCount = 27 + 549;
  QByteArray objects;
  for (int i = 0; i < 3; ++i)
    objects += Object(blf::CanMessage2, Can(0x100, 8) + Bytes(slow), 1000 * i) +
               Object(blf::CanFdMessage64, Bytes(fd) + QByteArray(64, '\x11'), 1000 * i + 500);
  const TRead r = Read(FileHeader() + Container(objects));
  ASSERT_EQ(r.Frames.size(), 6u);
  ASSERT_EQ(r.Rates.size(), 2u);
  EXPECT_EQ(r.Rates[0].Channel, 1);
  EXPECT_EQ(r.Rates[0].Nominal, 250000);
  EXPECT_EQ(r.Rates[0].Data, 0);
  EXPECT_EQ(r.Rates[1].Channel, 3);
  EXPECT_EQ(r.Rates[1].Nominal, 500000);
  EXPECT_EQ(r.Rates[1].Data, 2000000);
}

// A recording killed mid-way: every frame of the whole containers, the cut
// one said with its byte offset.
TEST_F(Blf, AFileCutShortYieldsEveryFrameBeforeTheCut) {
  QByteArray file = FileHeader();
  qsizetype last = 0;
  for (int c = 0; c < 3; ++c) {
    QByteArray objects;
    for (int i = 0; i < 100; ++i)
      objects += Object(blf::CanMessage, Can(static_cast<uint32_t>(c * 100 + i), 1), static_cast<uint64_t>(i) * 1000);
    const QByteArray container = Container(objects);
    last = container.size();
    file += container;
  }
  const qsizetype whole = file.size();
  for (qsizetype cut : {qsizetype{5}, qsizetype{10}, last / 2, last - 1})
    EXPECT_EQ(Read(file.left(whole - cut)).Frames.size(), 200u) << cut;
  const TRead r = Read(file.left(whole - 10));
  ASSERT_EQ(r.Skipped.size(), 1);
  EXPECT_EQ(r.Skipped[0].toStdString().substr(0, 5), "byte ");
  EXPECT_TRUE(r.Skipped[0].endsWith("a container cut off at the end of the file"));
  // The header alone, or less: no frames, nothing worse.
  EXPECT_EQ(Read(file.left(144)).Frames.size(), 0u);
  EXPECT_EQ(Read(file.left(100)).Frames.size(), 0u);
}

// Sizes of 0 and past the end, garbage that inflates to nothing or too
// much, an unknown compression: each said, the frames around them kept,
// and reading ends.
TEST_F(Blf, CorruptContainersAreSkipped) {
  const QByteArray good = Container(Object(blf::CanMessage, Can(0x1, 1), 0));
  blf::TObjectBase zero{{'L', 'O', 'B', 'J'}, 16, 1, 0, blf::LogContainer};
  blf::TObjectBase huge{{'L', 'O', 'B', 'J'}, 16, 1, 0xFFFFFFF0, blf::LogContainer};
  QByteArray garbage = Container(QByteArray(64, 'z'));
  garbage[40] = garbage[40] ^ 0x55;
  garbage[41] = garbage[41] ^ 0x55;
  QByteArray oversized = Container(QByteArray(64, 'z'));
  oversized[24] = 0x10; // declares 16 bytes, inflates to 64
  QByteArray unknown = good;
  unknown[16] = 7;
  blf::TContainer c{};
  c.Compression = blf::Deflated;
  c.UncompressedSize = 0xFFFFFFFF;
  blf::TObjectBase bigInflate{{'L', 'O', 'B', 'J'}, 16, 1, 40, blf::LogContainer};
  const QByteArray declaresHuge = Bytes(bigInflate) + Bytes(c) + QByteArray(8, 'q');
  // An object inside a container that claims to be bigger than any.
  QByteArray innerHuge = Object(blf::CanMessage, Can(0x5, 1), 0);
  const uint32_t hugeSize = 0x7FFFFFFF;
  std::memcpy(innerHuge.data() + 8, &hugeSize, 4);
  const QByteArray file = FileHeader() + good + Bytes(zero) + good + garbage + good + oversized + good + unknown +
                          good + declaresHuge + good + QByteArray(100, '\x5A') + good + Container(innerHuge) + good +
                          Bytes(huge) + good;
  const TRead r = Read(file);
  EXPECT_EQ(r.Frames.size(), 9u);
  EXPECT_GE(r.SkippedCount, 8u);
  EXPECT_EQ(Read(file.left(file.size() - good.size() - 16)).Frames.size(), 8u);
}

} // namespace
