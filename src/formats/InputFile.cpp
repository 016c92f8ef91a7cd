// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How long a wait for a silent input lasts before the stop is looked at.
constexpr int WaitSliceMs = 100;
} // namespace

TInputFile::~TInputFile() { close(); }

bool TInputFile::Open(const QString &path) {
  close();
  FEnded = false;
  if (path == "-") {
    FFd = STDIN_FILENO;
    FOwned = false;
  } else {
    // Not blocking: a FIFO without a writer would hold open() for good.
    FFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    FOwned = true;
    if (FFd < 0) {
      setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || S_ISDIR(st.st_mode)) {
    setErrorString(S_ISDIR(st.st_mode) ? QString("it is a directory") : QString::fromLocal8Bit(std::strerror(errno)));
    close();
    return false;
  }
  FRegular = S_ISREG(st.st_mode);
  FSize = FRegular ? st.st_size : 0;
  if (FRegular && FOwned)
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void TInputFile::close() {
  if (isOpen())
    QIODevice::close();
  if (FFd >= 0 && FOwned)
    ::close(FFd);
  FFd = -1;
  FOwned = false;
  FHeld.clear();
}

qint64 TInputFile::size() const {
  if (!FRegular || FFd < 0)
    return 0;
  // A file still being written has grown since it was opened.
  struct stat st {};
  return ::fstat(FFd, &st) == 0 ? st.st_size : FSize;
}

bool TInputFile::seek(qint64 pos) {
  if (!FRegular || FFd < 0 || !QIODevice::seek(pos))
    return false;
  FEnded = false;
  return ::lseek(FFd, static_cast<off_t>(pos), SEEK_SET) == pos;
}

bool TInputFile::atEnd() const {
  if (!isOpen())
    return true;
  return FRegular ? pos() >= size() : FEnded;
}

bool TInputFile::WaitReadable() {
  if (FOnWait) {
    pollfd now{FFd, POLLIN, 0};
    if (::poll(&now, 1, 0) == 0)
      FOnWait();
  }
  for (;;) {
    if (Stopped())
      return false;
    pollfd p{FFd, POLLIN, 0};
    const int r = ::poll(&p, 1, WaitSliceMs);
    // Readable, ended (a hang-up), or an error that the read then names.
    if (r > 0 || (r < 0 && errno != EINTR))
      return true;
  }
}

qint64 TInputFile::ReadSome(char *data, qint64 maxSize) {
  // What a look ahead (peek) took from a pipe waits in the device's buffer.
  if (const qint64 held = isSequential() ? QIODevice::bytesAvailable() : 0; held > 0 && maxSize > 0)
    return QIODevice::read(data, std::min(maxSize, held));
  if (!isSequential())
    return QIODevice::read(data, maxSize);
  return SystemRead(data, maxSize);
}

QByteArray TInputFile::LookAhead(qint64 maxSize) {
  if (!isSequential())
    return peek(maxSize);
  char block[4096];
  while (FHeld.size() < maxSize && !FHeld.contains('\n') && !FEnded) {
    const qint64 n = FdRead(block, std::min<qint64>(sizeof block, maxSize - FHeld.size()));
    if (n <= 0)
      break;
    FHeld.append(block, static_cast<qsizetype>(n));
  }
  return FHeld.left(static_cast<qsizetype>(maxSize));
}

qint64 TInputFile::SystemRead(char *data, qint64 maxSize) {
  if (!FHeld.isEmpty() && maxSize > 0) {
    const qint64 n = std::min<qint64>(maxSize, FHeld.size());
    std::memcpy(data, FHeld.constData(), static_cast<size_t>(n));
    FHeld.remove(0, static_cast<qsizetype>(n));
    return n;
  }
  return FdRead(data, maxSize);
}

qint64 TInputFile::FdRead(char *data, qint64 maxSize) {
  for (;;) {
    if (Stopped()) {
      setErrorString("stopped");
      return -1;
    }
    if (FEnded || maxSize <= 0)
      return 0;
    if (FLimit >= 0 && FRegular) {
      const off_t at = ::lseek(FFd, 0, SEEK_CUR);
      if (at >= FLimit)
        return 0;
      maxSize = std::min<qint64>(maxSize, FLimit - at);
    }
    if (!FRegular && !WaitReadable())
      continue; // stopped: said above
    const ssize_t n = ::read(FFd, data, static_cast<size_t>(maxSize));
    if (n > 0)
      return n;
    if (n == 0) {
      FEnded = !FRegular; // a regular file may grow while it is followed
      return 0;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
      continue;
    setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
  }
}

qint64 TInputFile::readData(char *data, qint64 maxSize) {
  qint64 got = 0;
  while (got < maxSize) {
    const qint64 n = SystemRead(data + got, maxSize - got);
    if (n < 0)
      return got > 0 ? got : -1;
    if (n == 0)
      break;
    got += n;
  }
  return got;
}
