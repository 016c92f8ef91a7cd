// SPDX-License-Identifier: GPL-3.0-or-later
// Databases as real files write them: the DBC reader's leniencies, extended
// multiplexing against hand-worked frames, KCD and SYM into the same model,
// and the format told by the content. Expected values are worked out by
// hand from the files in data/.

#include "database/DatabaseFile.h"
#include "database/DbcReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string Data(const char *name) {
  std::ifstream f(std::string(MOLVAR_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

std::vector<std::string> Decode(const TDatabase &db, uint32_t id, bool extended, std::vector<uint8_t> data) {
  return DecodedLines(db, id, extended, data.data(), static_cast<int>(data.size()));
}

TEST(DbcLenient, WhatRealFilesHoldIsReadAndTheRestIsSaidByLine) {
  const TDatabase db = ReadDbc(Data("lenient.dbc"));
  // One statement could not be read: the line that is none.
  ASSERT_EQ(db.ErrorCount, 1u);
  EXPECT_EQ(db.Errors[0].Line, 36);
  EXPECT_EQ(db.Nodes, (std::vector<std::string>{"ECU", "2NODE"}));
  // Above 7FF without bit 31: extended.
  const TDbMessage *high = db.Find(0x18FEF100, true);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->Signals[0].Name, "0_COUNTER");
  // The containers of independent signals are no frames: identifier 0 is
  // the message Zero alone.
  EXPECT_EQ(db.Messages.size(), 3u);
  EXPECT_EQ(db.Find(0, true), nullptr);
  ASSERT_NE(db.Find(0, false), nullptr);
  EXPECT_EQ(db.Find(0, false)->Name, "Zero");
  ASSERT_EQ(db.IndependentSignals.size(), 2u);
  EXPECT_EQ(db.IndependentSignals[0].Name, "Loose");
  // A name that begins with a digit; a comment without ";" and over two
  // lines; a long name whose ";" is on a later line; the cycle time.
  const TDbMessage *m = db.Find(0x123, false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, "2017_5");
  EXPECT_EQ(m->Comment, "A message\nover two lines");
  EXPECT_EQ(db.Comment, "The database's own comment");
  EXPECT_EQ(m->CycleTimeMs, 100);
  EXPECT_EQ(db.Find(0, false)->CycleTimeMs, 0); // the default, 0: none
  ASSERT_EQ(m->Signals.size(), 2u);
  EXPECT_EQ(m->Signals[1].Name, "A_signal_name_longer_than_thirty_two_characters");
  EXPECT_EQ(m->Signals[1].Detail().Values.at(1), "one");
  // A bare "m" without SG_MUL_VAL_ is in every frame.
  EXPECT_EQ(Decode(db, 0x123, false, {0, 1, 8}),
            (std::vector<std::string>{"123 2017_5 Flag 1", "123 2017_5 A_signal_name_longer_than_thirty_two_characters 4"}));
}

// Three multiplexers, one of them multiplexed itself, with value ranges:
// each signal follows its own.
TEST(DbcLenient, ExtendedMultiplexingFollowsEveryMultiplexer) {
  const TDatabase db = ReadDbc(Data("extmux.dbc"));
  ASSERT_EQ(db.ErrorCount, 0u);
  auto names = [&](std::vector<uint8_t> data) {
    std::vector<std::string> shown;
    for (const std::string &line : Decode(db, 2, true, std::move(data)))
      shown.push_back(line.substr(16)); // "00000002 ExtMux " off
    return shown;
  };
  EXPECT_EQ(names({1, 0x11, 1, 0x22, 0, 0x33, 0, 0}),
            (std::vector<std::string>{"MUX_A 1", "muxed_A_1 17", "MUX_B 1", "muxed_B_1 34", "MUX_C 0", "muxed_C_0 51"}));
  // B at 6 (in 5-7) selects B_1 and not C, whose own value is then nothing.
  EXPECT_EQ(names({0, 0x11, 6, 0x22, 1, 0x33, 0, 0}),
            (std::vector<std::string>{"MUX_A 0", "muxed_A_0 17", "MUX_B 6", "muxed_B_1 34"}));
  EXPECT_EQ(names({0, 0x11, 3, 0x22, 1, 0x33, 0, 0}),
            (std::vector<std::string>{"MUX_A 0", "muxed_A_0 17", "MUX_B 3", "muxed_B_2 34"}));
  EXPECT_EQ(names({0, 0x11, 1, 0x22, 1, 0x33, 0, 0}),
            (std::vector<std::string>{"MUX_A 0", "muxed_A_0 17", "MUX_B 1", "muxed_B_1 34", "MUX_C 1", "muxed_C_1 51"}));
  EXPECT_EQ(names({9, 0x11, 8, 0x22, 1, 0x33, 0, 0}), (std::vector<std::string>{"MUX_A 9", "MUX_B 8"}));
}

// However damaged the text, what it costs is bounded: the first errors are
// kept and the rest counted.
TEST(DbcLenient, AnyTextIsReadWithAFewErrorsKept) {
  std::string commas;
  for (int i = 0; i < 100000; ++i)
    commas += ",,,\n";
  const TDatabase db = ReadDbc(commas);
  EXPECT_EQ(db.ErrorCount, 100000u);
  EXPECT_EQ(db.Errors.size(), TDatabase::KeptErrors);
  EXPECT_EQ(db.Errors[1].Line, 2);
  const std::vector<std::string> said = DatabaseProblems(db, "x.dbc", 3);
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[0], "x.dbc:1: unexpected \",\"");
  EXPECT_EQ(said[3], "x.dbc: 99997 more statements not read");
}

// The same two messages in KCD and in both versions of SYM: big-endian
// signals counted from the frame's first bit, labels over ranges, a
// multiplexer and its groups.
// A J1939 database names a group by one source; frames of any source and
// priority are that group's message. Other databases match exactly.
TEST(DbcLenient, AJ1939DatabaseMatchesGroupsWhateverTheSource) {
  const std::string messages = "BO_ 2566844672 CCVS1: 8 Engine\n SG_ Speed : 8|16@1+ (0.00390625,0) [0|250] \"km/h\" X\n"
                               "BO_ 2364540158 EEC1: 8 Engine\n";
  const TDatabase j1939 = ReadDbc("BA_DEF_ \"ProtocolType\" STRING ;\nBA_ \"ProtocolType\" \"J1939\";\n" + messages);
  EXPECT_TRUE(j1939.J1939);
  const TDbMessage *m = j1939.Find(0x18FEF117, true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, "CCVS1");
  EXPECT_EQ(j1939.Find(0x0CFEF100, true), m);
  EXPECT_EQ(j1939.Find(0x0CF00400, true)->Name, "EEC1");
  EXPECT_EQ(j1939.Find(0x18FEF2FF, true), nullptr);
  EXPECT_EQ(j1939.Find(0x100, false), nullptr);
  // The protocol as the definition's default, and as no protocol at all.
  EXPECT_TRUE(ReadDbc("BA_DEF_ \"ProtocolType\" STRING ;\nBA_DEF_DEF_ \"ProtocolType\" \"J1939\";\n" + messages).J1939);
  const TDatabase plain = ReadDbc("BA_DEF_ BO_ \"ProtocolType\" STRING ;\nBA_ \"ProtocolType\" BO_ 2566844672 \"J1939\";\n" + messages);
  EXPECT_FALSE(plain.J1939);
  EXPECT_EQ(plain.Find(0x18FEF117, true), nullptr);
  EXPECT_NE(plain.Find(0x18FEF100, true), nullptr);
}

TEST(DatabaseFormats, KcdAndSymReadIntoTheSameModel) {
  const std::vector<uint8_t> speed{0x01, 0x12, 0xF6, 0x03, 0x00, 0x00, 0xC0, 0x3F};
  const std::vector<uint8_t> page1{0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0xC0, 0x3F};
  const std::vector<uint8_t> page0{0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0xC0, 0x3F};
  for (const std::string name : {"sample.kcd", "sample5.sym", "sample6.sym"}) {
    const bool kcd = name.ends_with(".kcd");
    const TDatabaseFile file = ReadDatabaseText(Data(name.c_str()));
    ASSERT_TRUE(file.Database) << name;
    const TDatabase &db = *file.Database;
    EXPECT_EQ(file.Format, kcd ? TDatabaseFormat::Kcd : TDatabaseFormat::Sym) << name;
    EXPECT_EQ(db.ErrorCount, 0u) << name << ": " << (db.Errors.empty() ? "" : db.Errors[0].Text);
    ASSERT_EQ(db.Messages.size(), 2u) << name;
    const TDbMessage *s = db.Find(0x123, false);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->CycleTimeMs, 50) << name;
    EXPECT_EQ(s->Length, 8) << name;
    std::vector<std::string> lines = Decode(db, 0x123, false, speed);
    ASSERT_GE(lines.size(), 3u) << name;
    EXPECT_EQ(lines[0], "123 Speed Rpm 1152.25 rpm") << name;
    EXPECT_EQ(lines[1], "123 Speed Temp -50 degC") << name;
    EXPECT_EQ(lines[2], "123 Speed Gear 3") << name;
    const TSignal &gear = s->Signals[2];
    ASSERT_NE(ValueText(gear, 3), nullptr) << name; // of a range where the format has ranges
    EXPECT_EQ(*ValueText(gear, 3), "Drive") << name;
    EXPECT_EQ(Decode(db, 0x18FEF100, true, page1)[1], "18FEF100 Ext B 4660") << name;
    EXPECT_EQ(Decode(db, 0x18FEF100, true, page0)[1], "18FEF100 Ext A 18") << name;
    EXPECT_EQ(Decode(db, 0x18FEF100, true, page0).size(), kcd ? 3u : 2u) << name; // KCD's float F
  }
  const TDatabaseFile file = ReadDatabaseText(Data("sample.kcd"));
  const TDbMessage *kcd = file.Database->Find(0x123, false);
  EXPECT_EQ(kcd->Comment, "Vehicle speed");
  EXPECT_EQ(kcd->Sender, "Engine");
  EXPECT_EQ(kcd->Signals[0].ReceiverList(), std::vector<std::string>{"Dash"});
}

// Text that is not UTF-8 is Latin-1; a damaged XML document says where.
TEST(DatabaseFormats, EncodingAndDamagedDocuments) {
  const TDatabaseFile latin = ReadDatabaseText("BO_ 1 M: 1 X\n SG_ T : 0|8@1+ (1,0) [0|0] \"\xB0" "C\" X\n");
  ASSERT_TRUE(latin.Database);
  EXPECT_EQ(latin.Database->Messages[0].Signals[0].Unit, "\xC2\xB0" "C");
  std::string kcd = Data("sample.kcd");
  kcd.resize(kcd.find("<Message id=\"0x18FEF100\""));
  const TDatabaseFile cut = ReadDatabaseText(kcd + "<Message id=\"0x18FEF100\" name=\"Ext\" format=\"extended\"><Sig");
  ASSERT_TRUE(cut.Database);
  // What came before the cut is whole; the cut is said.
  ASSERT_NE(cut.Database->Find(0x123, false), nullptr);
  EXPECT_EQ(cut.Database->Find(0x123, false)->Signals.size(), 3u);
  ASSERT_EQ(cut.Database->ErrorCount, 1u);
  EXPECT_EQ(cut.Database->Errors[0].Text, "the document ends early");
  const TDatabaseFile none = ReadDatabaseText("<NetworkDefinition><Bus/></NetworkDefinition>");
  EXPECT_EQ(none.Error, "it describes no message");
  // A symbol file's signal across the end of its 8 bytes is said.
  const TDatabaseFile sym = ReadDatabaseText("FormatVersion=5.0\n{SEND}\n[Frame]\nID=123h\nLen=8\n"
                                             "Var=Across unsigned 60,8\nVar=Inside unsigned 0,8\n");
  ASSERT_TRUE(sym.Database);
  ASSERT_EQ(sym.Database->NoteCount, 1u);
  EXPECT_EQ(sym.Database->Notes[0].Text, "Var Across: its bits reach past the 8 bytes of Frame, so no frame of it "
                                         "holds the signal");
  EXPECT_EQ(sym.Database->Notes[0].Line, 6);
}

} // namespace
