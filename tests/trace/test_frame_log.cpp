// SPDX-License-Identifier: GPL-3.0-or-later
// The frame log of a session: each connection's time base, and writing it
// in time order whatever order its lines came in.

#include "formats/LogFormats.h"
#include "frame/IdFilter.h"
#include "trace/FrameLog.h"
#include "trace/TraceRows.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

TFrame Frame(bool extended, bool remote, uint8_t dlc, uint32_t id) {
  TFrame m{};
  SetExtended(m, extended);
  SetRemote(m, remote);
  m.DLC = dlc;
  m.ID = id;
  return m;
}

// Lines after a Clear belong to the connection they were received on, not to
// an earlier one.
TEST(FrameLogModel, ClearKeepsOnlyTheCurrentConnectionsTimeBase) {
  TFrameLogModel log;
  TFrame m{};
  log.BeginConnection(1000000);
  log.Append(TLogLine::From(TDirection::Rx, m, 5));
  log.BeginConnection(9000000000);
  log.Append(TLogLine::From(TDirection::Rx, m, 6));
  EXPECT_EQ(log.WallTimeUs(0), 1000005);
  EXPECT_EQ(log.WallTimeUs(1), 9000000006);
  log.Clear();
  log.Append(TLogLine::From(TDirection::Rx, m, 7));
  log.Append(TLogLine::From(TDirection::Rx, m, 8));
  EXPECT_EQ(log.WallTimeUs(0), 9000000007);
  EXPECT_EQ(log.WallTimeUs(1), 9000000008);
}

// A frame sent is logged where it was handed over and stamped when the
// adapter accepted it, after a frame received meanwhile: the file is in
// time order all the same.
TEST(FrameLogModel, ExportedStampsNeverGoBackwards) {
  TFrameLogModel log;
  log.BeginConnection(1000000);
  log.Append(TLogLine::From(TDirection::Tx, Frame(false, false, 1, 0x10), 100));
  log.AwaitAcceptance(0, 0);
  log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 1, 0x20), 150));
  log.SetAcceptedTime(0, 200);
  log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 1, 0x30), 250));
  for (const bool csv : {false, true}) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteLog(log, out, *LogFormatForFileName(csv ? "x.csv" : "x.log").Writer()));
    const QString text = QString::fromLatin1(out.data());
    EXPECT_LT(text.indexOf(csv ? ",020," : " 020#"), text.indexOf(csv ? ",010," : " 010#")) << text.toStdString();
    EXPECT_LT(text.indexOf(csv ? ",010," : " 010#"), text.indexOf(csv ? ",030," : " 030#"));
  }
}

// Past its limit the log drops its oldest lines in a bunch: the kept lines
// keep their connections' wall-clock times, a line waiting for its
// acceptance stamp still gets it, and a paused view loses only rows it had.
TEST(FrameLogModel, ALimitDropsTheOldestLinesAndKeepsTheRest) {
  TFrameLogModel log;
  log.SetLimit(128);
  log.BeginConnection(1000000);
  for (int64_t i = 0; i < 100; ++i)
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, 1), i));
  log.BeginConnection(5000000);
  log.Append(TLogLine::From(TDirection::Tx, Frame(false, false, 0, 2), 100));
  log.AwaitAcceptance(100, 7);
  log.SetPaused(true);
  int removed = 0;
  QObject::connect(&log, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int first, int last) {
    EXPECT_EQ(first, 0);
    removed += last - first + 1;
  });
  for (int64_t i = 101; i < 130; ++i)
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, 3), i));
  // 130 lines: past 128 + 2, down to 128.
  EXPECT_EQ(log.Count(), 130u);
  log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, 3), 130));
  EXPECT_EQ(log.Count(), 128u);
  EXPECT_EQ(log.Dropped(), 3u);
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(log.rowCount(), 98); // the 101 rows shown when paused, less the three
  EXPECT_EQ(log.WallTimeUs(0), 1000003);
  EXPECT_EQ(log.At(97).ID, 2u);
  log.SetAcceptedTime(7, 200);
  EXPECT_EQ(log.WallTimeUs(97), 5000200);
  EXPECT_EQ(log.ConnectionTimeUs(97), 200);
  // An export holds every line where it is until it ends.
  log.Hold(true);
  for (int64_t i = 131; i < 140; ++i)
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, 3), i));
  EXPECT_EQ(log.Count(), 137u);
  log.Hold(false);
  EXPECT_EQ(log.Count(), 128u);
  EXPECT_EQ(log.Dropped(), 12u);
  EXPECT_EQ(log.At(88).ID, 2u);
  log.Clear();
  EXPECT_EQ(log.Dropped(), 0u);
}

// A filter chooses rows among the kept lines: a line hidden while the log
// filled is shown once the filter lets it through, the rows follow the lines
// when the oldest go, a pause counts only the lines that pass, and what is
// written is what passes.
TEST(FrameLogModel, AFilterShowsTheKeptLinesThatPass) {
  TFrameLogModel log;
  log.SetLimit(64);
  auto odd = [](const TLogLine &l) { return l.ID % 2 == 1; };
  log.SetFilter(odd);
  for (uint32_t id = 0; id < 60; ++id)
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, id), id));
  ASSERT_EQ(log.rowCount(), 30);
  EXPECT_TRUE(log.RowText(2).contains("005")) << log.RowText(2).toStdString();
  log.SetPaused(true);
  for (uint32_t id = 60; id < 70; ++id)
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, id), id));
  // 70 lines: past 64 + 1, down to 64; six went, three of them rows.
  EXPECT_EQ(log.Count(), 64u);
  EXPECT_EQ(log.Waiting(), 5u);
  EXPECT_EQ(log.rowCount(), 27);
  EXPECT_EQ(log.At(log.LineOfRow(0)).ID, 7u);
  log.SetPaused(false);
  ASSERT_EQ(log.rowCount(), 32);
  EXPECT_EQ(log.At(log.LineOfRow(31)).ID, 69u);
  EXPECT_EQ(log.RowAtOrAfter(2), 1); // line 2 (ID 8) hidden: the row of ID 9
  log.SetFilter(nullptr);
  ASSERT_EQ(log.rowCount(), 64);
  EXPECT_EQ(log.At(log.LineOfRow(0)).ID, 6u);
  log.SetFilter([](const TLogLine &l) { return l.ID >= 66; });
  EXPECT_EQ(log.rowCount(), 4);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteLog(log, out, *LogFormatForFileName("x.log").Writer()));
  EXPECT_EQ(out.data().count('\n'), 4) << out.data().toStdString();
}

// A filter that follows the lines (as a condition's changes() does) is
// asked of each line once, in order, whether the log is paused or not, and
// what is written is what it said.
TEST(FrameLogModel, AFilterThatFollowsTheLinesSeesEachOnceInOrder) {
  TFrameLogModel log;
  std::vector<int64_t> seen;
  uint32_t before = UINT32_MAX;
  log.SetFilter(
      [&](const TLogLine &l) {
        seen.push_back(l.TimeUs);
        const bool changed = l.ID != before;
        before = l.ID;
        return changed;
      },
      true);
  const uint32_t ids[] = {1, 1, 2, 2, 2, 3, 3, 1};
  for (int64_t i = 0; i < 8; ++i) {
    if (i == 3)
      log.SetPaused(true);
    log.Append(TLogLine::From(TDirection::Rx, Frame(false, false, 0, ids[i]), i));
  }
  EXPECT_EQ(log.rowCount(), 2); // 1 and 2, shown before the pause
  EXPECT_EQ(log.Waiting(), 2u); // 3 and 1
  log.SetPaused(false);
  ASSERT_EQ(log.rowCount(), 4);
  EXPECT_EQ(log.At(log.LineOfRow(3)).TimeUs, 7);
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteLog(log, out, *LogFormatForFileName("x.log").Writer()));
  EXPECT_EQ(out.data().count('\n'), 4) << out.data().toStdString();
  EXPECT_EQ(seen.size(), 8u);
}

// Lines of one bus read as the adapter's always have; once another bus's
// line is kept, each says its bus, and a filter bound to a bus shows its own.
TEST(FrameLogModel, LinesOfSeveralBusesSayTheirBus) {
  TFrameLogModel log;
  TFrame one = Frame(false, false, 1, 0x123), two = one;
  two.Channel = 2;
  log.Append(TLogLine::From(TDirection::Rx, one, 0));
  EXPECT_TRUE(log.RowText(0).startsWith("Rx\tStd\t  123")) << log.RowText(0).toStdString();
  log.Append(TLogLine::From(TDirection::Tx, two, 10));
  EXPECT_TRUE(log.RowText(0).startsWith("Rx\t1\tStd\t  123")) << log.RowText(0).toStdString();
  EXPECT_TRUE(log.RowText(1).startsWith("Tx\t2\tStd\t  123")) << log.RowText(1).toStdString();
  std::string why;
  const std::optional<TIdFilter> second = TIdFilter::Parse("2:*", why);
  log.SetFilter([&](const TLogLine &l) { return second->PassesFrame(l); });
  ASSERT_EQ(log.rowCount(), 1);
  EXPECT_EQ(log.At(log.LineOfRow(0)).Channel, 2);
  log.Clear();
  log.SetFilter(nullptr);
  log.Append(TLogLine::From(TDirection::Rx, one, 20));
  EXPECT_TRUE(log.RowText(0).startsWith("Rx\tStd")) << log.RowText(0).toStdString();
}

} // namespace

#include "trace/TraceStore.h"

namespace {

// An FD frame's long payload is kept apart from its line, whole, however
// many there are and whatever their lengths; classic frames take no room
// there.
TEST(TraceStore, LongFdPayloadsComeBackWhole) {
  TTraceStore store;
  const int lengths[] = {64, 12, 48, 8, 20, 0, 32, 64};
  const size_t count = 40000; // past the arena's first block
  for (size_t i = 0; i < count; ++i) {
    TFrame f;
    f.ID = static_cast<uint32_t>(i % 2048);
    f.Flags = i % 3 ? frameflag::Fd | frameflag::BitRateSwitch : 0;
    f.DLC = static_cast<uint8_t>(IsFd(f) ? FdDlc(lengths[i % 8]) : i % 9);
    f.Channel = static_cast<uint8_t>(1 + i % 4);
    f.TimeUs = static_cast<int64_t>(i);
    for (int b = 0; b < MaxFdDataLength; ++b)
      f.Data[b] = static_cast<uint8_t>(i * 7 + b);
    ASSERT_TRUE(store.Append(f));
  }
  store.Publish(true);
  size_t apart = 0;
  for (size_t i = 0; i < count; ++i) {
    const TFrame f = store.Frame(i);
    ASSERT_EQ(f.TimeUs, static_cast<int64_t>(i));
    ASSERT_EQ(f.Channel, 1 + i % 4);
    ASSERT_EQ(IsFd(f), i % 3 != 0);
    const int length = PayloadLength(f);
    ASSERT_EQ(length, IsFd(f) ? lengths[i % 8] : std::min<int>(i % 9, 8)) << i;
    if (length > MaxDataLength)
      apart += static_cast<size_t>(length);
    for (int b = 0; b < length; ++b)
      ASSERT_EQ(store.Payload(i)[b], static_cast<uint8_t>(i * 7 + b)) << i << " byte " << b;
  }
  EXPECT_GE(store.ArenaBytes(), apart);
  EXPECT_LT(store.ArenaBytes(), apart + 64 * (store.ArenaBytes() >> 20) + 64);
}

// A standard and an extended frame of the same number are two identifiers,
// and one identifier on two buses two streams: each has its own gaps. A
// line stamped again moves its own gap and the next one's.
TEST(TraceStore, GapsAreByIdentifierKindAndBus) {
  TTraceStore store;
  auto add = [&](uint32_t id, bool extended, int64_t us, uint8_t channel = 1) {
    TFrame m{};
    m.ID = id;
    SetExtended(m, extended);
    m.DLC = 1;
    m.Channel = channel;
    m.Direction = TDirection::Rx;
    m.TimeUs = us;
    ASSERT_TRUE(store.Append(m));
  };
  add(0x100, false, 1000);
  add(0x100, true, 1500);
  add(0x100, false, 3000);
  add(0x100, true, 6500);
  add(0x100, false, 3100, 2);
  add(0x100, false, 4000);
  store.Publish(true);
  ASSERT_EQ(store.Published().Count, 6u);
  EXPECT_TRUE(store.Published().Complete);
  EXPECT_EQ(store.GapUs(0), TTraceStore::NoGap);
  EXPECT_EQ(store.GapUs(1), TTraceStore::NoGap);
  EXPECT_EQ(store.GapUs(2), 2000u);
  EXPECT_EQ(store.GapUs(3), 5000u);
  EXPECT_EQ(store.GapUs(4), TTraceStore::NoGap);
  EXPECT_EQ(store.GapUs(5), 1000u);
  store.Restamp(2, 3400);
  EXPECT_EQ(store.At(2).TimeUs, 3400);
  EXPECT_EQ(store.GapUs(2), 2400u);
  EXPECT_EQ(store.GapUs(5), 600u);
  store.Restamp(5, 4200);
  add(0x100, false, 5000);
  EXPECT_EQ(store.GapUs(6), 800u);
}

// A live trace keeps its newest lines: the oldest go exactly, blocks and
// arena space with them, and what stays reads back whole, however many
// blocks went and wherever the cut fell.
TEST(TraceStore, DroppingTheOldestKeepsTheRestWhole) {
  TTraceStore store;
  size_t appended = 0;
  auto append = [&](size_t n) {
    for (size_t k = 0; k < n; ++k, ++appended) {
      TFrame f;
      f.ID = static_cast<uint32_t>(appended % 2048);
      f.Flags = appended % 5 == 0 ? frameflag::Fd : 0;
      f.DLC = static_cast<uint8_t>(IsFd(f) ? FdDlc(64) : 8);
      f.TimeUs = static_cast<int64_t>(appended);
      for (int b = 0; b < PayloadLength(f); ++b)
        f.Data[b] = static_cast<uint8_t>(appended + static_cast<size_t>(b));
      ASSERT_TRUE(store.Append(f));
    }
    store.Publish();
  };
  append(3 * TTraceStore::BlockLines + 100);
  const size_t arenaBefore = store.ArenaBytes();
  store.DropOldest(TTraceStore::BlockLines + 7); // within a block
  store.DropOldest(TTraceStore::BlockLines - 7); // onto a block's start
  append(1000);
  store.DropOldest(5);
  const size_t gone = 2 * TTraceStore::BlockLines + 5;
  ASSERT_EQ(store.Count(), appended - gone);
  EXPECT_EQ(store.Dropped(), gone); // line i is the (gone + i)th appended
  EXPECT_LT(store.ArenaBytes(), arenaBefore);
  for (size_t i = 0; i < store.Count(); ++i) {
    const TFrame f = store.Frame(i);
    ASSERT_EQ(f.TimeUs, static_cast<int64_t>(gone + i));
    ASSERT_EQ(PayloadLength(f), (gone + i) % 5 == 0 ? 64 : 8);
    for (int b = 0; b < PayloadLength(f); ++b)
      ASSERT_EQ(f.Data[b], static_cast<uint8_t>(gone + i + static_cast<size_t>(b))) << i;
  }
  store.DropOldest(store.Count());
  EXPECT_EQ(store.Count(), 0u);
  append(3);
  EXPECT_EQ(store.Frame(2).TimeUs, static_cast<int64_t>(appended - 1));
}


// Rows over a trace: a filter asked of each line alone is run over a long
// trace on several cores, whose parts close up into the rows the same
// filter gives asked of the lines in order; the rows follow the lines when
// the oldest go, and a later extension goes on from there.
TEST(TraceRows, AnyOrderGivesTheRowsInOrderGivesAndFollowsDrops) {
  TTraceStore store;
  const size_t lines = 4200000; // two parts of two million at least
  for (size_t i = 0; i < lines; ++i) {
    TFrame f = Frame(false, false, 0, static_cast<uint32_t>(i % 2039));
    f.TimeUs = static_cast<int64_t>(i);
    ASSERT_TRUE(store.Append(f));
  }
  store.Publish();
  const TTraceRows::TPasses passes = [](const TLogLine &l, size_t at) { return l.ID % 3 == 0 && at % 5 != 0; };
  TTraceRows inOrder, anyOrder;
  inOrder.SetFilter(passes, TTraceRows::TOrder::InOrder);
  anyOrder.SetFilter(passes, TTraceRows::TOrder::Any);
  inOrder.Extend(store, lines - 7);
  anyOrder.Extend(store, lines - 7);
  ASSERT_EQ(anyOrder.Rows(), inOrder.Rows());
  ASSERT_GT(anyOrder.Rows(), lines / 4);
  for (size_t row = 0; row < inOrder.Rows(); ++row)
    ASSERT_EQ(anyOrder.Line(row), inOrder.Line(row)) << row;

  const size_t drop = 3000;
  const size_t rowsBefore = anyOrder.RowsBefore(drop);
  const size_t firstKept = anyOrder.Line(rowsBefore);
  const size_t rows = anyOrder.Rows();
  store.DropOldest(drop);
  anyOrder.DropOldest(drop);
  EXPECT_EQ(anyOrder.Rows(), rows - rowsBefore);
  EXPECT_EQ(anyOrder.Line(0), firstKept - drop);
  EXPECT_EQ(anyOrder.RowAtOrAfter(firstKept - drop), 0);
  EXPECT_EQ(anyOrder.Looked(), lines - 7 - drop);
  anyOrder.Extend(store, store.Count());
  size_t last = 0;
  for (size_t line = 0; line < store.Count(); ++line)
    if (passes(store.At(line), line))
      last = line;
  EXPECT_EQ(anyOrder.Line(anyOrder.Rows() - 1), last);
  EXPECT_EQ(anyOrder.RowAtOrAfter(last + 1), -1);
}

} // namespace
