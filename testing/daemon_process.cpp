/*
 * Starts the daemon with its output sent to files, watches it by polling, and speaks to its socket
 * in lines. DaemonProcess learns of its child's end in running(), which reaps it once and keeps
 * the status for wait_exit; from then on the pid is not signalled, as the kernel may give it to
 * another process. A Connection builds ask on ask_line, and that on write and read_line, with
 * surplus bytes kept in a buffer between calls.
 */
#include "testing/daemon_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/base/process.h"

namespace vexo::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string DaemonProcess::binary() {
  return VEXO_DAEMON_PATH;
}

DaemonProcess::DaemonProcess(const std::filesystem::path& folder, std::vector<std::string> args,
                             std::vector<std::string> env, std::vector<std::string> prefix) {
  static int serial = 0;
  // The pid and the serial keep the files of several daemons in one folder apart: out-4242-1, then
  // out-4242-2.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
  out_ = folder / ("out-" + tag);
  err_ = folder / ("err-" + tag);
  process::Spawn spawn;
  spawn.null(STDIN_FILENO);
  spawn.open(STDOUT_FILENO, out_.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  spawn.open(STDERR_FILENO, err_.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // As root the daemon runs in a network namespace of its own: its stop hook removes a loopback
  // alias, and the machine's own network must never be touched by a test.
  process::Command command;
  if (::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0) {
    command.argv = {"/usr/bin/unshare", "--net"};
  }
  // The prefix follows unshare, so the namespace is made while still root, before a prefix such as
  // setpriv changes the user.
  command.argv.insert(command.argv.end(), prefix.begin(), prefix.end());
  command.argv.push_back(binary());
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.file = command.argv[0];
  // The test's own VEXO_SOCKET or SUDO_UID must not leak into a daemon that did not ask for it.
  command.env = process::environment(env, {"VEXO_SOCKET", "SUDO_UID"});
  auto started = spawn.start(command);
  // After a failed start pid_ stays -1, which the other methods take as "no process".
  pid_ = started ? *started : -1;
}

DaemonProcess::~DaemonProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool DaemonProcess::wait_listening() {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    // The output is looked at before the process, so a banner already written counts even if the
    // daemon has ended since.
    if (out().find(" listening on ") != std::string::npos) return true;
    if (!running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool DaemonProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  // waitpid gives 0 while the child runs; the pid comes back once, together with the status.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

int DaemonProcess::wait_exit(std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // running() does the reaping, so reaped_ tells an end from a time-out. A time-out leaves the
  // process running.
  if (!reaped_) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void DaemonProcess::send_signal(int signal_number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

std::string DaemonProcess::out() const {
  return read_file(out_);
}
std::string DaemonProcess::err() const {
  return read_file(err_);
}

Connection::Connection(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero needs a byte too: of the 108 in sun_path, a path may fill 107. A longer
  // one leaves the connection unconnected.
  if (socket_path.size() >= sizeof address.sun_path) return;
  socket_path.copy(address.sun_path, socket_path.size());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed socket would raise SIGPIPE and end the test
    // program. send may take only a part, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Connection::finish_writing() {
  ::shutdown(fd_, SHUT_WR);
}

std::optional<std::string> read_line(int fd, std::string& buffered,
                                     std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  for (;;) {
    // Buffered lines come first, whatever the time or the descriptor: "a\nb\nc" yields "a", then
    // "b", and leaves "c" waiting for its line feed.
    const size_t lf = buffered.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffered.substr(0, lf);
      buffered.erase(0, lf + 1);
      return line;
    }
    // Computed anew each round, so a line arriving in pieces cannot stretch the wait past the
    // bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (fd < 0 || left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::string> Connection::read_line(std::chrono::milliseconds bound) {
  return testing::read_line(fd_, buffered_, bound);
}

bool Connection::closed_by_peer(std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // What arrives before the end is dropped, so a later read_line cannot return it.
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    // Linux reports a reset instead of an end of stream when the peer closed a Unix socket with
    // data still unread.
    if (n < 0) return errno == ECONNRESET;
  }
}

Result<ipc::Response, std::string> Connection::ask(const ipc::Request& request) {
  std::string line = ipc::encode(request);
  // Takes off the line feed that ends the encoded request, since ask_line adds one.
  line.pop_back();
  return ask_line(line);
}

Result<ipc::Response, std::string> Connection::ask_line(const std::string& line) {
  if (!write(line + "\n")) return Err(std::string("write failed"));
  auto answer = read_line();
  if (!answer) return Err(std::string("no answer"));
  return ipc::decode<ipc::Response>(*answer);
}

ipc::Status status_of(const Result<ipc::Response, std::string>& answer) {
  if (!answer) {
    // This records a failure without leaving the test, so the caller goes on with a default
    // Status.
    ADD_FAILURE() << "no answer: " << answer.error();
    return {};
  }
  if (const auto* s = answer->get<ipc::Status>()) return *s;
  ADD_FAILURE() << "not a status: " << ipc::encode(answer.value());
  return {};
}

std::string error_of(const Result<ipc::Response, std::string>& answer) {
  if (!answer) return "(no answer: " + answer.error() + ")";
  if (const auto* e = answer->get<ipc::Response::Error>()) return e->message;
  return "(not an error: " + ipc::encode(answer.value()) + ")";
}

}  // namespace vexo::testing
