/*
 * Gets from a "host:port" text to a connected blocking socket. resolve_first splits the text and
 * yields one Address, connect_within turns that into a descriptor which the caller then owns, and
 * set_read_timeout bounds the reads on it. The socket is non-blocking only while connecting,
 * because that is what lets the wait be timed. Failed socket calls are reported through
 * system_text.
 */
#include "app/core/api/api_net.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "app/core/base/fd.h"

namespace vexo::api::net {

std::string system_text(int error) {
  // A blocking read that runs into SO_RCVTIMEO fails with EAGAIN, whose usual system text would
  // not mention time.
  if (error == EAGAIN || error == EWOULDBLOCK) return "the read timed out";
  return error_text(error);
}

Result<Address, std::string> resolve_first(std::string_view host_port) {
  std::string host;
  std::string_view port_text;
  if (!host_port.empty() && host_port.front() == '[') {
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:443" has its "]" at 4, giving host "::1" and port "443".
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos || close + 1 >= host_port.size() ||
        host_port[close + 1] != ':') {
      return Err(std::string("invalid socket address"));
    }
    host = std::string(host_port.substr(1, close - 1));
    port_text = host_port.substr(close + 2);
  } else {
    const size_t colon = host_port.rfind(':');
    if (colon == std::string_view::npos) return Err(std::string("invalid socket address"));
    host = std::string(host_port.substr(0, colon));
    port_text = host_port.substr(colon + 1);
  }
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole text must be used up: "443x" stops early and "70000" does not fit 16 bits, so both
  // are refused. Port 0 passes.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty()) {
    return Err(std::string("invalid port value"));
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means that the real cause is in errno; other codes have their own texts.
    return Err(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
  }
  if (found == nullptr) return Err(std::string("no address"));
  Address address;
  // Copied out before the resolver's list is freed; sockaddr_storage is large enough for any
  // address family.
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return address;
}

Result<int, std::string> connect_within(const Address& address, std::chrono::milliseconds timeout) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Err(system_text(errno));
  // Closes the socket on every error return below, until release hands it over.
  UniqueFd closer(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    if (errno != EINPROGRESS) return Err(system_text(errno));
    pollfd p{fd, POLLOUT, 0};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Worked out anew on each pass, so a poll interrupted by a signal resumes with the time that
      // is left instead of the full time-out. A poll that runs out returns 0 and ends here on the
      // next pass.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Err(system_text(ETIMEDOUT));
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n > 0) break;
      if (n < 0 && errno != EINTR) return Err(system_text(errno));
    }
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return Err(system_text(errno));
    }
    if (error != 0) return Err(system_text(error));
  }
  // Back to blocking: every later read is bounded by SO_RCVTIMEO instead.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Err(system_text(errno));
  return closer.release();
}

Result<void, std::string> set_read_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A zero timeval
  // means no time limit to the system.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return Err(system_text(errno));
  }
  return Ok();
}

}  // namespace vexo::api::net
