/*
 * Decides by a non-blocking file lock whether this launch is the first, and carries a one-line
 * request from later launches to it over a local socket. The constructor checks the folder, takes
 * the lock, then serves the socket. Each early return leaves the role at `alone`, except when
 * another process holds the lock, which makes it `second`. raiseFirst() needs the socket path that
 * the constructor set.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

namespace vexo::shell {
namespace {

constexpr char kRaise[] = "front\n";

bool privateFolder(const std::string& dir, std::string* why) {
  struct stat st {};
  if (dir.empty() || dir[0] != '/') {
    *why = "XDG_RUNTIME_DIR is not set to an absolute folder";
    return false;
  }
  // lstat does not follow a symbolic link, so a link to a folder is refused as well.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = dir + " is not a folder";
    return false;
  }
  // One group or other bit is enough to refuse: 0700 & 077 is 0, but 0750 & 077 is 050.
  if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    *why = dir + " is not private to this user";
    return false;
  }
  return true;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& runtimeDir, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  if (!privateFolder(runtimeDir, why)) return;
  socket_ = runtimeDir + "/vexo-app.sock";
  const std::string lockFile = runtimeDir + "/vexo-app.lock";
  lock_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_) {
    *why = "cannot open " + lockFile + ": " + error_text(errno);
    return;
  }
  // The lock decides who is first, so two launches at once never both serve, nor remove each
  // other's socket.
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      role_ = Role::second;
    } else {
      *why = "cannot lock " + lockFile + ": " + error_text(errno);
    }
    return;
  }
  // Only the lock's holder gets here, so a socket file still present is left over from a launch
  // that has ended; listen() would fail on it.
  QLocalServer::removeServer(QString::fromStdString(socket_));
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(QString::fromStdString(socket_))) {
    *why = "cannot serve " + socket_ + ": " + server_.errorString().toStdString();
    return;
  }
  role_ = Role::first;
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) {
          // Without a newline the request is still incomplete, so it waits for more, up to 64
          // bytes.
          if (peer->bytesAvailable() > 64) peer->abort();
          return;
        }
        const QByteArray line = peer->readLine(64);
        if (line == kRaise) emit raiseRequested();
        peer->disconnectFromServer();
      });
    }
  });
}

bool SingleInstance::raiseFirst() {
  // The first launch may still be setting up its socket: try for a short while.
  QDeadlineTimer deadline(3000);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_));
    if (socket.waitForConnected(500)) {
      socket.write(kRaise);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

}  // namespace vexo::shell
