// SPDX-License-Identifier: GPL-3.0-or-later
// A log's input, whatever it is: read in blocks from a pipe, and stopped
// whatever it does (a FIFO nobody writes, an endless device).

#include "formats/InputFile.h"
#include "formats/LogFormats.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pipe's bytes come as the system holds them, not a byte per call; what
// format detection looked ahead at is read first.
TEST(InputFile, APipeIsReadInBlocksAndWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  QByteArray text;
  for (int i = 0; i < 1500; ++i)
    text += QString::asprintf("(1.%06d) can0 %03X#11\n", i, i).toLatin1();
  ASSERT_LT(text.size(), 65536); // the pipe holds it all
  ASSERT_EQ(::write(fds[1], text.constData(), static_cast<size_t>(text.size())), text.size());
  ::close(fds[1]);
  const QString path = QString("/proc/self/fd/%1").arg(fds[0]);
  TInputFile in;
  ASSERT_TRUE(in.Open(path)) << in.errorString().toStdString();
  EXPECT_TRUE(in.isSequential());
  EXPECT_EQ(in.peek(100), text.left(100));
  char buffer[1 << 17];
  EXPECT_EQ(in.ReadSome(buffer, sizeof buffer), 100); // the look ahead
  EXPECT_EQ(in.ReadSome(buffer, sizeof buffer), text.size() - 100);
  EXPECT_EQ(in.ReadSome(buffer, sizeof buffer), 0);
  EXPECT_TRUE(in.atEnd());
  ::close(fds[0]);

  TInputFile dir;
  EXPECT_FALSE(dir.Open("/"));
  EXPECT_EQ(dir.errorString(), "it is a directory");
}

// Told to stop, a reader on an input that gives nothing (or never ends)
// comes back.
TEST(InputFile, AReaderIsStoppedWhateverItsInputDoes) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("nobody.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString &path : {fifo, QString("/dev/zero")}) {
    std::atomic<bool> stop{false};
    auto read = std::async(std::launch::async, [&] {
      TInputFile in;
      in.SetStop(&stop);
      if (!in.Open(path))
        return -1;
      QString error;
      const auto reader = OpenLogReader(in, "z.log", error);
      TLogRecord r;
      int frames = 0;
      while (reader && reader->Next(r))
        ++frames;
      return frames;
    });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << path.toStdString();
    stop = true;
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready) << path.toStdString();
    EXPECT_EQ(read.get(), 0);
  }
}

} // namespace
