// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// What a program hands over: its files, one absolute path a line, then an
// empty line; at most this much.
constexpr qsizetype MostHanded = 1 << 20;

bool Address(const QString &path, sockaddr_un &address) {
  const QByteArray native = QFile::encodeName(path);
  if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
    return false;
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
  return true;
}

int Connect(const QString &path) {
  sockaddr_un address;
  if (!Address(path, address))
    return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
} // namespace

QString InstanceSocketPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = QDir::tempPath();
  return folder + QString("/molvar-%1.socket").arg(::getuid());
}

bool HandOverToRunning(const QString &path, const QStringList &files) {
  const int fd = Connect(path);
  if (fd < 0)
    return false;
  QByteArray message;
  for (const QString &f : files)
    message += QFile::encodeName(QFileInfo(f).absoluteFilePath()) + '\n';
  message += '\n';
  qsizetype done = 0;
  while (done < message.size()) {
    const ssize_t n = ::send(fd, message.constData() + done, static_cast<size_t>(message.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
  }
  // The running program says it has them: it is alive, not a socket left
  // behind by one that hangs.
  char ok = 0;
  pollfd p{fd, POLLIN, 0};
  const bool answered = done == message.size() && ::poll(&p, 1, 5000) == 1 && ::recv(fd, &ok, 1, 0) == 1;
  ::close(fd);
  return answered && ok == '+';
}

TInstanceServer::TInstanceServer(QObject *parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer() {
  if (FFd >= 0) {
    ::close(FFd);
    ::unlink(QFile::encodeName(FPath).constData());
  }
}

bool TInstanceServer::Listen(const QString &path) {
  sockaddr_un address;
  if (!Address(path, address))
    return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return false;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
      FFd = fd;
      FPath = path;
      FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(FNotifier, &QSocketNotifier::activated, this, &TInstanceServer::Accept);
      return true;
    }
    const int error = errno;
    ::close(fd);
    // A socket nobody listens at any more is taken over; one a program
    // answers at is that program's.
    if (error != EADDRINUSE)
      return false;
    const int other = Connect(path);
    if (other >= 0) {
      ::close(other);
      return false;
    }
    ::unlink(QFile::encodeName(path).constData());
  }
  return false;
}

void TInstanceServer::Accept() {
  const int client = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    return;
  // A program handing over writes at once; one that does not is given up
  // after a while, not waited for.
  QByteArray message;
  char block[4096];
  while (message.size() < MostHanded && !message.endsWith("\n\n") && message != "\n") {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
      break;
    const ssize_t n = ::recv(client, block, sizeof block, 0);
    if (n <= 0)
      break;
    message.append(block, static_cast<qsizetype>(n));
  }
  const bool whole = message.endsWith("\n\n") || message == "\n";
  if (whole)
    (void)!::send(client, "+", 1, MSG_NOSIGNAL);
  ::close(client);
  if (!whole)
    return;
  QStringList files;
  for (const QByteArray &line : message.split('\n'))
    if (!line.isEmpty())
      files << QFile::decodeName(line);
  emit Handed(files);
}
