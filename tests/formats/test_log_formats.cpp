// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of log formats and what its readers and writers do for every
// format: the bytes each writes, the format a file's name or content is, the
// reader's skipped lines with where and why.

#include "formats/Candump.h"
#include "formats/Csv.h"
#include "formats/LogFormats.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

TFrame Frame(bool extended, bool remote, uint8_t dlc, uint32_t id) {
  TFrame m{};
  SetExtended(m, extended);
  SetRemote(m, remote);
  m.DLC = dlc;
  m.ID = id;
  for (int i = 0; i < 8; ++i)
    m.Data[i] = remote ? 0 : static_cast<uint8_t>(0xA0 + i);
  return m;
}

TEST(CandumpLine, EachFrameKind) {
  EXPECT_EQ(CandumpLine(Frame(false, false, 2, 0x123), 1000002), "(0000000001.000002) can0 123#A0A1");
  EXPECT_EQ(CandumpLine(Frame(false, false, 0, 0x7), 0), "(0000000000.000000) can0 007#");
  EXPECT_EQ(CandumpLine(Frame(true, false, 8, 0x1ABCDEF0), 1700000000123456),
            "(1700000000.123456) can0 1ABCDEF0#A0A1A2A3A4A5A6A7");
  EXPECT_EQ(CandumpLine(Frame(true, false, 1, 0x5), 0), "(0000000000.000000) can0 00000005#A0");
  EXPECT_EQ(CandumpLine(Frame(false, true, 0, 0x123), 0), "(0000000000.000000) can0 123#R");
  EXPECT_EQ(CandumpLine(Frame(true, true, 8, 0x123), 0), "(0000000000.000000) can0 00000123#R8");
  // A classic length code above 8 carries the eight bytes a frame holds, the
  // code after them.
  EXPECT_EQ(CandumpLine(Frame(false, false, 12, 0x1), 0), "(0000000000.000000) can0 001#A0A1A2A3A4A5A6A7_C");
  EXPECT_EQ(CandumpLine(Frame(false, false, 1, 0x1), 0, "vcan0"), "(0000000000.000000) vcan0 001#A0");
  // Any non-zero RTR is a remote request, as the log line shows it.
  TFrame rtr1 = Frame(false, false, 2, 0x123);
  SetRemote(rtr1, true);
  EXPECT_EQ(CandumpLine(rtr1, 0), "(0000000000.000000) can0 123#R2");
  EXPECT_EQ(CsvLine(rtr1, 0), "0.000000,0.000000,Rx,123,std,1,2,,1,");
}

TFrame At(TFrame f, TDirection direction, int64_t timeUs, int channel = 1) {
  f.Direction = direction;
  f.TimeUs = timeUs;
  f.Channel = static_cast<uint8_t>(channel);
  return f;
}

TEST(CsvLine, EachFrameKind) {
  EXPECT_EQ(CsvLine(At(Frame(false, false, 2, 0x123), TDirection::Rx, 1500000), 1700000001500000),
            "1.500000,1700000001.500000,Rx,123,std,0,2,A0 A1,1,");
  EXPECT_EQ(CsvLine(At(Frame(true, true, 3, 0x1F), TDirection::Tx, 7, 2), 7), "0.000007,0.000007,Tx,0000001F,ext,1,3,,2,");
  EXPECT_EQ(CsvLine(At(Frame(false, false, 0, 0x1), TDirection::Rx, 0), 0), "0.000000,0.000000,Rx,001,std,0,0,,1,");
  // The length code as sent, with the bytes it stands for; an FD frame's
  // flags.
  TFrame fd = At(Frame(false, false, 9, 0x1), TDirection::Rx, 0, 3);
  fd.Flags |= frameflag::Fd | frameflag::ErrorStateIndicator;
  EXPECT_EQ(CsvLine(fd, 0), "0.000000,0.000000,Rx,001,std,0,9,A0 A1 A2 A3 A4 A5 A6 A7 00 00 00 00,3,FD ESI");
  EXPECT_EQ(CsvLine(At(Frame(false, false, 13, 0x1), TDirection::Rx, 0), 0),
            "0.000000,0.000000,Rx,001,std,0,13,A0 A1 A2 A3 A4 A5 A6 A7,1,");
}

TEST(LogFormats, ByNameAndByContent) {
  EXPECT_STREQ(LogFormatForFileName("/x/log.CSV").Name, "CSV");
  EXPECT_STREQ(LogFormatForFileName("/x/log.log").Name, "candump");
  EXPECT_STREQ(LogFormatForFileName("/x/log").Name, "candump");
  EXPECT_STREQ(LogFormatForFileName("/x/log.Blf").Name, "BLF");
  EXPECT_EQ(WritableLogFilters(), "candump Log Files (*.log);;ASC Files (*.asc);;BLF Files (*.blf);;MF4 Files (*.mf4);;"
                                  "MF4 Files, compressed (*.mf4);;"
                                  "pcapng Files (*.pcapng);;"
                                  "TRC Files (*.trc);;"
                                  "CSV Files (*.csv);;SavvyCAN CSV Files (*.csv);;python-can CSV Files (*.csv);;"
                                  "All Files (*)");
  // The dialog's type decides among the formats of one extension, where the
  // name fits it.
  EXPECT_STREQ(LogFormatToWrite("a.csv", "SavvyCAN CSV Files (*.csv)").Key, "csv-savvycan");
  EXPECT_STREQ(LogFormatToWrite("a.asc", "SavvyCAN CSV Files (*.csv)").Key, "asc");
  EXPECT_STREQ(LogFormatToWrite("a.csv", "").Key, "csv");
  // A log under any name is read by its content; what no format reads is
  // refused with its name, unless its name says the format (whose reader
  // then says what it could not read).
  const std::pair<const char *, QByteArray> contents[] = {
      {"candump", "# made by hand\n(1.000000) can0 123#11\n"},
      {"candump", "  can0  123   [1]  11\n"},
      {"asc", "date Mon Jan 1 00:00:00.000 am 2024\nbase hex  timestamps absolute\n"},
      {"asc", "// made by hand\nbase dec\n"},
      {"blf", QByteArray("LOGG") + QByteArray(140, '\0')},
      {"trc", ";$FILEVERSION=2.1\r\n"},
      {"trc", ";##########\n;    +-current number in actual sample\n;----+- ---+---\n     1)     17535 00000100 8  00 00 00 00 00 00 00 00\n"},
      {"csv", "Time,Wall time,Direction,ID,Format,Remote,DLC,Data,Channel,Flags\n"},
      {"csv-savvycan", "Time Stamp,ID,Extended,Dir,Bus,LEN,D1,D2,D3,D4,D5,D6,D7,D8\n"},
      {"csv-python-can", "timestamp,arbitration_id,extended,remote,error,dlc,data\n"}};
  for (const auto &[key, content] : contents) {
    QByteArray text = content;
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    QString error;
    const auto reader = OpenLogReader(in, "frames.txt", error);
    ASSERT_NE(reader, nullptr) << key;
    bool recognised = false;
    for (const TLogFormatInfo &f : LogFormats())
      recognised |= f.Recognises(std::string_view(text.constData(), text.size())) && f.Key == std::string(key);
    EXPECT_TRUE(recognised) << key;
  }
  QByteArray other = "Zeit;Kennung\n";
  QBuffer in(&other);
  in.open(QIODevice::ReadOnly);
  QString error;
  EXPECT_EQ(OpenLogReader(in, "frames.txt", error), nullptr);
  EXPECT_TRUE(error.startsWith("\"frames.txt\" is in no log format that can be read (candump")) << error.toStdString();
  EXPECT_NE(OpenLogReader(in, "frames.csv", error), nullptr);
}

// Frames in order with direction and channel; what is no frame is skipped
// with its line and why, once however often the file is read again; an
// over-long line goes whole.
TEST(LogFormats, AReaderSaysWhatItSkipsOnce) {
  QByteArray text = "(1.000000) can0 123#11\n# a comment\n\n(1.500000) vcan1 12345678#R2 T\n" +
                    QByteArray(10000, 'x') + "\n(2.000000) can0 123##1AA\n(2.500000) can0 7FF#\r\n";
  QBuffer in(&text);
  in.open(QIODevice::ReadOnly);
  QString error;
  const auto reader = OpenLogReader(in, "-", error);
  ASSERT_NE(reader, nullptr);
  std::vector<TLogRecord> frames;
  for (int round = 0; round < 2; ++round) {
    TLogRecord r;
    while (reader->Next(r))
      frames.push_back(r);
    ASSERT_TRUE(reader->Rewind());
  }
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(frames[1].Frame.ID, 0x12345678u);
  EXPECT_EQ(frames[1].Frame.Direction, TDirection::Tx);
  EXPECT_EQ(frames[1].Interface, "vcan1");
  EXPECT_EQ(frames[1].Frame.Channel, 2);
  EXPECT_TRUE(IsRemote(frames[1].Frame));
  EXPECT_EQ(frames[1].WallUs, 1500000);
  EXPECT_TRUE(IsFd(frames[2].Frame));
  EXPECT_TRUE(frames[2].Frame.Flags & frameflag::BitRateSwitch);
  EXPECT_EQ(PayloadLength(frames[2].Frame), 1);
  EXPECT_EQ(frames[2].Frame.Data[0], 0xAA);
  EXPECT_EQ(frames[3].Frame.ID, 0x7FFu);
  EXPECT_EQ(reader->Skipped(), 2u);
  EXPECT_EQ(reader->SkippedFirst(), (QStringList{"line 2: a comment", "line 5: longer than any line of a log of CAN frames"}));
  EXPECT_TRUE(reader->Error().isEmpty());
}

// A writer's file: CSV counts from the trace's start, candump gives the
// wall-clock time.
TEST(LogFormats, WritersBeginAndAppend) {
  TLogRecord r;
  r.Frame = Frame(false, false, 1, 0x42);
  r.WallUs = 1700000000000000 + 250000;
  r.Frame.TimeUs = 250000;
  QByteArray csv, candump;
  const auto c = LogFormatForFileName("a.csv").Writer();
  csv = c->Begin(1700000000000000);
  c->Append(r, csv);
  EXPECT_EQ(csv, "Time,Wall time,Direction,ID,Format,Remote,DLC,Data,Channel,Flags\n"
                 "0.250000,1700000000.250000,Rx,042,std,0,1,A0,1,\n");
  const auto d = LogFormatForFileName("a.log").Writer();
  candump = d->Begin(1700000000000000);
  d->Append(r, candump);
  r.Frame.Direction = TDirection::Tx;
  r.Frame.Channel = 3;
  d->Append(r, candump);
  EXPECT_EQ(candump, "(1700000000.250000) can0 042#A0 R\n(1700000000.250000) can2 042#A0 T\n");
}

} // namespace
