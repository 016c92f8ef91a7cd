// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's file whatever happens to the disk, and replay's timing.

#include "formats/Candump.h"
#include "trace/Recorder.h"
#include "formats/LogFormats.h"
#include "trace/Replay.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

// A file that reaches its size limit in the middle of a line (a disk that
// fills) keeps its whole lines only, and the reason is the system's.
TEST(RecordingFile, ADiskFullInTheMiddleOfALineKeepsTheWholeLinesOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("full.log");
  TRecorder r;
  QString error;
  ASSERT_TRUE(r.Start(path, 0, error));
  TFrame m{};
  m.DLC = 8;
  for (uint32_t id = 1; id <= 4; ++id) {
    m.ID = id;
    r.Add(TLogLine::From(TDirection::Rx, m, id), 1000000 * id);
  }
  ASSERT_TRUE(r.Flush(error, true));
  const qint64 whole = QFileInfo(path).size();
  for (uint32_t id = 5; id <= 40; ++id) {
    m.ID = id;
    r.Add(TLogLine::From(TDirection::Rx, m, id), 1000000 * id);
  }
  // The process may write no further than half a line beyond what is there.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(whole + whole / 8);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool flushed = r.Flush(error, true);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
  EXPECT_FALSE(flushed);
  EXPECT_TRUE(error.endsWith(": File too large")) << error.toStdString();
  EXPECT_FALSE(r.Recording());
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray content = in.readAll();
  EXPECT_EQ(content.size(), whole);
  EXPECT_TRUE(content.endsWith('\n'));
}

// A recording cut off in the middle of a line (a crash, a power loss) is
// read up to its last whole line.
TEST(RecordingFile, ACutOffRecordingIsValidUpToItsLastWholeLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cut.log");
  TRecorder r;
  QString error;
  ASSERT_TRUE(r.Start(path, 0, error));
  TFrame m{};
  m.DLC = 1;
  for (uint32_t id = 1; id <= 3; ++id) {
    m.ID = id;
    r.Add(TLogLine::From(TDirection::Rx, m, id), 1000000 * id);
  }
  ASSERT_TRUE(r.Flush(error, true));
  EXPECT_EQ(r.Frames(), 3u);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(f.size() - 6)); // into "003#00 R"
  f.close();
  int others = 0;
  std::vector<TCandumpRecord> got;
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  for (const QByteArray &line : in.readAll().split('\n'))
    if (ParseCandumpLine(std::string_view(line.constData(), line.size())).Kind == TCandumpKind::Frame)
      got.push_back(ParseCandumpLine(std::string_view(line.constData(), line.size())));
    else if (!line.isEmpty())
      ++others;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Frame.ID, 2u);
  EXPECT_EQ(others, 1);
}

// Lines are written in time order (a frame sent is taken when the adapter
// accepted it, after frames received before then), and a line that comes
// after later ones were written takes their time: stamps never go back.
TEST(RecordingFile, StampsNeverGoBackwards) {
  QTemporaryDir dir;
  const QString path = dir.filePath("order.log");
  TRecorder r;
  QString error;
  ASSERT_TRUE(r.Start(path, 0, error));
  TFrame m{};
  m.DLC = 1;
  auto add = [&](uint32_t id, int64_t us) {
    m.ID = id;
    r.Add(TLogLine::From(TDirection::Rx, m, us), 1000000000 + us);
  };
  add(1, 200);
  add(2, 150);
  ASSERT_TRUE(r.Flush(error, true));
  add(3, 100);
  add(4, 300);
  ASSERT_TRUE(r.Stop(error));
  std::vector<uint32_t> ids;
  std::vector<int64_t> stamps;
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  for (const QByteArray &line : in.readAll().split('\n')) {
    const TCandumpRecord rec = ParseCandumpLine(std::string_view(line.constData(), line.size()));
    if (rec.Kind == TCandumpKind::Frame) {
      ids.push_back(rec.Frame.ID);
      stamps.push_back(rec.WallUs);
    }
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 1, 3, 4}));
  EXPECT_EQ(stamps, (std::vector<int64_t>{1000000150, 1000000200, 1000000200, 1000000300}));
}

// Frames taken just after the start may have come before it (they wait for
// the user-interface thread): in every format each keeps its own time.
TEST(RecordingFile, FramesFromBeforeTheStartKeepTheirOwnTimesInEveryFormat) {
  QTemporaryDir dir;
  const int64_t start = 1700000000123456;
  const int64_t times[] = {start - 250000, start - 120000, start + 5000};
  for (const TLogFormatInfo &format : LogFormats()) {
    const QString path = dir.filePath(QString("early.") + format.Extensions[0]);
    TRecorder r;
    QString error;
    ASSERT_TRUE(r.Start(path, start, error, format.Filter)) << format.Key;
    TFrame m{};
    m.DLC = 1;
    for (uint32_t k = 0; k < 3; ++k) {
      m.ID = 0x100 + k;
      r.Add(TLogLine::From(TDirection::Rx, m, times[k] - times[0]), times[k]);
    }
    ASSERT_TRUE(r.Stop(error)) << error.toStdString();
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const std::unique_ptr<TLogReader> reader = OpenLogReader(in, path, error);
    ASSERT_TRUE(reader) << format.Key;
    std::vector<int64_t> gaps;
    TLogRecord rec, first;
    for (int k = 0; reader->Next(rec); ++k) {
      if (k == 0)
        first = rec;
      gaps.push_back(rec.WallUs - first.WallUs);
    }
    EXPECT_EQ(gaps, (std::vector<int64_t>{0, times[1] - times[0], times[2] - times[0]})) << format.Key;
  }
}

// On the file's timing, every round of a loop keeps the file's intervals
// from its own first frame, on the caller's clock.
TEST(ReplayTiming, EachRoundOfALoopKeepsTheFilesIntervals) {
  QTemporaryDir dir;
  QFile f(dir.filePath("three.log"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("(100.000000) can0 001#01\n(100.100000) can0 002#02\n(100.300000) can0 003#03\n");
  f.close();
  TReplay replay;
  QString error;
  ASSERT_TRUE(replay.Start(f.fileName(), false, true, error)) << error.toStdString();
  std::vector<std::pair<int64_t, uint32_t>> sent;
  for (int64_t now = 0; sent.size() < 9 && now < 10000000; now += 10000) // 10 ms steps
    replay.Run(now, [&](const TFrame &m) {
      if (sent.size() == 9)
        return false; // enough rounds: the rest waits
      sent.emplace_back(now, m.ID);
      return true;
    });
  // Each round starts at the call that ends the round before.
  const std::vector<std::pair<int64_t, uint32_t>> expected{
      {0, 1}, {100000, 2}, {300000, 3}, {300000, 1}, {400000, 2}, {600000, 3}, {600000, 1}, {700000, 2}, {900000, 3}};
  EXPECT_EQ(sent, expected);
}

// At four times the file's pace, of the identifiers asked for, within the
// span asked for (from its first frame's time); the rest left out.
TEST(ReplayTiming, SpeedIdentifiersAndSpan) {
  QTemporaryDir dir;
  QFile f(dir.filePath("five.log"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("(100.000000) can0 101#01\n(100.100000) can0 102#02\n(100.200000) can0 101#03\n"
          "(100.300000) can0 103#04\n(100.400000) can0 101#05\n(100.500000) can0 101#06\n");
  f.close();
  TReplayOptions options;
  options.Speed = 4;
  std::string why;
  options.Ids = TIdFilter::Parse("101", why);
  options.FromUs = 100000;
  options.ToUs = 450000;
  TReplay replay;
  QString error;
  ASSERT_TRUE(replay.Start(f.fileName(), options, error)) << error.toStdString();
  std::vector<std::pair<int64_t, uint8_t>> sent;
  for (int64_t now = 0; replay.Running() && now < 10000000; now += 5000)
    replay.Run(now, [&](const TFrame &m) {
      sent.emplace_back(now, m.Data[0]);
      return true;
    });
  // 100.2 s goes at once, 100.4 s 50 ms later; 100.5 s is past the span.
  EXPECT_EQ(sent, (std::vector<std::pair<int64_t, uint8_t>>{{0, 3}, {50000, 5}}));
  EXPECT_EQ(replay.LeftOut(), 3u);
  EXPECT_EQ(replay.Skipped(), 0u);
}

// A file of any format replays its frames at its intervals, found by its
// content: twice round a loop, a BLF's header read again.
TEST(ReplayTiming, EveryFormatReplaysAtTheFilesIntervals) {
  QTemporaryDir dir;
  for (const TLogFormatInfo &format : LogFormats()) {
    SCOPED_TRACE(format.Key);
    QFile f(dir.filePath(QString("three-") + format.Key));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const auto writer = format.Writer();
    QByteArray bytes = writer->Begin(1700000000000000);
    for (int i = 0; i < 3; ++i) {
      TLogRecord r;
      r.Frame.ID = static_cast<uint32_t>(i + 1);
      r.Frame.DLC = 1;
      r.WallUs = 1700000000000000 + std::vector<int64_t>{0, 100000, 300000}[static_cast<size_t>(i)];
      r.Frame.TimeUs = r.WallUs - 1700000000000000;
      writer->Append(r, bytes);
    }
    bytes += writer->End();
    f.write(bytes);
    f.close();
    TReplay replay;
    QString error;
    ASSERT_TRUE(replay.Start(f.fileName(), false, true, error)) << error.toStdString();
    std::vector<std::pair<int64_t, uint32_t>> sent;
    for (int64_t now = 0; sent.size() < 6 && now < 10000000; now += 10000)
      replay.Run(now, [&](const TFrame &m) {
        if (sent.size() == 6)
          return false;
        sent.emplace_back(now, m.ID);
        return true;
      });
    EXPECT_EQ(sent, (std::vector<std::pair<int64_t, uint32_t>>{
                        {0, 1}, {100000, 2}, {300000, 3}, {300000, 1}, {400000, 2}, {600000, 3}}));
    EXPECT_EQ(replay.Skipped(), 0u);
  }
}

// How far a replay has come is told by the frames sent, round by round.
TEST(ReplayTiming, ALoopTellsItsRoundAndHowFarThroughTheFileItIs) {
  QTemporaryDir dir;
  QFile f(dir.filePath("ten.log"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (int i = 0; i < 10; ++i)
    f.write(QString("(%1.000000) can0 10%2#00\n").arg(100 + i).arg(i).toLatin1());
  f.close();
  TReplay replay;
  QString error;
  ASSERT_TRUE(replay.Start(f.fileName(), false, true, error));
  // Each frame's round as it goes, and the percentage once it has gone.
  std::vector<std::pair<uint64_t, int>> seen;
  for (int64_t now = 0; seen.size() < 12; now += 1000000)
    replay.Run(now, [&](const TFrame &) {
      if (!seen.empty())
        seen.back().second = replay.Percent();
      if (seen.size() == 12)
        return false;
      seen.emplace_back(replay.Round(), -1);
      return true;
    });
  EXPECT_EQ(seen[0], std::make_pair(uint64_t{1}, 10));
  EXPECT_EQ(seen[4], std::make_pair(uint64_t{1}, 50));
  EXPECT_EQ(seen[9], std::make_pair(uint64_t{1}, 100));
  EXPECT_EQ(seen[10], std::make_pair(uint64_t{2}, 10));
}

} // namespace
