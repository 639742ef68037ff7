// The client's exchange with the daemon: one connection, one request line, one answer line.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/core/ipc/ipc.h"
#include "app/core/base/text.h"

namespace vexo::ipc {

namespace {

std::string os_error(int err) {
  return std::strerror(err);
}

// Owns one descriptor and closes it on each return path of request(). A negative value, from a
// failed socket(), is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

IpcError io(std::string detail) {
  return IpcError{IpcError::Kind::Io, std::move(detail)};
}

}  // namespace

// For NotRunning the detail is left out of the text, so the system's reason stays available only
// in the detail member.
std::string IpcError::text() const {
  switch (kind) {
    case Kind::NotRunning:
      return "the VEXO service is not running";
    case Kind::Io:
      return "talking to the VEXO service failed: " + detail;
    case Kind::BadReply:
      return "unexpected reply from the VEXO service: " + detail;
  }
  return detail;
}

// A variable that is set but empty counts as set and gives an empty path, not the default.
std::string socket_path() {
  const char* env = std::getenv("VEXO_SOCKET");
  return env ? std::string(env) : std::string(kDefaultSocketPath);
}

// The index is the command's position in Request, so inserting or reordering commands there moves
// them between these limits.
int read_timeout_seconds(size_t request_index) {
  if (request_index <= 11) return 3;
  if (request_index <= 20) return 60;
  return 1500;
}

Result<Response, IpcError> request(const std::string& path, const Request& req) {
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return Err(IpcError{IpcError::Kind::NotRunning, os_error(errno)});
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Uses >= to leave room for the terminating zero, which memcpy does not copy and the zeroed addr
  // supplies.
  if (path.size() >= sizeof addr.sun_path) {
    return Err(IpcError{IpcError::Kind::NotRunning, os_error(ENAMETOOLONG)});
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Err(IpcError{IpcError::Kind::NotRunning, os_error(errno)});
  }

  // The request may carry the account number: talk only to a daemon run by root or by us, never
  // to whoever else managed to create the path first.
  ucred peer{};
  socklen_t peer_len = sizeof peer;
  if (::getsockopt(sock.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_len) != 0) {
    return Err(io(os_error(errno)));
  }
  if (peer.uid != 0 && peer.uid != ::getuid()) {
    return Err(io("the socket belongs to another user"));
  }

  // The limit applies to each recv() separately. When it runs out, recv() fails and the exchange
  // ends as an Io error.
  timeval timeout{};
  timeout.tv_sec = read_timeout_seconds(req.index());
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return Err(io(os_error(errno)));
  }

  std::string line = encode(req);
  // send() may take only part of the line, so the loop continues from the first unsent byte.
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
  for (size_t sent = 0; sent < line.size();) {
    ssize_t n = ::send(sock.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(io(os_error(errno)));
    }
    sent += static_cast<size_t>(n);
  }

  std::string answer;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(sock.get(), buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(io(os_error(errno)));
    }
    // The end of the stream also ends the answer. If nothing arrived, decode() refuses the empty
    // text and the caller gets BadReply.
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
    if (end) {
      // Keeps the line feed and drops whatever followed it in the buffer.
      answer.append(buf, static_cast<size_t>(end - buf + 1));
      break;
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  // Comes before decoding so that broken bytes are reported as Io, not as BadReply.
  if (!text::valid_utf8(answer)) return Err(io("stream did not contain valid UTF-8"));

  auto response = decode<Response>(answer);
  if (!response) return Err(IpcError{IpcError::Kind::BadReply, std::move(response).error()});
  return std::move(response).value();
}

}  // namespace vexo::ipc
