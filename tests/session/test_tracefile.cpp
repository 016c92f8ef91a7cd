// SPDX-License-Identifier: GPL-3.0-or-later
// A log file read as a trace while another program still writes it: what
// was there when the reading came to the end is read whole, the rest is
// left for a later opening, and nothing read is damaged.

#include "session/TraceFile.h"
#include "formats/LogFormats.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

QByteArray Lines(int first, int count) {
  QByteArray text;
  for (int i = first; i < first + count; ++i)
    text += QString::asprintf("(%d.%06d) can0 %03X#%04X\n", 1700000000 + i / 1000, (i % 1000) * 1000, i % 0x800,
                              i & 0xFFFF)
                .toLatin1();
  return text;
}

TEST(TraceFile, AFileThatGrowsWhileItIsReadGivesWholeFramesInOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("growing.log");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  constexpr int First = 200000, More = 50000, Chunk = 1000;
  ASSERT_EQ(out.write(Lines(0, First)), Lines(0, First).size());
  TTraceFile trace(path);
  // Whole lines appended as the writer of a recording does, while the
  // trace is read.
  for (int i = First; i < First + More; i += Chunk)
    ASSERT_GT(out.write(Lines(i, Chunk)), 0);
  while (!trace.Finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const TTraceStore &store = trace.Store();
  const size_t count = store.Count();
  ASSERT_GE(count, static_cast<size_t>(First));
  ASSERT_LE(count, static_cast<size_t>(First + More));
  const TTraceFile::TOutcome outcome = trace.Outcome();
  EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
  // At most the line being written when the reading reached the end is cut.
  EXPECT_LE(outcome.Skipped, 1u);
  for (size_t i = 0; i < count; ++i) {
    const TLogLine &l = store.At(i);
    ASSERT_EQ(l.ID, i % 0x800) << i;
    ASSERT_EQ(l.Data[0] << 8 | l.Data[1], static_cast<int>(i & 0xFFFF)) << i;
    ASSERT_EQ(l.TimeUs, static_cast<int64_t>(i) * 1000) << i;
  }
}

template <typename F> bool WaitFor(F cond) {
  for (int i = 0; i < 60000 && !cond(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

// Followed, a file that a recording still writes gives its frames as they
// are written: a line or a BLF container cut off at the end waits for its
// rest, and nothing is skipped. The trace ends once it is no longer followed.
TEST(TraceFile, AFollowedFileGivesEveryFrameAsItIsWritten) {
  QTemporaryDir dir;
  for (const char *key : {"candump", "blf"}) {
    const TLogFormatInfo &format = *LogFormatForKey(key);
    const QString path = dir.filePath(QString("followed.") + format.Extensions[0]);
    // The whole file as it will be once written, in three parts.
    const auto writer = format.Writer();
    QByteArray parts[3];
    parts[0] = writer->Begin(1700000000000000);
    int frames = 0;
    for (QByteArray &part : parts) {
      for (int i = 0; i < 20000; ++i, ++frames) {
        TLogRecord r;
        r.Frame.ID = static_cast<uint32_t>(frames % 0x800);
        r.Frame.DLC = 2;
        r.Frame.Data[0] = static_cast<uint8_t>(frames >> 8);
        r.Frame.Data[1] = static_cast<uint8_t>(frames);
        r.Frame.TimeUs = int64_t{frames} * 100;
        r.WallUs = 1700000000000000 + r.Frame.TimeUs;
        writer->Append(r, part);
      }
      writer->Flush(part);
    }
    parts[2] += writer->End();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Cut within the second part's last line or container.
    const qsizetype cut = parts[1].size() - 7;
    ASSERT_EQ(out.write(parts[0] + parts[1].left(cut)), parts[0].size() + cut);
    TTraceFile trace(path, true);
    ASSERT_TRUE(WaitFor([&] { return trace.Store().Count() >= 20000; })) << key;
    EXPECT_FALSE(trace.Finished());
    ASSERT_EQ(out.write(parts[1].mid(cut) + parts[2]), parts[1].size() - cut + parts[2].size());
    ASSERT_TRUE(WaitFor([&] { return trace.Store().Count() == static_cast<size_t>(frames); })) << key;
    EXPECT_FALSE(trace.Finished());
    trace.SetFollowing(false);
    ASSERT_TRUE(WaitFor([&] { return trace.Finished(); })) << key;
    EXPECT_EQ(trace.Store().Count(), static_cast<size_t>(frames));
    const TTraceFile::TOutcome outcome = trace.Outcome();
    EXPECT_EQ(outcome.Skipped, 0u) << key << ": " << outcome.SkippedFirst.join(' ').toStdString();
    for (size_t i = 0; i < trace.Store().Count(); ++i)
      ASSERT_EQ(trace.Store().At(i).TimeUs, static_cast<int64_t>(i) * 100) << key << " " << i;
  }
}

// A file that names no start (an ASC without its date, Molvar's CSV) has its
// stamps as the wall-clock times: its first frame's time is no start.
TEST(TraceFile, AFileWithoutAStartKeepsItsStampsAsTimes) {
  QTemporaryDir dir;
  const QString asc = dir.filePath("nodate.asc");
  QFile f(asc);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("base hex  timestamps absolute\n   5.000000 1  123             Rx   d 1 11\n"
          "   7.500000 1  124             Rx   d 1 22\n");
  f.close();
  TTraceFile trace(asc);
  ASSERT_TRUE(WaitFor([&] { return trace.Finished(); }));
  ASSERT_EQ(trace.Store().Count(), 2u);
  EXPECT_EQ(trace.Store().WallUs(0), 5000000);
  EXPECT_EQ(trace.Store().WallUs(1), 7500000);
}

} // namespace
