/*
 * Serves a Unix socket on a thread of its own and answers each connection with what the script
 * makes of its request. The constructor is already listening when it sets VEXO_SOCKET and starts
 * serve, which takes one connection at a time: read a line, record it, decode it, answer, close.
 * The record is shared with received under the mutex.
 */
#include "ui/bridge/scripted_daemon.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/core/base/fd.h"

namespace vexo::ui::testing {

ScriptedDaemon::ScriptedDaemon(Script script)
    : path_((dir_.path() / "daemon.sock").string()), script_(std::move(script)) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, 16) != 0) {
    std::abort();
  }
  ::setenv("VEXO_SOCKET", path_.c_str(), 1);
  thread_ = std::thread([this] { serve(); });
}

ScriptedDaemon::~ScriptedDaemon() {
  // The shutdown wakes a blocked accept4, and the descriptor is closed after the join so that
  // serve cannot meet its number reused.
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
  ::unsetenv("VEXO_SOCKET");
}

std::vector<std::string> ScriptedDaemon::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedDaemon::serve() {
  while (!stopping_) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string line;
    char ch = 0;
    while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
    {
      // Recorded before decoding, so a line that does not decode shows up in received as well.
      std::lock_guard lock(mutex_);
      received_.push_back(line);
    }
    auto request = ipc::decode<ipc::Request>(line);
    const std::string answer = request ? script_(*request) : errorLine(request.error());
    [[maybe_unused]] auto written = write_all(c, answer);
    ::close(c);
  }
}

std::string ScriptedDaemon::statusLine(const ipc::Status& status) {
  return ipc::encode(ipc::Response{status});
}

std::string ScriptedDaemon::errorLine(const std::string& message) {
  return ipc::encode(ipc::Response::error(message));
}

}  // namespace vexo::ui::testing
