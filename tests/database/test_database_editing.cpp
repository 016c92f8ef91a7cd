// SPDX-License-Identifier: GPL-3.0-or-later
// A database edited by hand: each change checked, undone and redone, and
// what is saved decodes as edited.

#include "database/DatabaseEditing.h"
#include "database/DatabaseFile.h"
#include "database/DbcWriter.h"

#include <gtest/gtest.h>

namespace {

TDatabase Engine() {
  TDatabaseFile file =
      ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 100 Engine: 8 X\n"
                       " SG_ Mode M : 0|4@1+ (1,0) [0|15] \"\" X\n"
                       " SG_ Speed m1 : 8|16@1+ (0.25,0) [0|16000] \"rpm\" X\n"
                       " SG_ Temp m2 : 8|8@1+ (1,-40) [-40|215] \"degC\" X\n"
                       "BO_ 200 Brake: 2 X\n SG_ Pressure : 0|16@1+ (0.1,0) [0|6553.5] \"bar\" X\n"
                       "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\nBA_ \"GenMsgCycleTime\" BO_ 200 20;\n");
  EXPECT_TRUE(file.Database);
  return std::move(*file.Database);
}

double Decoded(const TDatabase &db, uint32_t id, const char *signal, std::vector<uint8_t> data) {
  const TDbMessage *m = db.Find(id, false);
  if (!m || m->SignalIndex(signal) < 0)
    return -1e9;
  uint64_t raw = 0;
  const TSignal &s = m->Signals[static_cast<size_t>(m->SignalIndex(signal))];
  EXPECT_TRUE(RawBits(s, data.data(), static_cast<int>(data.size()), raw));
  return Physical(s, raw);
}

TEST(DatabaseEditing, ChangesCheckedUndoneRedoneAndSaved) {
  TDatabaseEditing e(Engine());
  std::string why;
  EXPECT_FALSE(e.Modified());
  // A signal dragged over two bytes in Motorola order, from its last bit
  // back to its first: bytes 2 and 3, most significant first.
  TSignal s;
  s.Name = e.FreeSignalName(e.Database().Messages[0]);
  EXPECT_EQ(s.Name, "Signal1");
  s.Order = TByteOrder::Motorola;
  PlaceSignal(s, 24, 23);
  EXPECT_EQ(s.StartBit, 23);
  EXPECT_EQ(s.Length, 16);
  ASSERT_TRUE(e.AddSignal(0, s, why)) << why;
  EXPECT_EQ(Decoded(e.Database(), 100, "Signal1", {0, 0, 0x12, 0x34, 0, 0, 0, 0}), 0x1234);
  // Intel: the lower bit is its start, whichever way it was dragged.
  s.Order = TByteOrder::Intel;
  PlaceSignal(s, 59, 52);
  EXPECT_EQ(s.StartBit, 52);
  EXPECT_EQ(s.Length, 8);

  // What cannot be, refused with why and nothing changed.
  TSignal bad = e.Database().Messages[0].Signals[3];
  bad.StartBit = 60;
  EXPECT_FALSE(e.ChangeSignal(0, 3, bad, why));
  EXPECT_EQ(why, "the signal reaches past the message's 8 bytes");
  bad = e.Database().Messages[0].Signals[3];
  bad.Name = "Speed";
  EXPECT_FALSE(e.ChangeSignal(0, 3, bad, why));
  EXPECT_EQ(why, "the message has another signal named Speed");
  bad.Name = "2fast";
  EXPECT_FALSE(e.AddSignal(0, bad, why));
  bad.Name = "Fuel";
  bad.Type = TValueType::Float;
  EXPECT_FALSE(e.AddSignal(0, bad, why));
  EXPECT_EQ(why, "a float signal is 32 bits long");
  bad = e.Database().Messages[0].Signals[0];
  bad.IsMultiplexer = false;
  EXPECT_FALSE(e.ChangeSignal(0, 0, bad, why));
  EXPECT_EQ(why, "it switches Speed: make that one plain first");
  TDbMessage fields = e.Database().Messages[1];
  fields.Id = 100;
  EXPECT_FALSE(e.ChangeMessage(1, fields, why));
  EXPECT_EQ(why, "the message Engine has that identifier");
  fields.Id = 200;
  fields.Length = 1;
  EXPECT_FALSE(e.ChangeMessage(1, fields, why));
  EXPECT_EQ(why, "the signal Pressure reaches past 1 bytes");
  fields.Length = 10;
  EXPECT_FALSE(e.ChangeMessage(1, fields, why));
  EXPECT_EQ(e.Database().Messages.size(), 2u);
  EXPECT_EQ(e.Database().Messages[0].Signals.size(), 4u);

  // The period changed: the attribute that said the old one goes with it.
  fields.Length = 2;
  fields.CycleTimeMs = 50;
  ASSERT_TRUE(e.ChangeMessage(1, fields, why)) << why;
  std::vector<std::string> said;
  ASSERT_NE(WriteDbc(e.Database(), said).find("BA_ \"GenMsgCycleTime\" BO_ 200 50;"), std::string::npos);

  // The multiplexer removed: its pages' signals are in every frame, its
  // places after it move up.
  ASSERT_TRUE(e.RemoveSignal(0, 0));
  const TDbMessage &engine = e.Database().Messages[0];
  ASSERT_EQ(engine.Signals.size(), 3u);
  EXPECT_EQ(engine.Signals[0].Switch, -1);
  EXPECT_TRUE(engine.Signals[0].Detail().SwitchValues.empty());
  EXPECT_EQ(e.UndoText(), "removal of signal Mode");
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(e.Database().Messages[0].Signals[1].Switch, 0);
  EXPECT_EQ(e.RedoText(), "removal of signal Mode");
  ASSERT_TRUE(e.Undo()); // the period
  EXPECT_EQ(e.Database().Find(200, false)->CycleTimeMs, 20);
  ASSERT_TRUE(e.Undo()); // the signal added
  EXPECT_EQ(e.Database().Messages[0].Signals.size(), 3u);
  EXPECT_FALSE(e.Modified());
  EXPECT_FALSE(e.CanUndo());
  ASSERT_TRUE(e.Redo());
  e.Saved();

  // A new message; undone, its identifier finds nothing.
  TDbMessage added;
  added.Name = e.FreeMessageName();
  added.Id = 0x300;
  added.Length = 8;
  ASSERT_TRUE(e.AddMessage(added, why)) << why;
  EXPECT_TRUE(e.Modified());
  EXPECT_EQ(e.Database().Find(0x300, false)->Name, "Message1");
  EXPECT_FALSE(e.CanRedo()); // a new change drops what could be redone
  ASSERT_TRUE(e.RemoveMessage(0));
  EXPECT_EQ(e.Database().Find(100, false), nullptr);
  ASSERT_TRUE(e.Undo());
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(e.Database().Find(0x300, false), nullptr);
  EXPECT_FALSE(e.Modified());

  // Saved and read back, the edited signal decodes as before.
  TDatabaseFile back = ReadDatabaseText(WriteDbc(e.Database(), said));
  ASSERT_TRUE(back.Database);
  EXPECT_EQ(Decoded(*back.Database, 100, "Signal1", {0, 0, 0xAB, 0xCD, 0, 0, 0, 0}), 0xABCD);
}

TEST(DatabaseEditing, ValueNamesAndPagesAsText) {
  std::map<int64_t, std::string> values;
  std::string why;
  ASSERT_TRUE(ParseValuesText(" 0=Off; 1 = On ;0x2=Error;", values, why)) << why;
  EXPECT_EQ(ValuesText(values), "0=Off; 1=On; 2=Error");
  EXPECT_FALSE(ParseValuesText("0=Off; 0=Zero", values, why));
  EXPECT_EQ(why, "the value 0 is named twice");
  EXPECT_FALSE(ParseValuesText("Off", values, why));
  EXPECT_FALSE(ParseValuesText("3=", values, why));
  EXPECT_EQ(values.size(), 3u); // a mistake keeps what was there
  std::vector<std::pair<int64_t, int64_t>> pages;
  ASSERT_TRUE(ParsePagesText("2, 4-6,9", pages, why)) << why;
  EXPECT_EQ(PagesText(pages), "2, 4-6, 9");
  EXPECT_FALSE(ParsePagesText("6-4", pages, why));
  EXPECT_FALSE(ParsePagesText("-3", pages, why));
  EXPECT_EQ(why, "\"-3\" is no value or range of the multiplexer");
}

} // namespace
