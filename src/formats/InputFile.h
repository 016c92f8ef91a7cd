// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file, pipe, FIFO or device read as a log's input. Its reads can always
// be stopped: a FIFO without a writer, a writer that idles or an endless
// device never hold a reader that is told to stop for longer than a fraction
// of a second. Sequential inputs are read in blocks, never a byte per call.

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>

class TInputFile : public QIODevice {
  Q_OBJECT
public:
  TInputFile() = default;
  ~TInputFile() override;

  // Opens the file at path ("-" is standard input) for reading; false with
  // the reason in errorString(). A directory is refused.
  bool Open(const QString &path);
  // While *stop holds, every read fails with "stopped".
  void SetStop(const std::atomic<bool> *stop) { FStop = stop; }
  // Called when a pipe has nothing for a read, before it is waited for: the
  // moment to put out what was made of the input so far.
  void SetOnWait(std::function<void()> onWait) { FOnWait = std::move(onWait); }
  // A regular file (one that can be read again from its start and has a
  // size), not a pipe, FIFO or device.
  bool IsRegular() const { return FRegular; }
  // Reads end after this many bytes from the start of a regular file, as if
  // the file ended there (a look at a file's beginning).
  void SetReadLimit(qint64 bytes) { FLimit = bytes; }

  bool isSequential() const override { return !FRegular; }
  qint64 size() const override;
  bool seek(qint64 pos) override;
  void close() override;
  bool atEnd() const override;
  // What one read of the system gives (a pipe's lines as they come), up to
  // maxSize, waiting only as long as nothing at all has come: 0 at the end,
  // -1 on an error or when stopped.
  qint64 ReadSome(char *data, qint64 maxSize);
  // The input's first bytes, up to maxSize, without taking them: a file's,
  // or of a pipe as much as has come once a whole line is there (a live log
  // is told by its first line without waiting for more).
  QByteArray LookAhead(qint64 maxSize);

protected:
  // Fills data up to maxSize unless the input ends first.
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  bool Stopped() const { return FStop && FStop->load(std::memory_order_relaxed); }
  // Waits until the input has bytes or has ended; false when stopped.
  bool WaitReadable();
  // One read of the system (after waiting for a pipe's bytes).
  qint64 SystemRead(char *data, qint64 maxSize);
  qint64 FdRead(char *data, qint64 maxSize); // what the system gives, past what is held

  int FFd = -1;
  bool FOwned = false; // closed with the device (not standard input)
  bool FRegular = false;
  bool FEnded = false;
  qint64 FSize = 0;
  qint64 FLimit = -1; // none
  const std::atomic<bool> *FStop = nullptr;
  QByteArray FHeld; // a pipe's bytes looked at before they are read
  std::function<void()> FOnWait;
};
