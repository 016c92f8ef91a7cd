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

// A block as MF4 lays it out: header, links, data, 8-byte aligned.
QByteArray Block(const char *kind, std::vector<uint64_t> links, const QByteArray &data) {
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
}

template <class T> QByteArray Bytes(const T &value) { return QByteArray(reinterpret_cast<const char *>(&value), sizeof value); }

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
  mf4::TZipData zip{{'D', 'T'}, 1, 0, columns, static_cast<uint64_t>(plain.size()), packedLength};
  QByteArray listed = file.left(dt);
  const auto dz = static_cast<uint64_t>(listed.size());
  listed += Block("##DZ", {}, QByteArray(reinterpret_cast<const char *>(&zip), sizeof zip) + packed);
  const auto dl = static_cast<uint64_t>(listed.size());
  mf4::TListData list{1, {}, 1};
  const uint64_t equal = static_cast<uint64_t>(plain.size());
  listed += Block("##DL", {0, dz},
                  QByteArray(reinterpret_cast<const char *>(&list), sizeof list) +
                      QByteArray(reinterpret_cast<const char *>(&equal), 8));
  const auto hl = static_cast<uint64_t>(listed.size());
  mf4::THeaderListData head{1, 0, {}};
  listed += Block("##HL", {dl}, QByteArray(reinterpret_cast<const char *>(&head), sizeof head));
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

// Written compressed, as a recording flushes it: each flush a deflated
// block behind a list linking the next. Finished, every frame; killed in
// the middle of a block, the frames of the blocks before it, the cut said.
TEST(Mf4, CompressedBlocksReadUpToAKill) {
  const auto writer = LogFormatForKey("mf4-compressed")->Writer();
  QByteArray file = writer->Begin(1700000000000000);
  qsizetype lastBlock = 0;
  for (int i = 0; i < 300; ++i) {
    TLogRecord r;
    r.Frame.ID = static_cast<uint32_t>(0x200 + i % 5);
    r.Frame.DLC = 8;
    r.Frame.Data[0] = static_cast<uint8_t>(i);
    r.WallUs = 1700000000000000 + i * 100;
    ASSERT_TRUE(writer->Append(r, file));
    if (i % 100 == 99) {
      lastBlock = file.size();
      writer->Flush(file);
    }
  }
  EXPECT_EQ(file.count("##DZ"), 3);
  EXPECT_EQ(file.count("##DT"), 0);
  const std::vector<TLogRecord> killed = [&] {
    QStringList skipped;
    auto back = ReadAll(file.left(file.size() - 40), "no-extension", &skipped);
    EXPECT_TRUE(skipped.join('\n').contains("cut short")) << skipped.join('\n').toStdString();
    return back;
  }();
  ASSERT_EQ(killed.size(), 200u);
  EXPECT_EQ(killed.back().Frame.Data[0], 199);
  EXPECT_EQ(ReadAll(file.left(lastBlock)).size(), 200u);

  file += writer->End();
  const QByteArray header = writer->FinalHeader();
  file.replace(0, header.size(), header);
  QStringList skipped;
  const std::vector<TLogRecord> back = ReadAll(file, "no-extension", &skipped);
  EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
  ASSERT_EQ(back.size(), 300u);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(back[static_cast<size_t>(i)].Frame.Data[0], static_cast<uint8_t>(i));
}

// A logger's compressed or encrypted container is named as such; a plain
// MF4 file that only carries such a name is read.
TEST(Mf4, LoggersContainersSaid) {
  QByteArray bytes("\x11\x22 not an MF4 file's start, whatever follows");
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  QString error;
  EXPECT_EQ(OpenLogReader(in, "00000001.MFC", error), nullptr);
  EXPECT_TRUE(error.contains("compressed container")) << error.toStdString();
  in.seek(0);
  EXPECT_EQ(OpenLogReader(in, "00000001.MFE", error), nullptr);
  EXPECT_TRUE(error.contains("encrypted container")) << error.toStdString();
  const auto writer = LogFormatForKey("mf4")->Writer();
  QByteArray file = writer->Begin(0);
  TLogRecord r;
  r.Frame.DLC = 1;
  writer->Append(r, file);
  EXPECT_EQ(ReadAll(file, "00000002.MFC").size(), 1u);
}

// Sorted data as other loggers write it: a data group per bus, records
// without identifiers, the time as whole microseconds through a linear
// conversion, the identifier's kind in its word's top bit, members named
// with or without their frame's name, eight data bytes in place: the two
// buses' frames come merged in time order.
TEST(Mf4, SortedGroupsOfTwoBusesMerged) {
  QByteArray file(64, '\0');
  mf4::TIdentification id{};
  std::memcpy(id.File, "MDF     ", 8);
  std::memcpy(id.Version, "4.10    ", 8);
  id.VersionNumber = 410;
  file.replace(0, 64, Bytes(id));
  auto add = [&file](const QByteArray &block) {
    const auto at = static_cast<uint64_t>(file.size());
    file += block;
    return at;
  };
  auto text = [&](const std::string &t) { return add(Block("##TX", {}, QByteArray(t.c_str(), static_cast<qsizetype>(t.size() + 1)))); };
  mf4::THeaderData hd{};
  hd.StartNs = uint64_t{1700000000} * 1000000000;
  const uint64_t header = add(Block("##HD", {0, 0, 0, 0, 0, 0}, Bytes(hd)));
  auto channel = [&](const std::string &name, uint8_t type, uint8_t dataType, uint32_t byte, uint8_t bit, uint32_t bits,
                     uint64_t next, uint64_t members = 0, uint64_t conversion = 0) {
    mf4::TChannelData cn{};
    cn.Type = type;
    cn.SyncType = type == mf4::CnMaster ? 1 : 0;
    cn.DataType = dataType;
    cn.ByteOffset = byte;
    cn.BitOffset = bit;
    cn.BitCount = bits;
    return add(Block("##CN", {next, members, text(name), 0, conversion, 0, 0, 0}, Bytes(cn)));
  };
  mf4::TConversionData cc{};
  cc.Type = 1;
  cc.ValueCount = 2;
  const double linear[2] = {0, 1e-6};
  const uint64_t microseconds = add(Block("##CC", {0, 0, 0, 0}, Bytes(cc) + Bytes(linear)));
  uint64_t nextGroup = 0;
  // Bus 2's group first in the file, bus 1's after it.
  for (const int bus : {2, 1}) {
    const std::string prefix = bus == 1 ? "CAN_DataFrame." : "";
    uint64_t m = channel(prefix + "DataBytes", mf4::CnFixed, mf4::ByteArray, 15, 0, 64, 0);
    m = channel(prefix + "BusChannel", mf4::CnFixed, mf4::UnsignedLe, 14, 0, 8, m);
    m = channel(prefix + "DataLength", mf4::CnFixed, mf4::UnsignedLe, 13, 0, 8, m);
    m = channel(prefix + "DLC", mf4::CnFixed, mf4::UnsignedLe, 12, 0, 4, m);
    m = channel(prefix + "IDE", mf4::CnFixed, mf4::UnsignedLe, 11, 7, 1, m);
    m = channel(prefix + "ID", mf4::CnFixed, mf4::UnsignedLe, 8, 0, 29, m);
    const uint64_t frame = channel("CAN_DataFrame", mf4::CnFixed, mf4::ByteArray, 8, 0, 15 * 8, 0, m);
    const uint64_t time = channel("Timestamp", mf4::CnMaster, mf4::UnsignedLe, 0, 0, 64, frame, 0, microseconds);
    QByteArray records;
    for (int k = 0; k < 3 - (bus == 2 ? 1 : 0); ++k) {
      const uint64_t us = static_cast<uint64_t>(10 + 20 * k + (bus == 2 ? 10 : 0));
      const uint32_t word = bus == 2 ? 0x80000000u | 0x18FEF100u : 0x100u + static_cast<uint32_t>(k);
      records += Bytes(us) + Bytes(word);
      records.append(static_cast<char>(8)).append(static_cast<char>(8)).append(static_cast<char>(bus));
      for (int b = 0; b < 8; ++b)
        records.append(static_cast<char>(bus * 16 + k * 2 + b));
    }
    const uint64_t dt = add(Block("##DT", {}, records));
    mf4::TChannelGroupData cg{};
    cg.DataBytes = 23;
    cg.CycleCount = 9; // a count no reader should trust
    const uint64_t group = add(Block("##CG", {0, time, 0, 0, 0, 0}, Bytes(cg)));
    nextGroup = add(Block("##DG", {nextGroup, group, dt, 0}, QByteArray(8, '\0')));
  }
  std::memcpy(file.data() + header + sizeof(mf4::TBlockHeader), &nextGroup, 8);
  const std::vector<TLogRecord> frames = ReadAll(file);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const TFrame &f = frames[i].Frame;
    const int bus = i % 2 ? 2 : 1;
    EXPECT_EQ(frames[i].WallUs, 1700000000000000 + 10 + 10 * static_cast<int64_t>(i));
    EXPECT_EQ(f.Channel, bus);
    EXPECT_EQ(IsExtended(f), bus == 2);
    EXPECT_EQ(f.ID, bus == 2 ? 0x18FEF100u : 0x100u + i / 2);
    EXPECT_EQ(f.DLC, 8);
    EXPECT_EQ(f.Data[7], static_cast<uint8_t>(bus * 16 + static_cast<int>(i / 2) * 2 + 7));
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
