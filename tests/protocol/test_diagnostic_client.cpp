// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic client without a window: what it sends, how long it waits
// (and after "response pending"), a session kept alive, the OBD-II bitmaps
// followed, and answers it did not ask for told apart.

#include "protocol/DiagnosticClient.h"
#include "frame/Frame.h"

#include <gtest/gtest.h>

namespace {

struct TClient {
  std::vector<TFrame> Sent;
  std::vector<TDiagnosticClient::TRow> Rows;
  std::string State;
  TDiagnosticClient Client{[this](const std::vector<TFrame> &f) {
                             Sent.insert(Sent.end(), f.begin(), f.end());
                             return true;
                           },
                           [this](const TDiagnosticClient::TRow &r) { Rows.push_back(r); },
                           [this](const std::string &s, bool) { State = s; }};
  TClient() { Client.SetTarget(0x7E0, 0x7E8, false); }
  // A frame of the ECU's, on 7E8.
  void Answer(std::vector<uint8_t> data, int64_t us) {
    TFrame m{};
    m.ID = 0x7E8;
    m.DLC = 8;
    for (size_t i = 0; i < data.size(); ++i)
      m.Data[i] = data[i];
    Client.Take(m, us);
  }
  std::vector<uint8_t> SentBytes(size_t i) const {
    return std::vector<uint8_t>(Sent[i].Data, Sent[i].Data + Sent[i].DLC);
  }
};

TEST(DiagnosticClient, WaitsForTheAnswerLongerWhenPendingAndGivesUpAfter) {
  TClient c;
  c.Client.Ask({0x31, 0x01, 0xFF, 0x00}, 0);
  ASSERT_EQ(c.Sent.size(), 1u);
  EXPECT_EQ(c.Sent[0].ID, 0x7E0u);
  EXPECT_EQ(c.SentBytes(0), (std::vector<uint8_t>{0x04, 0x31, 0x01, 0xFF, 0x00, 0xCC, 0xCC, 0xCC}));
  c.Client.Ask({0x22, 0xF1, 0x90}, 0); // queued behind the routine
  EXPECT_EQ(c.Sent.size(), 1u);
  EXPECT_EQ(c.Client.NextDueUs(), TDiagnosticClient::AnswerTimeoutUs + 1);
  c.Answer({0x03, 0x7F, 0x31, 0x78}, 900000);
  EXPECT_TRUE(c.State.find("pending") != std::string::npos) << c.State;
  c.Client.Poll(3000000); // past a second, within P2*
  EXPECT_TRUE(c.Client.Waiting());
  c.Answer({0x05, 0x71, 0x01, 0xFF, 0x00, 0x00}, 3100000);
  EXPECT_TRUE(c.Client.Waiting()); // for the queued request, gone at once
  ASSERT_EQ(c.Sent.size(), 2u);
  EXPECT_EQ(c.SentBytes(1)[1], 0x22);
  c.Client.Poll(3100000 + TDiagnosticClient::AnswerTimeoutUs + 1);
  EXPECT_FALSE(c.Client.Waiting());
  ASSERT_EQ(c.Rows.size(), 5u);
  EXPECT_EQ(c.Rows.back().Kind, TDiagnosticClient::TRowKind::NoAnswer);
  EXPECT_TRUE(c.Rows.back().Error);
  EXPECT_EQ(c.State, "The ECU did not answer");
}

TEST(DiagnosticClient, AnExtendedSessionIsKeptAliveAndALongAnswerFlowControlled) {
  TClient c;
  c.Client.Ask({0x10, 0x03}, 0);
  c.Answer({0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}, 10000);
  EXPECT_EQ(c.Client.NextDueUs(), 10000 + TDiagnosticClient::KeepAliveUs);
  c.Client.Poll(10000 + TDiagnosticClient::KeepAliveUs);
  ASSERT_EQ(c.Sent.size(), 2u);
  EXPECT_EQ(c.SentBytes(1), (std::vector<uint8_t>{0x02, 0x3E, 0x80, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
  c.Client.SetKeepAlive(false, 3000000);
  c.Client.Poll(9000000);
  EXPECT_EQ(c.Sent.size(), 2u);
  // Twenty bytes: the first frame is answered with a flow control.
  c.Client.Ask({0x22, 0xF1, 0x90}, 9000000);
  c.Answer({0x10, 0x14, 0x62, 0xF1, 0x90, 'W', 'M', 'V'}, 9001000);
  ASSERT_EQ(c.Sent.size(), 4u);
  EXPECT_EQ(c.SentBytes(3)[0], 0x30);
  c.Answer({0x21, '1', 'S', 'I', 'M', 'E', 'C', 'U'}, 9002000);
  c.Answer({0x22, '0', '0', '0', '0', '0', '4', '2'}, 9003000);
  ASSERT_FALSE(c.Client.Waiting());
  EXPECT_EQ(c.Rows.back().Payload.size(), 20u);
  EXPECT_TRUE(c.Rows.back().Asked);
}

TEST(DiagnosticClient, TheObdBitmapsAreFollowedAndUnaskedAnswersToldApart) {
  TClient c;
  c.Client.ReadObdData(0);
  ASSERT_EQ(c.Sent.size(), 1u);
  EXPECT_EQ(c.Sent[0].ID, 0x7DFu);
  // 0C and 20 supported; then from 01 20: 2F.
  c.Answer({0x06, 0x41, 0x00, 0x00, 0x10, 0x00, 0x01}, 1000);
  ASSERT_EQ(c.Sent.size(), 2u);
  EXPECT_EQ(c.SentBytes(1)[2], 0x20);
  c.Answer({0x06, 0x41, 0x20, 0x00, 0x02, 0x00, 0x00}, 2000);
  ASSERT_EQ(c.Sent.size(), 3u);
  EXPECT_EQ(c.SentBytes(2)[2], 0x0C);
  c.Answer({0x04, 0x41, 0x0C, 0x1A, 0xF8}, 3000);
  ASSERT_EQ(c.Sent.size(), 4u);
  EXPECT_EQ(c.SentBytes(3)[2], 0x2F);
  c.Answer({0x03, 0x41, 0x2F, 0x80}, 4000);
  EXPECT_FALSE(c.Client.Waiting());
  // Nobody asked for a data identifier.
  c.Answer({0x04, 0x62, 0xF1, 0x8C, 0x01}, 5000);
  EXPECT_TRUE(c.Rows[c.Rows.size() - 2].Asked);
  EXPECT_FALSE(c.Rows.back().Asked);
}

} // namespace
