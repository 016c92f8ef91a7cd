// SPDX-License-Identifier: GPL-3.0-or-later
// Every log format: what each writer writes reads back the same through the
// registry, and what other tools write (their headers, variants and damage)
// reads as it should, with what is skipped said by line and reason.

#include "ReadLog.h"
#include "formats/LogFormats.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Local times are read in the zone TZ names; the tests' expectations are in
// UTC, and stay so whatever the machine's zone.
class LogFiles : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TLogRecord Record(uint32_t id, bool extended, bool remote, uint8_t dlc, int64_t wallUs, TDirection dir, int channel) {
  TLogRecord r;
  r.Frame.ID = id;
  SetExtended(r.Frame, extended);
  SetRemote(r.Frame, remote);
  r.Frame.DLC = dlc;
  for (int i = 0; i < dlc && !remote; ++i)
    r.Frame.Data[i] = static_cast<uint8_t>(0x11 * (i + 1) + id);
  r.WallUs = wallUs;
  r.Frame.Direction = dir;
  r.Frame.Channel = channel;
  return r;
}

// Every kind of classic frame, on two channels, both ways, at stamps a
// microsecond apart and seconds apart.
std::vector<TLogRecord> EveryKind(int64_t startUs) {
  std::vector<TLogRecord> frames;
  int64_t t = startUs + 1;
  for (bool extended : {false, true})
    for (bool remote : {false, true})
      for (uint8_t dlc = 0; dlc <= 8; ++dlc) {
        const uint32_t id = extended ? 0x1ABCDEF0u + dlc : 0x7F0u + dlc;
        frames.push_back(Record(id, extended, remote, dlc, t, dlc % 2 ? TDirection::Tx : TDirection::Rx, 1 + dlc % 2));
        frames.back().Frame.TimeUs = t - startUs;
        t += dlc == 4 ? 3000001 : 1;
      }
  return frames;
}

// A decimal-comma locale while it lives: numbers in files must not follow it.
struct TCommaLocale {
  TCommaLocale() { std::setlocale(LC_ALL, "de_DE.UTF-8"); }
  ~TCommaLocale() { std::setlocale(LC_ALL, "C"); }
};

// Each writer's file reads back, by its content alone, as the same frames at
// the same wall-clock times, under a decimal-comma locale too.
TEST_F(LogFiles, EveryWriterReadsBackTheSameFrames) {
  const TCommaLocale comma;
  const int64_t start = 1700000000123000;
  const std::vector<TLogRecord> frames = EveryKind(start);
  for (const TLogFormatInfo &f : LogFormats()) {
    SCOPED_TRACE(f.Key);
    const auto writer = f.Writer();
    QByteArray file = writer->Begin(start);
    for (const TLogRecord &r : frames)
      writer->Append(r, file);
    file += writer->End();
    const QByteArray header = writer->FinalHeader();
    file.replace(0, header.size(), header);
    const std::vector<TLogRecord> back = ReadAll(file, "no-extension");
    ASSERT_EQ(back.size(), frames.size());
    const bool molvarCsv = std::string(f.Key) == "csv";
    const bool hasDirection = std::string(f.Key) != "csv-python-can";
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      TFrame expected = frames[i].Frame;
      // SavvyCAN's layout has no remote flag: a request without a length
      // reads as a frame without data.
      if (std::string(f.Key) == "csv-savvycan" && expected.DLC == 0)
        SetRemote(expected, false);
      EXPECT_EQ(back[i].Frame.ID, expected.ID);
      EXPECT_EQ(back[i].Frame.Flags, expected.Flags);
      EXPECT_EQ(back[i].Frame.DLC, expected.DLC);
      EXPECT_EQ(std::memcmp(back[i].Frame.Data, expected.Data, sizeof expected.Data), 0);
      // Molvar's CSV says the date as well as the time since the start.
      EXPECT_EQ(back[i].WallUs, frames[i].WallUs);
      if (hasDirection) {
        EXPECT_EQ(back[i].Frame.Direction, frames[i].Frame.Direction);
      }
      if (!molvarCsv && std::string(f.Key) != "csv-python-can") {
        EXPECT_EQ(back[i].Frame.Channel, frames[i].Frame.Channel);
      }
    }
  }
}

// FD frames of every length with their flags, classic length codes above 8,
// channels up to 255 and error frames (as the formats without an error's
// class hold them): each writer writes a frame as it reads back, or leaves
// it out counted; nothing is written changed, whatever the locale.
TEST_F(LogFiles, EveryWriterHoldsAFrameAsItIsOrSaysSo) {
  const TCommaLocale comma;
  const int64_t start = 1700000000123000;
  std::vector<TLogRecord> frames;
  for (int dlc = 0; dlc <= 15; ++dlc) {
    TLogRecord r = Record(0x100u + dlc, dlc % 2 == 1, false, 0, start + 1000 * dlc, TDirection::Rx, 1 + dlc * 16);
    r.Frame.Flags |= frameflag::Fd | (dlc % 3 ? frameflag::BitRateSwitch : 0) |
                     (dlc % 4 ? 0 : frameflag::ErrorStateIndicator);
    r.Frame.DLC = static_cast<uint8_t>(dlc);
    for (int i = 0; i < FrameLength(r.Frame); ++i)
      r.Frame.Data[i] = static_cast<uint8_t>(i * 7 + dlc);
    frames.push_back(r);
    TLogRecord classic = Record(0x200u + dlc, false, false, 8, start + 1000 * dlc + 500, TDirection::Tx, 2);
    classic.Frame.DLC = static_cast<uint8_t>(dlc);
    frames.push_back(classic);
  }
  TLogRecord error = Record(0, false, false, 0, start + 20000, TDirection::Rx, 3);
  error.Frame.Flags = frameflag::Error;
  frames.push_back(error);
  for (const TLogFormatInfo &f : LogFormats()) {
    SCOPED_TRACE(f.Key);
    const auto writer = f.Writer();
    QByteArray file = writer->Begin(start);
    std::vector<TLogRecord> written;
    for (const TLogRecord &r : frames)
      if (writer->Append(r, file))
        written.push_back(r);
    file += writer->End();
    const QByteArray header = writer->FinalHeader();
    file.replace(0, header.size(), header);
    const std::vector<TLogRecord> back = ReadAll(file, "no-extension");
    ASSERT_EQ(back.size(), written.size());
    const bool channels = std::string(f.Key) != "csv-python-can"; // it has no bus column
    for (size_t i = 0; i < back.size(); ++i) {
      SCOPED_TRACE(i);
      // An error frame's class and bytes, where a format has them, are
      // checked below (a classless one comes back from candump's lines and
      // captures as a bus error).
      EXPECT_EQ(back[i].Frame.Flags & ~frameflag::ErrorClass, written[i].Frame.Flags);
      EXPECT_EQ(back[i].WallUs, written[i].WallUs);
      if (channels) {
        EXPECT_EQ(back[i].Frame.Channel, written[i].Frame.Channel);
      }
      if (IsErrorFrame(written[i].Frame))
        continue;
      EXPECT_EQ(back[i].Frame.ID, written[i].Frame.ID);
      EXPECT_EQ(back[i].Frame.DLC, written[i].Frame.DLC);
      EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(back[i].Frame.Data), PayloadLength(back[i].Frame)),
                QByteArray(reinterpret_cast<const char *>(written[i].Frame.Data), PayloadLength(written[i].Frame)));
    }
  }
}

// ASC as the analysers and other tools write it: a 12-hour date, decimal
// numbers, relative stamps, remote requests with and without a length,
// trailing fields, events, FD and error frames.
// Bit rates told by an ASC's frame lengths: a classic line's "Length" and
// "BitCount", a CANFD line's duration and bits; the FD frames' data rate
// from what is left of their time once the nominal rate is known. A bus
// whose lines say nothing, or say what no usual rate is, has none; under a
// decimal-comma locale too.
TEST_F(LogFiles, AscFrameLengthsTellTheBitRates) {
  const TCommaLocale comma; // the stamps and timings are read as written
  std::vector<TBitRateEstimate::TRates> rates;
  ReadAll("base hex  timestamps absolute\n"
          "   0.010000 1  1F3             Rx   d 8 01 02 03 04 05 06 07 08  Length = 222000 BitCount = 111 ID = 499\n"
          "   0.020000 CANFD   1 Rx        1ff   1 0 8 8 01 02 03 04 05 06 07 08   102000  130 3000 0 0 0 0 0\n"
          "   0.030000 CANFD   1 Rx        1ff   1 0 8 8 01 02 03 04 05 06 07 08   102000  130 3000 0 0 0 0 0\n"
          "   0.040000 2  1F3             Rx   d 1 01  Length = 101000 BitCount = 55 ID = 499\n"
          "   0.050000 3  1F3             Rx   d 1 01\n"
          "   0.060000 4  1F3             Rx   d 1 01  Length = 77000 BitCount = 55 ID = 499\n",
          "a.asc", nullptr, nullptr, &rates);
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].Channel, 1);
  EXPECT_EQ(rates[0].Nominal, 500000);
  EXPECT_EQ(rates[0].Data, 2000000);
  EXPECT_EQ(rates[1].Channel, 2);
  EXPECT_EQ(rates[1].Nominal, 500000);
  EXPECT_EQ(rates[1].Data, 0);
}

TEST_F(LogFiles, AscFromOtherTools) {
  QStringList skipped;
  std::vector<TLogRecord> f = ReadAll("date Wed Jan 31 01:02:03.250 pm 2024\r\n"
                                      "base hex  timestamps absolute\r\n"
                                      "internal events logged\r\n"
                                      "// version 13.0.0\r\n"
                                      "Begin Triggerblock Wed Jan 31 01:02:03.250 pm 2024\r\n"
                                      "   0.000000 Start of measurement\r\n"
                                      "   0.001000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\r\n"
                                      "   0.010000 1  1F3             Rx   d 3 01 02 A3  Length = 1 BitCount = 2 ID = 499\r\n"
                                      "   0.020000 2  18FEF100x       Tx   d 8 00 01 02 03 04 05 06 07\r\n"
                                      "   0.030000 1  123             Rx   r\r\n"
                                      "   0.040000 1  123             Rx   r 8\r\n"
                                      "   0.050000 CANFD   1 Rx        1ff   1 0 d 32 00 01\r\n"
                                      "   0.060000 1  ErrorFrame\r\n"
                                      "   0.070000 1  1F3             Rx   d 3 01 02\r\n"
                                      "   0.075000 300  1F3           Rx   d 0\r\n"
                                      "   0.080000 0  1F3             Rx   d 0\r\n"
                                      "   -0.09 1  1F3             Rx   d 0\r\n"
                                      "End TriggerBlock\r\n",
                                      "a.asc", &skipped);
  // Channel 0 is none: read as the first.
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[5].Frame.Channel, 1);
  EXPECT_EQ(f[4].Frame.Flags, frameflag::Error);
  EXPECT_EQ(f[4].Frame.TimeUs, 60000);
  const int64_t date = 1706706123250000; // 2024-01-31 13:02:03.250 UTC
  EXPECT_EQ(f[0].WallUs, date + 10000);
  EXPECT_EQ(f[0].Frame.TimeUs, 10000);
  EXPECT_EQ(f[0].Frame.ID, 0x1F3u);
  EXPECT_EQ(f[0].Frame.Data[2], 0xA3);
  EXPECT_TRUE(IsExtended(f[1].Frame));
  EXPECT_EQ(f[1].Frame.Direction, TDirection::Tx);
  EXPECT_EQ(f[1].Frame.Channel, 2);
  EXPECT_TRUE(IsRemote(f[2].Frame));
  EXPECT_EQ(f[2].Frame.DLC, 0);
  EXPECT_EQ(f[3].Frame.DLC, 8);
  EXPECT_EQ(skipped, (QStringList{"line 12: a CAN FD line that cannot be read", "line 14: a frame line that cannot be read",
                                  "line 15: a channel above 255", "line 17: not a line of an ASC log"}));

  // Decimal numbers, relative stamps, a German date without am/pm.
  f = ReadAll("date Mi Okt 30 15:42:01 2024\nbase dec  timestamps relative\nno internal events logged\n"
              "   0.500000 1  499             Rx   d 2 1 255\n"
              "   0.250000 1  Statistic: D 0\n"
              "   0.250000 1  16777216x       Rx   d 1 16\n",
              "a.asc");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].WallUs, 1730302921000000 + 500000);
  EXPECT_EQ(f[0].Frame.ID, 499u);
  EXPECT_EQ(f[0].Frame.Data[1], 255);
  EXPECT_EQ(f[1].Frame.TimeUs, 1000000);
  EXPECT_EQ(f[1].Frame.ID, 16777216u);
  EXPECT_EQ(f[1].Frame.Data[0], 16);
}

// ASC's FD lines as the analysers write them: with and without a message
// name, the flags saying FD, a classic frame (EDL clear) and a classic remote
// request; a classic line's length code above 8 kept as sent.
TEST_F(LogFiles, AscFdLinesAndLengthCodes) {
  QStringList skipped;
  const std::vector<TLogRecord> f = ReadAll(
      "date Wed Jan 31 01:02:03.250 pm 2024\nbase hex  timestamps absolute\n"
      "   0.010000 CANFD   3 Tx        1ffx  EngineData  1 1 9 12 00 01 02 03 04 05 06 07 08 09 0A 0B"
      "   130000  210     3000 12345678 0 0 0 0\n"
      "   0.020000 CANFD   1 Rx        7ff                                 0 0 a 8 11 22 33 44 55 66 77 88"
      "   130000  130     0 0 0 0 0 0\n"
      "   0.030000 CANFD   1 Rx        100                                 0 0 8 0   0 0 10 0 0 0 0 0\n"
      "   0.040000 CANFD   2 Rx        100   0 0 9 16 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
      "   0.050000 CANFD   2 TxRq      100   0 0 1 1 00\n"
      "   0.055000 CANFD   3 Tx      50005x                                  0 0 5  0   1331984  130     3000 0 0 0 0 0\n"
      "   0.060000 2  200             Rx   d D 01 02 03 04 05 06 07 08\n",
      "a.asc", &skipped);
  ASSERT_EQ(f.size(), 5u);
  // A length code without bytes: a classic remote request, whatever the
  // flags say.
  EXPECT_TRUE(IsRemote(f[3].Frame) && !IsFd(f[3].Frame) && IsExtended(f[3].Frame));
  EXPECT_EQ(f[3].Frame.DLC, 5);
  EXPECT_EQ(f[3].Frame.Channel, 3);
  EXPECT_TRUE(IsFd(f[0].Frame) && IsExtended(f[0].Frame));
  EXPECT_EQ(f[0].Frame.Flags & (frameflag::BitRateSwitch | frameflag::ErrorStateIndicator),
            frameflag::BitRateSwitch | frameflag::ErrorStateIndicator);
  EXPECT_EQ(f[0].Frame.Channel, 3);
  EXPECT_EQ(f[0].Frame.Direction, TDirection::Tx);
  EXPECT_EQ(PayloadLength(f[0].Frame), 12);
  EXPECT_EQ(f[0].Frame.Data[11], 0x0B);
  EXPECT_FALSE(IsFd(f[1].Frame));
  EXPECT_EQ(f[1].Frame.DLC, 0xA);
  EXPECT_EQ(PayloadLength(f[1].Frame), 8);
  EXPECT_EQ(f[1].Frame.Data[7], 0x88);
  EXPECT_TRUE(IsRemote(f[2].Frame) && !IsFd(f[2].Frame));
  EXPECT_EQ(f[2].Frame.DLC, 8);
  EXPECT_FALSE(IsFd(f[4].Frame));
  EXPECT_EQ(f[4].Frame.DLC, 0xD);
  EXPECT_EQ(f[4].Frame.Data[7], 0x08);
  EXPECT_EQ(skipped, QStringList{"line 6: a CAN FD line whose length code and length differ"});
}

// TRC of every version: the columns of each, its start time, remote
// requests, what is skipped and passed over.
TEST_F(LogFiles, TrcOfEveryVersion) {
  struct TCase {
    const char *Name;
    QByteArray Text;
  };
  // 2024-01-31 12:00:00 UTC is day 45322 after 1899-12-30; .5 is noon.
  const TCase cases[] = {
      {"1.0", ";##########\n;    Start time: 31.01.2024 12:00:00.0\n;    +-current number in actual sample\n;----+-\n"
              "     1)      1841  0300  3  01 02 03\n     2)      1842  FFFFFFFF  4  00 00 00 08  BUSHEAVY\n"
              "     3)      1843  12345678  0  RTR\n"},
      {"1.1", ";$FILEVERSION=1.1\n;$STARTTIME=45322.5\n;---+--\n"
              "     1)      1841.0  Rx         0300  3  01 02 03\n     2)      1841.5  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY\n"
              "     3)      1843.0  Tx     12345678  2  RTR\n     4)      1844.0  Error      0100  1  00\n"},
      {"1.2", ";$FILEVERSION=1.2\n;$STARTTIME=45322.5\n"
              "     1)      1841.000 1  Rx         0300  3  01 02 03\n     3)      1843.000 2  Tx     12345678  2  RTR\n"},
      {"1.3", ";$FILEVERSION=1.3\n;$STARTTIME=45322.5\n"
              "     1)      1841.000 1  Rx         0300 -  3  01 02 03\n     3)      1843.000 2  Tx     12345678 -  2  RTR\n"},
      {"2.0", ";$FILEVERSION=2.0\n;$STARTTIME=45322.5\n;$COLUMNS=N,O,T,I,d,l,D\n"
              "      1      1841.000 DT     0300 Rx 3  01 02 03\n      2      1842.000 ST          Rx 00 00 00 08\n"
              "      3      1843.000 RR 12345678 Tx 2\n      4      1844.000 FD     0300 Rx 12 00 01 02 03 04 05 06 07 08 09 0A 0B\n"},
      {"2.1", ";$FILEVERSION=2.1\r\n;$STARTTIME=45322.5\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
              "      1      1841.000 DT 1      0300 Rx -  3    01 02 03\r\n"
              "      2      1842.000 ER 1           Rx -  5    00 00 00 00 00\r\n"
              "\r\r\r\n"
              "      3      1843.000 RR 2  12345678 Tx -  2\r\n"
              "      4      1844.000 BI 3      0300 Rx -  9    00 01 02 03 04 05 06 07 08 09 0A 0B\r\n"
              "      5      1845.000 DT 1      0300 Rx -  13   00 01 02 03 04 05 06 07\r\n"},
  };
  const int64_t noon = 1706702400000000;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TLogRecord> f = ReadAll(c.Text, "a.trc");
    // Error frames apart: version 1.1's with its code as the identifier,
    // version 2's with its bytes.
    std::vector<TLogRecord> errors;
    std::copy_if(f.begin(), f.end(), std::back_inserter(errors), [](const TLogRecord &r) { return IsErrorFrame(r.Frame); });
    f.erase(std::remove_if(f.begin(), f.end(), [](const TLogRecord &r) { return IsErrorFrame(r.Frame); }), f.end());
    const std::string name = c.Name;
    ASSERT_EQ(errors.size(), name == "1.1" || name == "2.1" ? 1u : 0u);
    if (name == "1.1") {
      EXPECT_EQ(errors[0].Frame.ID, 0x100u);
    }
    if (name == "2.1") {
      EXPECT_EQ(errors[0].Frame.DLC, 5);
      EXPECT_EQ(errors[0].WallUs, noon + 1842000);
    }
    // Version 2's FD lines: the bytes (l) or the length code (L), the flags
    // by the type; a classic length code above 8 kept.
    ASSERT_EQ(f.size(), name == "2.0" ? 3u : name == "2.1" ? 4u : 2u);
    if (name[0] == '2') {
      EXPECT_TRUE(IsFd(f[2].Frame));
      EXPECT_EQ(f[2].Frame.DLC, 9);
      EXPECT_EQ(f[2].Frame.Data[11], 0x0B);
      EXPECT_EQ(f[2].Frame.Flags & (frameflag::BitRateSwitch | frameflag::ErrorStateIndicator),
                name == "2.0" ? 0 : frameflag::BitRateSwitch | frameflag::ErrorStateIndicator);
    }
    if (name == "2.1") {
      EXPECT_EQ(f[2].Frame.Channel, 3);
      EXPECT_FALSE(IsFd(f[3].Frame));
      EXPECT_EQ(f[3].Frame.DLC, 13);
      EXPECT_EQ(f[3].Frame.Data[7], 7);
    }
    EXPECT_EQ(f[0].WallUs, noon + 1841000);
    EXPECT_EQ(f[0].Frame.ID, 0x300u);
    EXPECT_FALSE(IsExtended(f[0].Frame));
    EXPECT_EQ(f[0].Frame.DLC, 3);
    EXPECT_EQ(f[0].Frame.Data[2], 3);
    EXPECT_EQ(f[1].WallUs, noon + 1843000);
    EXPECT_EQ(f[1].Frame.ID, 0x12345678u);
    EXPECT_TRUE(IsExtended(f[1].Frame));
    EXPECT_TRUE(IsRemote(f[1].Frame));
    if (std::string(c.Name) != "1.0") {
      EXPECT_EQ(f[1].Frame.Direction, TDirection::Tx);
    }
    if (std::string(c.Name) == "1.2" || std::string(c.Name) == "1.3" || std::string(c.Name) == "2.1") {
      EXPECT_EQ(f[1].Frame.Channel, 2);
    }
  }
}

// A UTF-8 byte-order mark before the first line and lines that end with a
// carriage return alone are read as any other file; UTF-16 is named.
TEST_F(LogFiles, ByteOrderMarksLineEndsAndEncodings) {
  const QByteArray bom = "\xEF\xBB\xBF";
  std::vector<TLogRecord> f =
      ReadAll(bom + ";$FILEVERSION=2.1\r\n;$STARTTIME=45322.5\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
                    "      1      1841.000 DT 1      0300 Rx -  3    01 02 03\r\n",
              "a.trc");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].WallUs, 1706702400000000 + 1841000);
  f = ReadAll(bom + "date Wed Jan 31 01:02:03.250 pm 2024\nbase hex  timestamps absolute\n"
                    "   1.500000 1  123             Rx   d 1 11\n",
              "a.asc");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].WallUs, 1706706123250000 + 1500000);
  // As one logger's TRC files end their lines.
  f = ReadAll(";$FILEVERSION=1.1\r;$STARTTIME=45322.5\r;---+--\r"
              "     1)      1841.0  Rx         0300  3  01 02 03\r     2)      1843.0  Tx     12345678  2  RTR\r",
              "b.trc");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].Frame.ID, 0x12345678u);
  f = ReadAll("(1.000000) can0 123#11\r(2.000000) can0 124#22\r", "c.log");
  EXPECT_EQ(f.size(), 2u);
  // A last line beyond any line's length, without its end, is counted too.
  QStringList skipped;
  f = ReadAll("(1.000000) can0 123#11\n" + QByteArray(5000, 'x'), "d.log", &skipped);
  EXPECT_EQ(f.size(), 1u);
  EXPECT_EQ(skipped, QStringList{"line 2: longer than any line of a log of CAN frames"});
  const QString text = "(1.000000) can0 123#11\n(2.000000) can0 124#22\n";
  const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  for (const QByteArray &utf16 : {QByteArray("\xFF\xFE", 2) + units, units}) {
    QByteArray bytes = utf16;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QString error;
    EXPECT_EQ(OpenLogReader(in, "u.log", error), nullptr);
    EXPECT_TRUE(error.contains("UTF-16")) << error.toStdString();
  }
}

// The three CSV dialects, each by its header; SavvyCAN's remote request as a
// length without bytes; python-can's base64.
TEST_F(LogFiles, CsvDialects) {
  // Molvar's own, as written before it said the date: the time since the
  // start alone.
  std::vector<TLogRecord> own = ReadAll("Time,Direction,ID,Format,Remote,DLC,Data\n2.500000,Tx,123,std,0,1,AB\n", "o.csv");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Frame.TimeUs, 2500000);
  EXPECT_EQ(own[0].WallUs, 2500000);
  EXPECT_EQ(own[0].Frame.Direction, TDirection::Tx);
  std::vector<TLogRecord> f = ReadAll("Time Stamp,ID,Extended,Dir,Bus,LEN,D1,D2,D3,D4,D5,D6,D7,D8\n"
                                      "166064000,0000021A,false,Rx,0,8,FE,36,12,FE,69,05,07,AD,\n"
                                      "166065000,0x1ABCDEF0,true,Tx,1,2,,,,,,,,,\n"
                                      "166066000,0000021A,false,Rx,0,3,01,02,\n",
                                      "a.csv");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].WallUs, 166064000);
  EXPECT_EQ(f[0].Frame.Data[7], 0xAD);
  EXPECT_TRUE(IsRemote(f[1].Frame));
  EXPECT_EQ(f[1].Frame.DLC, 2);
  EXPECT_EQ(f[1].Frame.Channel, 2);
  EXPECT_EQ(f[1].Frame.Direction, TDirection::Tx);
  EXPECT_EQ(f[1].Frame.TimeUs, 1000);
  f = ReadAll("timestamp,arbitration_id,extended,remote,error,dlc,data\n"
              "1483389946.197,0x00dadada,1,0,0,6,WzQyLCA5XQ==\n"
              "1483389946.2,0x7,0,1,0,3,\n"
              "1.5e-05,0x1,0,0,1,0,\n",
              "a.csv");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2].Frame.Flags, frameflag::Error);
  EXPECT_EQ(f[0].WallUs, 1483389946197000);
  EXPECT_EQ(f[0].Frame.ID, 0xDADADAu);
  EXPECT_EQ(f[0].Frame.DLC, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(f[0].Frame.Data), 6), "[42, 9");
  EXPECT_TRUE(IsRemote(f[1].Frame));
}

// candump's screen format with -td stamps: each counts from the frame
// before, told by stamps that go back.
TEST_F(LogFiles, CandumpDeltaStamps) {
  const std::vector<TLogRecord> f = ReadAll(" (000.000000)  can0  123   [1]  01\n"
                                            " (000.500000)  can0  123   [1]  02\n"
                                            " (000.250000)  can0  123   [1]  03\n",
                                            "a.log");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].Frame.TimeUs, 500000);
  EXPECT_EQ(f[2].Frame.TimeUs, 750000);
}

} // namespace

namespace {

// A frame a format cannot hold is left out, counted by its reason and said,
// never written changed; an error frame's class that a format has no place
// for is said too. What is written reads back as it was.
TEST_F(LogFiles, WhatAFormatCannotHoldIsCountedAndSaid) {
  TLogRecord classic, fd, report, hit;
  classic.Frame.ID = 0x123;
  classic.Frame.DLC = 1;
  fd.Frame.ID = 0x18DAF110;
  fd.Frame.Flags = frameflag::Extended | frameflag::Fd | frameflag::BitRateSwitch;
  fd.Frame.DLC = 15;
  for (int i = 0; i < MaxFdDataLength; ++i)
    fd.Frame.Data[i] = static_cast<uint8_t>(i);
  // SocketCAN's report of a controller's warning level, and an error in the
  // frame 1A5 as BLF and MF4 record one.
  report.Frame.Flags = frameflag::Error | frameflag::ErrorClass;
  report.Frame.ID = 0x4;
  report.Frame.DLC = 8;
  report.Frame.Data[1] = 0x04;
  hit.Frame.Flags = frameflag::Error;
  hit.Frame.ID = 0x1A5;
  hit.Frame.DLC = 2;
  hit.Frame.Data[0] = 0xEE;
  struct TCase {
    const char *Key;
    bool Fd, Error, ReportWhole, HitWhole;
  };
  const TCase cases[] = {{"candump", true, true, true, false},       {"asc", true, true, false, false},
                         {"blf", true, true, false, true},           {"mf4", true, true, false, true},
                         {"mf4-compressed", true, true, false, true}, {"pcapng", true, true, true, false},
                         {"trc", true, true, false, false},          {"csv", true, true, true, true},
                         {"csv-savvycan", false, false, false, false}, {"csv-python-can", false, true, false, true}};
  ASSERT_EQ(std::size(cases), LogFormats().size());
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Key);
    const auto writer = LogFormatForKey(c.Key)->Writer();
    QByteArray file = writer->Begin(0);
    EXPECT_TRUE(writer->Append(classic, file));
    EXPECT_EQ(writer->Append(fd, file), c.Fd);
    EXPECT_EQ(writer->Append(report, file), c.Error);
    EXPECT_EQ(writer->Append(hit, file), c.Error);
    file += writer->End();
    const QByteArray header = writer->FinalHeader();
    file.replace(0, header.size(), header);
    EXPECT_EQ(writer->Refused(), (c.Fd ? 0u : 1u) + (c.Error ? 0u : 2u));
    EXPECT_EQ(writer->Reduced(), c.Error ? 2u - c.ReportWhole - c.HitWhole : 0u);
    const std::vector<TLogRecord> back = ReadAll(file, "no-extension");
    ASSERT_EQ(back.size(), 1u + c.Fd + 2 * c.Error);
    if (c.Fd) {
      EXPECT_EQ(back[1].Frame.Flags, fd.Frame.Flags);
      EXPECT_EQ(back[1].Frame.DLC, 15);
      EXPECT_EQ(std::memcmp(back[1].Frame.Data, fd.Frame.Data, MaxFdDataLength), 0);
    }
    if (c.Error) {
      const TFrame &r = back[back.size() - 2].Frame, &h = back.back().Frame;
      EXPECT_TRUE(IsErrorFrame(r) && IsErrorFrame(h));
      if (c.ReportWhole)
        EXPECT_EQ(ErrorText(r), "controller: receive warning level");
      if (c.HitWhole) {
        EXPECT_EQ(h.Flags, frameflag::Error);
        EXPECT_EQ(h.ID, 0x1A5u);
        EXPECT_EQ(h.DLC, 2);
        EXPECT_EQ(h.Data[0], 0xEE);
      }
      // Never another frame's identifier taken for a class.
      EXPECT_EQ(ErrorText(h).find("timed out"), std::string::npos) << ErrorText(h);
    }
  }
  const auto savvy = LogFormatForKey("csv-savvycan")->Writer(), asc = LogFormatForKey("asc")->Writer();
  QByteArray file;
  for (const TLogRecord *r : {&fd, &report}) {
    savvy->Append(*r, file);
    asc->Append(*r, file);
  }
  EXPECT_EQ(NotWrittenText(*savvy), "2 not written (a CAN FD frame, which this format's writer does not hold: 1; "
                                    "an error frame, which this format's writer does not hold: 1)");
  EXPECT_EQ(NotWrittenText(*asc),
            "1 written in part (an error frame's class and data, which ASC's error frame line does not hold: 1)");
  // candump's own line for an error frame: its class in the identifier.
  const auto candump = LogFormatForKey("candump")->Writer();
  file.clear();
  candump->Append(report, file);
  candump->Append(hit, file);
  EXPECT_TRUE(file.contains(" 20000004#0004000000000000")) << file.toStdString();
  EXPECT_TRUE(file.contains(" 20000080#0000000000000000")) << file.toStdString();
  EXPECT_EQ(NotWrittenText(*candump), "1 written in part (an error frame without SocketCAN's class, which candump's "
                                      "lines give as a bus error (80): 1)");
}

} // namespace
