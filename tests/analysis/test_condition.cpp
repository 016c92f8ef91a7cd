// SPDX-License-Identifier: GPL-3.0-or-later
// Conditions over frames and signals: what they match (precedence, types,
// unknown signals, identifiers in hexadecimal, value names, changes), the
// mistakes they name by position, and triggers with the spans before and
// after each occurrence, into numbered files.

#include "analysis/Condition.h"
#include "analysis/Trigger.h"
#include "database/BusDatabases.h"
#include "database/DatabaseFile.h"
#include "formats/LogFormats.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

// Engine speed and gear in 0C8, a door in 12C, a multiplexed message 300
// whose page 1 holds Temp and page 2 Pressure; the same signal name Speed
// in two messages.
const char *const Dbc = R"(VERSION ""
BU_: ECU
BO_ 200 EngineData: 8 ECU
 SG_ EngineSpeed : 0|16@1+ (0.5,0) [0|8000] "rpm" Vector__XXX
 SG_ Gear : 16|8@1+ (1,0) [0|8] "" Vector__XXX
 SG_ Speed : 24|8@1+ (1,0) [0|255] "km/h" Vector__XXX
BO_ 300 Doors: 1 ECU
 SG_ DoorOpen : 0|1@1+ (1,0) [0|1] "" Vector__XXX
BO_ 768 Climate: 8 ECU
 SG_ Page M : 0|8@1+ (1,0) [0|255] "" Vector__XXX
 SG_ Temp m1 : 8|8@1- (1,-40) [-40|200] "C" Vector__XXX
 SG_ Pressure m2 : 8|8@1+ (10,0) [0|2550] "hPa" Vector__XXX
 SG_ Speed : 16|8@1+ (2,0) [0|510] "km/h" Vector__XXX
VAL_ 200 Gear 0 "Neutral" 1 "First" 4 "Fourth" ;
)";

class Conditions : public ::testing::Test {
protected:
  void SetUp() override {
    TDatabaseFile file = ReadDatabaseText(Dbc);
    ASSERT_TRUE(file.Database) << file.Error;
    dbs.Add(TBusDatabases::EveryBus, std::make_shared<const TDatabase>(std::move(*file.Database)));
  }
  static TFrame Frame(uint32_t id, std::vector<uint8_t> data, int64_t us = 0, uint8_t flags = 0) {
    TFrame f;
    f.ID = id;
    f.Flags = flags;
    f.DLC = static_cast<uint8_t>(data.size());
    f.TimeUs = us;
    std::copy(data.begin(), data.end(), f.Data);
    return f;
  }
  // Which frames the condition matches, as a string of 0 and 1.
  std::string Matches(const char *text, const std::vector<TFrame> &frames) {
    std::string error;
    const auto c = TCondition::Parse(text, &dbs, error);
    EXPECT_NE(c, nullptr) << text << ": " << error;
    std::string out;
    for (const TFrame &f : frames)
      out += c && c->Matches(TFrameRef::Of(f)) ? '1' : '0';
    return out;
  }
  std::string Mistake(const char *text) {
    std::string error;
    EXPECT_EQ(TCondition::Parse(text, &dbs, error), nullptr) << text;
    return error;
  }
  TBusDatabases dbs;
};

TEST_F(Conditions, WhatTheyMatch) {
  // 0C8: 7000 rpm (raw 14000) gear 4 speed 30; 1000 rpm gear 1 speed 5;
  // 12C door open; 300 page 1 (Temp 20), page 2 (Pressure 1000 hPa).
  const std::vector<TFrame> frames{Frame(0x0C8, {0xB0, 0x36, 4, 30, 0, 0, 0, 0}),
                                   Frame(0x0C8, {0xD0, 0x07, 1, 5, 0, 0, 0, 0}, 1500000),
                                   Frame(0x12C, {0x01}),
                                   Frame(0x300, {1, 60, 10, 0, 0, 0, 0, 0}),
                                   Frame(0x300, {2, 100, 10, 0, 0, 0, 0, 0}),
                                   Frame(0x7E8, {0x03, 0x62, 0xF1, 0x90}, 0, frameflag::Extended)};
  EXPECT_EQ(Matches("EngineSpeed > 3000", frames), "100000");
  EXPECT_EQ(Matches("Gear == 4 && EngineSpeed > 3000 || DoorOpen == 1", frames), "101000");
  EXPECT_EQ(Matches("Gear == \"Fourth\"", frames), "100000");
  EXPECT_EQ(Matches("Gear != \"Fourth\"", frames), "010000");
  // A signal the frame does not carry: unknown, so no match, but it does
  // not spoil an || that holds.
  EXPECT_EQ(Matches("!(EngineSpeed > 3000)", frames), "010000");
  EXPECT_EQ(Matches("EngineSpeed > 3000 || id == 12C", frames), "101000");
  EXPECT_EQ(Matches("EngineSpeed > 3000 && id == 12C", frames), "000000");
  // The page of a multiplexer: Temp only on page 1, Pressure on page 2.
  EXPECT_EQ(Matches("Temp == 20", frames), "000100");
  EXPECT_EQ(Matches("Pressure >= 1000", frames), "000010");
  // One name in two messages; and one message's by its name.
  EXPECT_EQ(Matches("Speed == 20", frames), "000110");
  EXPECT_EQ(Matches("Climate.Speed == 20", frames), "000110");
  EXPECT_EQ(Matches("EngineData.Speed < 31", frames), "110000");
  // Identifiers in hexadecimal; the data's bytes; what a byte past the
  // data leaves unknown.
  EXPECT_EQ(Matches("id == 7E8 && data[1] == 0x62", frames), "000001");
  EXPECT_EQ(Matches("id == 0x300", frames), "000110");
  EXPECT_EQ(Matches("ext && len == 4 && dlc == 4", frames), "000001");
  EXPECT_EQ(Matches("data[4] == 0", frames), "110110");
  // Precedence: bits above comparisons, * above +, && above ||.
  EXPECT_EQ(Matches("data[0] & 0x0F == 2", frames), "000010");
  EXPECT_EQ(Matches("1 + 2 * 3 == 7 && id == C8", frames), "110000");
  EXPECT_EQ(Matches("(Gear + 1) * 2 == 10", frames), "100000");
  EXPECT_EQ(Matches("id == 12C || id == 300 && data[0] == 2", frames), "001010");
  EXPECT_EQ(Matches("-Temp < -15 || Temp == -20 + 40.0", frames), "000100");
  EXPECT_EQ(Matches("data[0] >> 4 == 0xB && data[1] << 1 == 0b1101100", frames), "100000");
  EXPECT_EQ(Matches("time >= 1.5 && rx && !tx && !fd && !remote && channel == 1", frames), "010000");
  EXPECT_EQ(Matches("abs(Temp - 30) < 11 && fd == false", frames), "000100");
}

TEST_F(Conditions, MistakesNamedByPosition) {
  EXPECT_EQ(Mistake(""), "position 1: no condition");
  EXPECT_EQ(Mistake("EngineSpeed > 3000 &&"), "position 22: the condition ends where a value should follow");
  EXPECT_EQ(Mistake("EngineSpeed"), "position 1: a condition is needed here, not a number (compare it, as in EngineSpeed > 3000)");
  EXPECT_EQ(Mistake("Gear == 4 && EngineSped > 1"),
            "position 14: no signal named \"EngineSped\" in the databases, and no field of a frame (id, channel, dlc, len, "
            "time, ext, remote, fd, brs, esi, error, tx, rx, data[i])");
  EXPECT_EQ(Mistake("id = 7E8"), "position 4: \"=\" is no comparison: write \"==\"");
  EXPECT_EQ(Mistake("id == 7G8"), "position 7: \"7G8\" is no identifier in hexadecimal");
  EXPECT_EQ(Mistake("Gear == 4x"), "position 9: \"4x\" is no number");
  EXPECT_EQ(Mistake("1 < Gear < 5"), "position 10: comparisons are not chained: join them with &&");
  EXPECT_EQ(Mistake("(Gear == 4"), "position 11: a \")\" is missing");
  EXPECT_EQ(Mistake("Gear == \"Fifth\""), "position 9: no value of Gear is named \"Fifth\"");
  EXPECT_EQ(Mistake("Gear > \"Fourth\""), "position 6: a value's name is compared by == or != only");
  EXPECT_EQ(Mistake("id == \"x\""), "position 7: a value's name is compared with a signal, as in Gear == \"Drive\"");
  EXPECT_EQ(Mistake("Gear + fd > 1"), "position 8: a number is needed here, not a condition");
  EXPECT_EQ(Mistake("changes(3)"), "position 9: changes() takes a signal");
  EXPECT_EQ(Mistake("mean(Gear) > 1"), "position 1: no function named \"mean\" (there are changes and abs)");
  EXPECT_EQ(Mistake("Gear == 4 Gear"), "position 11: \"Gear\" where the condition should end or go on with an operator");
  EXPECT_EQ(Mistake("data == 1"), "position 6: data is indexed: data[0] is the first byte");
  std::string error;
  EXPECT_EQ(TCondition::Parse("Gear == 4", nullptr, error), nullptr);
  EXPECT_EQ(error, "position 1: \"Gear\" is no field of a frame, and no database is loaded for signals");
  EXPECT_NE(TCondition::Parse("id == 7E8 && data[0] == 0x62", nullptr, error), nullptr);
}

// Numbers read the same whatever the locale's decimal mark.
TEST_F(Conditions, ChangesTurningAndTheLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  std::string error;
  const auto c = TCondition::Parse("changes(DoorOpen) && DoorOpen == 1", &dbs, error);
  ASSERT_NE(c, nullptr) << error;
  std::string seen;
  for (uint8_t door : {0, 1, 1, 0, 1})
    seen += c->Matches(TFrameRef::Of(Frame(0x12C, {door}))) ? '1' : '0';
  EXPECT_EQ(seen, "01001");
  // Turning true: once each time it holds after it did not; frames that
  // leave it unknown change nothing.
  const auto high = TCondition::Parse("EngineSpeed > 2.5e3", &dbs, error);
  ASSERT_NE(high, nullptr) << error;
  seen.clear();
  for (int rpm : {1000, 6000, -1, 7000, 1000, 8000}) {
    const TFrame f = rpm < 0 ? Frame(0x12C, {1}) : Frame(0x0C8, {static_cast<uint8_t>(rpm * 2), static_cast<uint8_t>(rpm * 2 >> 8)});
    seen += high->Turns(TFrameRef::Of(f)) ? '1' : '0';
  }
  EXPECT_EQ(seen, "010001");
  std::setlocale(LC_ALL, "C");
}

// Each occurrence with the frames from 0.25 s before it to 0.2 s after it;
// one inside that span belongs to it; each in a file of its own.
TEST_F(Conditions, TriggersIntoNumberedFiles) {
  QTemporaryDir dir;
  QByteArray log;
  for (int i = 0; i < 40; ++i) {
    const int door = i == 10 || i == 12 || i >= 30 ? 1 : 0;
    log += QString("(%1) can0 12C#%2\n").arg(1.0 + i * 0.1, 0, 'f', 6).arg(door, 2, 10, QChar('0')).toLatin1();
  }
  QFile in(dir.filePath("in.log"));
  ASSERT_TRUE(in.open(QIODevice::ReadWrite));
  in.write(log);
  in.seek(0);
  std::string error;
  const auto c = TCondition::Parse("DoorOpen == 1", &dbs, error);
  ASSERT_NE(c, nullptr) << error;
  QString why;
  const auto reader = OpenLogReader(in, "in.log", why);
  ASSERT_NE(reader, nullptr);
  TTrigger trigger(*c, 250000, 200000);
  TConversionCounts counts;
  TWriterCounts writers;
  QStringList written;
  const QString out = dir.filePath("out.log");
  ASSERT_TRUE(ConvertOccurrences(*reader, *LogFormatForKey("candump"), out, {}, trigger, counts, writers, written, why))
      << why.toStdString();
  EXPECT_EQ(trigger.Occurrences(), 2);
  EXPECT_EQ(written, (QStringList{out, dir.filePath("out-2.log")}));
  // The frames of a file, by their numbers in the log.
  auto frames = [](const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList numbers;
    for (const QByteArray &line : f.readAll().split('\n'))
      if (!line.isEmpty())
        numbers << QString::number(qRound((line.mid(1, line.indexOf(')') - 1).toDouble() - 1.0) * 10));
    return numbers.join(' ');
  };
  // Turning true at frame 10: frames 8 and 9 before, 10 to 12 after (12,
  // true again, belongs to it); at 30: 28 to 32.
  EXPECT_EQ(frames(out), "8 9 10 11 12");
  EXPECT_EQ(frames(dir.filePath("out-2.log")), "28 29 30 31 32");
  EXPECT_EQ(counts.Read, 40u);
  EXPECT_EQ(counts.Written, 10u);
  EXPECT_EQ(OccurrencePath("/x/run.blf", 3), "/x/run-3.blf");
  EXPECT_EQ(OccurrencePath("/x/run", 2), "/x/run-2");
}

} // namespace
