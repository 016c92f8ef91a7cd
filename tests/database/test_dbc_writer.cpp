// SPDX-License-Identifier: GPL-3.0-or-later
// Databases written as DBC: read back, they hold what was read and decode
// every frame alike; what a DBC cannot hold is said.

#include "database/Database.h"
#include "database/DatabaseFile.h"
#include "database/DbcReader.h"
#include "database/DbcWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Every statement the reader keeps, several of each kind.
const char *const Full = R"(VERSION "1.2 \"beta\""

NS_ :
	CM_
	BA_DEF_

BS_:

BU_: Engine Gateway Tester

VAL_TABLE_ OnOff 1 "On" 0 "Off" ;

BO_ 100 Engine: 8 Engine
 SG_ Speed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Gateway,Tester
 SG_ Temp : 23|8@0- (1,-40) [-40|215] "degC" Gateway
 SG_ Fan : 24|1@1+ (1,0) [0|1] "" Vector__XXX
 SG_ Ratio : 32|32@1- (1,0) [0|0] "" Gateway

BO_ 2147484321 Multi: 8 Gateway
 SG_ Page M : 0|8@1+ (1,0) [0|255] "" Tester
 SG_ A m0 : 8|16@1- (0.1,5) [0|0] "V" Tester
 SG_ B m1 : 8|16@1+ (1,0) [0|0] "" Tester

BO_ 300 Extended: 8 Gateway
 SG_ MuxA M : 0|4@1+ (1,0) [0|15] "" Tester
 SG_ MuxB m1M : 4|4@1+ (1,0) [0|15] "" Tester
 SG_ Deep m2 : 8|8@1+ (1,0) [0|0] "" Tester
 SG_ Wide m3 : 16|16@1+ (1,0) [0|0] "" Tester

BO_ 2147483905 Flexible: 64 Gateway
 SG_ Head : 0|8@1+ (1,0) [0|0] "" Tester
 SG_ Tail : 504|8@1+ (1,0) [0|0] "" Tester
 SG_ Precise : 64|64@1+ (1,0) [0|0] "" Tester

BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX
 SG_ Loose : 0|8@1+ (1,0) [0|0] "" Vector__XXX

BO_TX_BU_ 100 : Engine,Gateway;

CM_ "The whole network";
CM_ BU_ Engine "Makes the speed";
CM_ BO_ 100 "Sent every 10 ms";
CM_ SG_ 100 Speed "Crank \"speed\" \\ filtered";
BA_DEF_ "BusType" STRING ;
BA_DEF_ BU_ "NodeLayer" INT 0 3;
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_DEF_ BO_ "GenMsgSendType" ENUM "Cyclic","Event","IfActive";
BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","StandardCAN_FD","ExtendedCAN_FD";
BA_DEF_ SG_ "GenSigStartValue" FLOAT 0 100000;
BA_DEF_ SG_ "Mask" HEX 0 255;
BA_DEF_DEF_ "BusType" "CAN";
BA_DEF_DEF_ "GenMsgCycleTime" 100;
BA_DEF_DEF_ "GenMsgSendType" "Cyclic";
BA_DEF_DEF_ "VFrameFormat" "StandardCAN";
BA_ "BusType" "CAN FD";
BA_ "NodeLayer" BU_ Engine 2;
BA_ "GenMsgCycleTime" BO_ 100 10;
BA_ "GenMsgSendType" BO_ 2147484321 1;
BA_ "VFrameFormat" BO_ 2147483905 15;
BA_ "GenSigStartValue" SG_ 100 Speed 3200;
BA_ "Mask" SG_ 100 Fan 15;
VAL_ 100 Fan OnOff ;
VAL_ 2147484321 Page 1 "Second" 0 "First" ;
SIG_VALTYPE_ 100 Ratio : 1;
SIG_VALTYPE_ 2147483905 Precise : 2;
SG_MUL_VAL_ 300 MuxB MuxA 1-1, 4-6;
SG_MUL_VAL_ 300 Deep MuxB 2-2;
SG_MUL_VAL_ 300 Wide MuxA 3-3, 8-15;
SIG_GROUP_ 100 Group 1 : Speed Temp;
EV_ Env: 0 [0|1] "" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;
)";

// Each message's frames of random bytes decode to the same lines by both.
void ExpectSameDecoding(const TDatabase &a, const TDatabase &b) {
  // A fixed seed makes every run draw the same frames. The one generator runs on across messages,
  // so the bytes a message gets depend on the messages before it.
  std::mt19937 rng(7);
  // The loop below walks only a's messages and looks each up in b by identifier and format, so
  // equal counts are what rule out messages that b alone has.
  ASSERT_EQ(a.Messages.size(), b.Messages.size());
  for (const TDbMessage &m : a.Messages)
    for (int i = 0; i < 40; ++i) {
      // 64 bytes cover the longest message here, Flexible with its 64 bytes. Each call passes
      // m.Length, so only that many bytes of the buffer are decoded.
      uint8_t data[64];
      for (uint8_t &d : data)
        d = static_cast<uint8_t>(rng());
      const auto expected = DecodedLines(a, m.Id, m.Extended, data, m.Length);
      // A frame that decodes to nothing would make the comparison below pass without testing
      // anything, so each message must yield lines from random bytes.
      ASSERT_FALSE(expected.empty());
      ASSERT_EQ(DecodedLines(b, m.Id, m.Extended, data, m.Length), expected) << m.Name;
    }
}

// The round trip: read Full, write it, read that text, and write again. Both the model and the
// text must survive.
TEST(DbcWriter, KeepsEveryStatementReadAndDecodesAlike) {
  const TDatabase db = ReadDbc(Full);
  ASSERT_EQ(db.ErrorCount, 0u) << db.Errors.front().Text;
  std::vector<std::string> said;
  // said gathers what a DBC cannot hold. A database that was read from a DBC must add nothing to
  // it.
  const std::string text = WriteDbc(db, said);
  EXPECT_TRUE(said.empty());
  const TDatabase again = ReadDbc(text);
  // On failure the whole written text is printed, so the bad line can be found by its number.
  ASSERT_EQ(again.ErrorCount, 0u) << again.Errors.front().Line << ": " << again.Errors.front().Text << "\n" << text;
  ExpectSameDecoding(db, again);
  // Written again, the text is the same: nothing drifts from one round to the next.
  std::vector<std::string> none;
  // A second write of the reread database must give the first text byte for byte, a fixed point
  // after one round.
  EXPECT_EQ(WriteDbc(again, none), text);

  EXPECT_EQ(again.Version, "1.2 \"beta\"");
  EXPECT_EQ(again.Comment, "The whole network");
  EXPECT_EQ(again.Nodes, (std::vector<std::string>{"Engine", "Gateway", "Tester"}));
  EXPECT_EQ(again.NodeDetails.at("Engine").Comment, "Makes the speed");
  ASSERT_EQ(again.NodeDetails.at("Engine").Attributes.size(), 1u);
  EXPECT_EQ(again.NodeDetails.at("Engine").Attributes[0].Value, "2");
  ASSERT_EQ(again.Attributes.size(), 1u);
  EXPECT_EQ(again.Attributes[0].Value, "CAN FD");
  ASSERT_EQ(again.ValueTables.size(), 1u);
  EXPECT_EQ(again.ValueTables[0].second.at(1), "On");
  ASSERT_EQ(again.AttributeDefinitions.size(), db.AttributeDefinitions.size());
  for (size_t i = 0; i < db.AttributeDefinitions.size(); ++i) {
    const TAttributeDefinition &x = db.AttributeDefinitions[i], &y = again.AttributeDefinitions[i];
    // std::tie compares every field of a definition at once and names the definition that differs.
    EXPECT_EQ(std::tie(x.Object, x.Name, x.Type, x.Minimum, x.Maximum, x.Choices, x.Default),
              std::tie(y.Object, y.Name, y.Type, y.Minimum, y.Maximum, y.Choices, y.Default))
        << x.Name;
  }
  const TDbMessage &engine = *again.Find(100, false);
  EXPECT_EQ(engine.CycleTimeMs, 10);
  EXPECT_EQ(engine.Comment, "Sent every 10 ms");
  EXPECT_EQ(engine.Transmitters, (std::vector<std::string>{"Engine", "Gateway"}));
  EXPECT_EQ(engine.Signals[0].Detail().Comment, "Crank \"speed\" \\ filtered");
  // GenSigStartValue 3200 is kept as the raw value that was written. It is not scaled by Speed's
  // factor of 0.25.
  EXPECT_EQ(engine.Signals[0].StartRaw, 3200u);
  EXPECT_EQ(engine.Signals[0].Receivers, "Gateway,Tester");
  EXPECT_EQ(engine.Signals[2].Detail().Values.at(0), "Off");
  EXPECT_EQ(engine.Signals[3].Type, TValueType::Float);
  // 0x2A1 is 2147484321 without bit 31. Its GenMsgSendType index 1 among
  // "Cyclic","Event","IfActive" reads back as "Event".
  EXPECT_EQ(again.Find(0x2A1, true)->Attributes[0].Value, "Event");
  // Multi has no GenMsgCycleTime of its own, so the BA_DEF_DEF_ default of 100 holds.
  EXPECT_EQ(again.Find(0x2A1, true)->CycleTimeMs, 100); // by the default
  const TDbMessage &ext = *again.Find(300, false);
  // From SG_MUL_VAL_ 300 MuxB MuxA 1-1, 4-6: both ranges of MuxA survive.
  EXPECT_EQ(ext.Signals[1].Detail().SwitchValues, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {4, 6}}));
  // Deep hangs on signal index 1, MuxB, as SG_MUL_VAL_ 300 Deep MuxB says. It does not hang on the
  // first multiplexer.
  EXPECT_EQ(ext.Signals[2].Switch, 1);
  EXPECT_EQ(ext.Signals[3].Detail().SwitchValues, (std::vector<std::pair<int64_t, int64_t>>{{3, 3}, {8, 15}}));
  // 0x101 is 2147483905 less bit 31. SIG_VALTYPE_ 2 makes Precise a double.
  EXPECT_EQ(again.Find(0x101, true)->Signals[2].Type, TValueType::Double);
  ASSERT_EQ(again.IndependentSignals.size(), 1u);
  // What the reader does not keep is said by kind.
  EXPECT_EQ(db.Skipped, (std::map<std::string, size_t>{{"EV_", 1}, {"SIG_GROUP_", 1}}));
}

TEST(DbcWriter, OtherFormatsKeepTheirPeriodsLengthsAndSayWhatADbcCannotHold) {
  for (const char *name : {"sample.kcd", "sample5.sym", "sample6.sym"}) {
    // The format is told by the content, and the path gives the file's text.
    const TDatabaseFile file = ReadDatabaseFile(std::string(MOLVAR_TEST_DATA) + "/" + name);
    ASSERT_TRUE(file.Database) << name;
    std::vector<std::string> said;
    const TDatabase again = ReadDbc(WriteDbc(*file.Database, said));
    EXPECT_EQ(again.ErrorCount, 0u) << name << ": " << (again.Errors.empty() ? "" : again.Errors[0].Text);
    ExpectSameDecoding(*file.Database, again);
    // Messages are compared by index, so the writer must also keep their order.
    for (size_t i = 0; i < again.Messages.size(); ++i)
      EXPECT_EQ(again.Messages[i].CycleTimeMs, file.Database->Messages[i].CycleTimeMs) << name;
  }
  // A name a DBC cannot take, a range too wide to list, an FD message.
  TDatabase db;
  TDbMessage m;
  m.Id = 0x10;
  m.Name = "Wheel speeds";
  // Twelve bytes are more than a classic frame holds, which is what makes this an FD message.
  m.Length = 12;
  TSignal s;
  s.Name = "Front.Left";
  s.Length = 8;
  // The first range, 0 to 2, can be listed value by value. The second, 10 to 1000, is the one too
  // wide to list.
  s.Edit().ValueRanges = {{0, 2, "Low"}, {10, 1000, "High"}};
  m.Signals.push_back(s);
  db.Messages.push_back(m);
  db.Index();
  std::vector<std::string> said;
  const TDatabase again = ReadDbc(WriteDbc(db, said));
  // There is one line per problem: the message name, the signal name and the wide range. Only the
  // first and last are checked word for word.
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0],
            "the message \"Wheel speeds\" written as Wheel_speeds: a DBC name has letters, digits and \"_\" only");
  EXPECT_EQ(said[2], "Wheel speeds.Front.Left: the values 10 to 1000 \"High\" left out: a DBC names values one by one");
  const TSignal &back = again.Messages.at(0).Signals.at(0);
  EXPECT_EQ(back.Name, "Front_Left");
  // The range 0 to 2 comes back as three single values that share its label.
  EXPECT_EQ(back.Detail().Values, (std::map<int64_t, std::string>{{0, "Low"}, {1, "Low"}, {2, "Low"}}));
  ASSERT_EQ(again.Messages[0].Attributes.size(), 1u);
  // The only attribute written is the frame format. Length 12 with a standard identifier reads
  // back as StandardCAN_FD.
  EXPECT_EQ(again.Messages[0].Attributes[0].Value, "StandardCAN_FD");
}

} // namespace
