// SPDX-License-Identifier: GPL-3.0-or-later
// MF4: loggers' own files read frame for frame as an independent reader
// gives them, a file cut short read up to its cut, and the same frames
// through deflated, transposed and listed data blocks.

#include "ReadLog.h"
#include "formats/LogFormats.h"
#include "formats/Mf4Records.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

QByteArray Contents(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every CAN data frame of a logger's unfinished file (records of three
// channel groups in one data group, the data bytes in records of their
// own, a LIN group without records beside them) as the independent
// reader's list has it, nothing skipped.
TEST(Mf4, LoggersFilesFrameForFrame) {
  for (const char *name : {"logger-a", "logger-b"}) {
    SCOPED_TRACE(name);
    const QString base = QString(MOLVAR_SHARED_DATA) + "/mf4/" + name;
    const QByteArray file = Contents(base + ".MF4");
    if (file.isEmpty())
      GTEST_SKIP() << "the shared test data is not beside the project";
    QStringList others;
    const std::vector<TLogRecord> frames = ReadAll(file, "no-extension", nullptr, &others);
    EXPECT_TRUE(others.isEmpty()) << others.join('\n').toStdString();
    QList<QByteArray> lines = Contents(base + ".frames.csv").split('\n');
    lines.removeIf([](const QByteArray &l) { return l.isEmpty() || l.startsWith('#') || l.startsWith("time_s"); });
    ASSERT_EQ(frames.size(), static_cast<size_t>(lines.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
      const QList<QByteArray> f = lines[static_cast<qsizetype>(i)].split(',');
      ASSERT_EQ(f.size(), 10);
      const TFrame &m = frames[i].Frame;
      const QByteArray time = f[0];
      const int64_t us = time.left(time.indexOf('.')).toLongLong() * 1000000 + time.mid(time.indexOf('.') + 1).toLongLong();
      ASSERT_EQ(frames[i].WallUs, us) << i;
      ASSERT_EQ(m.Channel, f[1].toInt()) << i;
      ASSERT_EQ(m.ID, f[2].toUInt(nullptr, 16)) << i;
      ASSERT_EQ(IsExtended(m), f[3] == "1") << i;
      ASSERT_EQ(m.DLC, f[4].toInt()) << i;
      ASSERT_EQ(PayloadLength(m), f[5].toInt()) << i;
      ASSERT_EQ(QByteArray(reinterpret_cast<const char *>(m.Data), PayloadLength(m)).toHex().toUpper(), f[6]) << i;
      ASSERT_EQ(m.Direction == TDirection::Tx, f[7] == "1") << i;
      ASSERT_EQ(IsFd(m), f[8] == "1") << i;
      ASSERT_EQ((m.Flags & frameflag::BitRateSwitch) != 0, f[9].trimmed() == "1") << i;
    }
    // Cut in the middle of a record: the records before it, and the cut said.
    QStringList skipped;
    const std::vector<TLogRecord> cut = ReadAll(file.left(file.size() - 7), "no-extension", nullptr, &skipped);
    EXPECT_GE(cut.size(), frames.size() - 2);
    EXPECT_LT(cut.size(), frames.size());
    EXPECT_TRUE(skipped.join('\n').contains("cut short")) << skipped.join('\n').toStdString();
  }
}

// Our own file's data block deflated with its bytes transposed, behind a
// header list and a data list: the same frames come out.
TEST(Mf4, DeflatedTransposedAndListedData) {
  std::vector<TLogRecord> frames;
  for (int i = 0; i < 300; ++i) {
    TLogRecord r;
    r.Frame.ID = static_cast<uint32_t>(0x100 + i % 7);
    r.Frame.Flags = i % 3 == 0 ? frameflag::Fd | frameflag::BitRateSwitch : 0;
    r.Frame.DLC = static_cast<uint8_t>(i % 3 == 0 ? 9 + i % 7 : i % 9);
    r.Frame.Channel = static_cast<uint8_t>(1 + i % 2);
    for (int b = 0; b < MaxFdDataLength; ++b)
      r.Frame.Data[b] = static_cast<uint8_t>(i + b);
    r.WallUs = 1700000000000000 + i * 1000;
    frames.push_back(r);
  }
  const auto writer = LogFormatForKey("mf4")->Writer();
  QByteArray file = writer->Begin(1700000000000000);
  for (const TLogRecord &r : frames)
    writer->Append(r, file);
  file += writer->End();
  const QByteArray header = writer->FinalHeader();
  file.replace(0, header.size(), header);
  ASSERT_EQ(ReadAll(file).size(), frames.size());

  // The data block is last: its records after the blocks before it.
  const qsizetype dt = header.size() - static_cast<qsizetype>(sizeof(mf4::TBlockHeader));
  ASSERT_EQ(file.mid(dt, 4), "##DT");
  const QByteArray plain = file.mid(header.size());
  const uint32_t columns = 7;
  const size_t rows = static_cast<size_t>(plain.size()) / columns;
  QByteArray transposed = plain;
  for (size_t c = 0; c < columns; ++c)
    for (size_t r = 0; r < rows; ++r)
      transposed[static_cast<qsizetype>(c * rows + r)] = plain[static_cast<qsizetype>(r * columns + c)];
  QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(plain.size()))), '\0');
  uLongf packedLength = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compress(reinterpret_cast<Bytef *>(packed.data()), &packedLength,
                     reinterpret_cast<const Bytef *>(transposed.constData()), static_cast<uLong>(transposed.size())),
            Z_OK);
  packed.resize(static_cast<qsizetype>(packedLength));
  auto block = [](const char *kind, std::vector<uint64_t> links, const QByteArray &data) {
    mf4::TBlockHeader h{};
    std::memcpy(h.Id, kind, 4);
    h.LinkCount = links.size();
    h.Length = sizeof h + 8 * links.size() + static_cast<uint64_t>(data.size());
    QByteArray b(reinterpret_cast<const char *>(&h), sizeof h);
    b.append(reinterpret_cast<const char *>(links.data()), static_cast<qsizetype>(8 * links.size()));
    b += data;
    while (b.size() % 8)
      b.append('\0');
    return b;
  };
  mf4::TZipData zip{{'D', 'T'}, 1, 0, columns, static_cast<uint64_t>(plain.size()), packedLength};
  QByteArray listed = file.left(dt);
  const auto dz = static_cast<uint64_t>(listed.size());
  listed += block("##DZ", {}, QByteArray(reinterpret_cast<const char *>(&zip), sizeof zip) + packed);
  const auto dl = static_cast<uint64_t>(listed.size());
  mf4::TListData list{1, {}, 1};
  const uint64_t equal = static_cast<uint64_t>(plain.size());
  listed += block("##DL", {0, dz},
                  QByteArray(reinterpret_cast<const char *>(&list), sizeof list) +
                      QByteArray(reinterpret_cast<const char *>(&equal), 8));
  const auto hl = static_cast<uint64_t>(listed.size());
  mf4::THeaderListData head{1, 0, {}};
  listed += block("##HL", {dl}, QByteArray(reinterpret_cast<const char *>(&head), sizeof head));
  // The data group's data link, found where it points at the old block.
  const auto oldAt = static_cast<uint64_t>(dt);
  const qsizetype link = listed.indexOf(QByteArray(reinterpret_cast<const char *>(&oldAt), 8));
  ASSERT_GT(link, 0);
  std::memcpy(listed.data() + link, &hl, 8);
  const std::vector<TLogRecord> back = ReadAll(listed);
  ASSERT_EQ(back.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(back[i].WallUs, frames[i].WallUs);
    EXPECT_EQ(back[i].Frame.Flags, frames[i].Frame.Flags);
    EXPECT_EQ(back[i].Frame.Channel, frames[i].Frame.Channel);
    EXPECT_EQ(std::memcmp(back[i].Frame.Data, frames[i].Frame.Data, static_cast<size_t>(PayloadLength(frames[i].Frame))), 0);
  }
}

// A group of another bus (here our remote frames' group renamed as one of
// LIN's) is passed over, its records counted by its name.
TEST(Mf4, OtherBusesGroupsCountedByName) {
  const auto writer = LogFormatForKey("mf4")->Writer();
  QByteArray file = writer->Begin(0);
  TLogRecord data, remote;
  data.Frame.ID = 0x100;
  data.Frame.DLC = 1;
  remote.Frame.ID = 0x200;
  remote.Frame.Flags = frameflag::Remote;
  for (const TLogRecord *r : {&data, &remote, &data})
    writer->Append(*r, file);
  file.replace(0, writer->FinalHeader().size(), writer->FinalHeader());
  file.replace("CAN_RemoteFrame", "LIN_RemoteFrame");
  QStringList skipped;
  EXPECT_EQ(ReadAll(file, "no-extension", nullptr, &skipped).size(), 2u);
  EXPECT_EQ(skipped, QStringList{"1 a record of the channel group \"LIN_RemoteFrame\", which holds no CAN frames"});
}

} // namespace
