// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Cancel closes an owned descriptor and unlinks a temporary, so an output that was never committed
// leaves any earlier file at the path untouched.
TOutputFile::~TOutputFile() { Cancel(); }

bool TOutputFile::Fail(int error) {
  setErrorString(QString::fromLocal8Bit(std::strerror(error)));
  return false;
}

bool TOutputFile::Open(const QString &path) {
  // Reopening first gives up whatever this object was writing before, temporary file included.
  Cancel();
  FPath = path;
  if (path == "-") {
    // Standard output is not owned, so Cancel leaves it open.
    FFd = STDOUT_FILENO;
    FOwned = false;
    FSequential = true;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  const bool exists = ::stat(native.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return Fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is written where it is: replacing it by a file
    // would break it (/dev/null for everyone).
    FFd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    if (FFd < 0)
      return Fail(errno);
    FOwned = true;
    FSequential = true;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  // Beside the file, in its folder, so that the rename stays on its disk.
  const QFileInfo info(path);
  QByteArray pattern = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  // mkostemp overwrites the XXXXXX in pattern with the name it created, so pattern then holds the
  // real temporary path that Commit renames and Cancel unlinks.
  FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (FFd < 0)
    return Fail(errno);
  FTemporary = QFile::decodeName(pattern);
  FOwned = true;
  FSequential = false;
  // The mode the file had, or the one a new file gets.
  mode_t mode = exists ? st.st_mode & 07777 : 0666;
  if (!exists) {
    // umask can only be read by setting it, so it is set to 0 and put straight back; with a mask
    // of 022, 0666 becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(FFd, mode);
  return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TOutputFile::writeData(const char *data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::write(FFd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write that returns 0 makes no progress, so it is reported as a full disk rather than
      // retried forever.
      Fail(n < 0 ? errno : ENOSPC);
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

bool TOutputFile::seek(qint64 pos) {
  // QIODevice::seek runs first so that its own position stays in step with the descriptor's.
  if (FSequential || !QIODevice::seek(pos))
    return false;
  return ::lseek(FFd, static_cast<off_t>(pos), SEEK_SET) == pos;
}

qint64 TOutputFile::size() const {
  struct stat st {};
  // Sequential outputs, and one with no open descriptor, report a size of 0.
  return !FSequential && FFd >= 0 && ::fstat(FFd, &st) == 0 ? st.st_size : 0;
}

bool TOutputFile::Commit() {
  if (FFd < 0)
    return Fail(EBADF);
  if (!FTemporary.isEmpty()) {
    // The data is synced before the rename, so the name never points at a file whose bytes have
    // not reached the disk.
    if (::fsync(FFd) != 0)
      return Fail(errno);
    if (::close(FFd) != 0) {
      // After a failed close the descriptor is gone either way; clearing it keeps Cancel from
      // closing it again, while the temporary is still unlinked there.
      FFd = -1;
      return Fail(errno);
    }
    FFd = -1;
    if (::rename(QFile::encodeName(FTemporary).constData(), QFile::encodeName(FPath).constData()) != 0)
      return Fail(errno);
    FTemporary.clear();
  }
  QIODevice::close();
  return true;
}

void TOutputFile::Cancel() {
  if (isOpen())
    QIODevice::close();
  if (FFd >= 0 && FOwned)
    ::close(FFd);
  FFd = -1;
  FOwned = false;
  if (!FTemporary.isEmpty())
    ::unlink(QFile::encodeName(FTemporary).constData());
  FTemporary.clear();
}
