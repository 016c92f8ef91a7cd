// SPDX-License-Identifier: GPL-3.0-or-later
// The transport protocols behind their one face: frames in, transfers out,
// and the texts every view of a transfer shows.

#include "protocol/TransportMonitor.h"

#include <gtest/gtest.h>

namespace {

// Each byte is written at the current DLC, which then grows by one, so four bytes give a DLC of 4;
// time and the extended flag are the only other fields set, and a test sets the direction itself
// where it matters.
TFrame Frame(uint32_t id, std::initializer_list<uint8_t> bytes, int64_t us, bool extended = false) {
  TFrame f;
  f.ID = id;
  f.Flags = KindFlags(extended, false);
  f.TimeUs = us;
  for (uint8_t b : bytes)
    f.Data[f.DLC++] = b;
  return f;
}

// All frames go into one shared output vector, then Finish adds whatever is still open, which is
// how an unfinished transfer reaches the test at all.
std::vector<TTransfer> Monitor(TTransportMonitor &monitor, const std::vector<TFrame> &frames) {
  std::vector<TTransfer> out;
  for (const TFrame &f : frames)
    monitor.Take(f, out);
  monitor.Finish(out);
  return out;
}

TEST(TransportMonitor, IsoTpTransfersWholeAndBroken) {
  auto monitor = MakeIsoTpMonitor();
  TFrame request = Frame(0x7E0, {0x03, 0x22, 0xF1, 0x90}, 1000);
  request.Direction = TDirection::Tx;
  // The request is a single frame of 3 bytes (22 F1 90). The answer's first frame 10 09 announces
  // 9 bytes and carries 6. The flow control 30 00 05 sets block size 0 and STmin 5. Frame 21
  // brings the last 3. The last frame 10 20 announces 32 bytes but carries only 6.
  const std::vector<TTransfer> t = Monitor(*monitor, {request,
                                                  Frame(0x7E8, {0x10, 0x09, 0x62, 0xF1, 0x90, 0x41, 0x42, 0x43}, 2000),
                                                  Frame(0x7E0, {0x30, 0x00, 0x05}, 2500),
                                                  Frame(0x7E8, {0x21, 0x44, 0x45, 0x46}, 3000),
                                                  Frame(0x7E8, {0x10, 0x20, 0x62, 0xF1, 0x90, 1, 2, 3}, 4000)});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].Direction, TDirection::Tx);
  EXPECT_EQ(TransferAddressText(t[0]), "7E0");
  EXPECT_EQ(TransferMeaning(t[0]), "ReadDataByIdentifier F190 VIN");
  EXPECT_EQ(t[1].StartUs, 2000);
  EXPECT_EQ(t[1].EndUs, 3000);
  // The 6 bytes of the first frame plus the 3 of the consecutive frame give 9.
  EXPECT_EQ(TransferBytes(t[1]), 9u);
  EXPECT_TRUE(t[1].HasFlow);
  EXPECT_EQ(t[1].STmin, 5);
  EXPECT_EQ(TransferKindText(t[1]), std::string("ISO-TP"));
  // Still open at the end: broken, with what came.
  EXPECT_TRUE(t[2].Broken);
  EXPECT_EQ(TransferBytes(t[2]), 6u);
  EXPECT_EQ(TransferMeaning(t[2]).rfind("broken: ", 0), 0u) << TransferMeaning(t[2]);
  // For a multi-frame transfer the start is its first frame: time 4000 on 7E8, standard.
  const TTransferStart start = TransferStart(t[2]);
  EXPECT_EQ(start.TimeUs, 4000);
  EXPECT_EQ(start.Id, 0x7E8u);
  EXPECT_FALSE(start.Extended);
}

TEST(TransportMonitor, J1939BroadcastAndItsAnnouncement) {
  auto monitor = MakeJ1939Monitor();
  const std::vector<TTransfer> t =
      Monitor(*monitor, {Frame(0x18FEF100, {0xFF, 0x00, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 0, true),
                     Frame(0x1CECFF00, {0x20, 0x0A, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, 100000, true),
                     Frame(0x1CEBFF00, {0x01, 1, 2, 3, 4, 5, 6, 7}, 150000, true),
                     Frame(0x1CEBFF00, {0x02, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF}, 200000, true)});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Kind, TTransfer::TKind::J1939Frame);
  EXPECT_EQ(t[0].Id, 0xFEF1u);
  EXPECT_EQ(TransferAddressText(t[0]), "00 -> FF");
  EXPECT_EQ(t[1].Kind, TTransfer::TKind::J1939Broadcast);
  EXPECT_EQ(TransferKindText(t[1]), std::string("J1939 BAM"));
  EXPECT_EQ(TransferBytes(t[1]), 10u);
  EXPECT_EQ(TransferMeaning(t[1]).rfind("PGN 0FECA DM1", 0), 0u) << TransferMeaning(t[1]);
  // Chosen in a view, the broadcast shows its announcement.
  const TTransferStart start = TransferStart(t[1]);
  EXPECT_EQ(start.Id, 0x1CECFF00u);
  EXPECT_TRUE(start.Extended);
  EXPECT_EQ(start.TimeUs, 100000);
}

} // namespace
