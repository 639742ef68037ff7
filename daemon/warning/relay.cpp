// The relay to a site the user chose to open, whose blocked address the browser still holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "daemon/dns/dns.h"
#include "daemon/warning/server_internal.h"

namespace vexo::warning {
namespace {

/// A connection to `address`:`port` within `timeout`, blocking afterwards; none on failure.
UniqueFd connect_to(in_addr address, uint16_t port, std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fd;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr = address;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return UniqueFd();
    pollfd p{fd.get(), POLLOUT, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    if (n <= 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      return UniqueFd();
    }
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

/// Copies both ways on one thread until the client's stream ends, an error, or `idle` passes
/// without a byte either way; the caller then closes both ends together. A browser never
/// half-closes, so a client whose stream has ended is gone, and nothing it could still read
/// holds the upstream open. The upstream's end is passed on, and the client may still send.
void copy_both_ways(int client, int server, std::chrono::milliseconds idle) {
  char buffer[16384];
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(ends, 2, static_cast<int>(idle.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // idle for too long, or a failure
    for (int i = 0; i < 2; ++i) {
      if (ends[i].revents == 0) continue;
      const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0 || (n == 0 && i == 0)) return;
      const int to = ends[1 - i].fd;
      if (n == 0) {
        (void)::shutdown(to, SHUT_WR);
        ends[i].fd = -1;  // poll skips it from now on
        continue;
      }
      if (!write_all(to, std::string_view(buffer, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace

bool refused_target(const unsigned char a[4]) {
  // The special-purpose blocks that are not globally reachable, and multicast.
  struct Block {
    uint32_t prefix;
    int bits;
  };
  static constexpr Block kRefused[] = {
      {0x00000000, 8},   // 0/8, this network
      {0x0a000000, 8},   // 10/8, private
      {0x64400000, 10},  // 100.64/10, shared address space
      {0x7f000000, 8},   // 127/8, loopback (the warning alias among them)
      {0xa9fe0000, 16},  // 169.254/16, link-local
      {0xac100000, 12},  // 172.16/12, private
      {0xc0000000, 24},  // 192.0.0/24, protocol assignments
      {0xc0000200, 24},  // 192.0.2/24, documentation (TEST-NET-1)
      {0xc0586300, 24},  // 192.88.99/24, the retired 6to4 relay anycast
      {0xc0a80000, 16},  // 192.168/16, private
      {0xc6120000, 15},  // 198.18/15, benchmarking
      {0xc6336400, 24},  // 198.51.100/24, documentation (TEST-NET-2)
      {0xcb007100, 24},  // 203.0.113/24, documentation (TEST-NET-3)
      {0xe0000000, 4},   // 224/4, multicast
      {0xf0000000, 4},   // 240/4, reserved, the limited broadcast among them
  };
  const uint32_t address =
      (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | uint32_t{a[3]};
  for (const Block& block : kRefused) {
    const uint32_t mask = ~uint32_t{0} << (32 - block.bits);
    if ((address & mask) == block.prefix) return true;
  }
  return false;
}

void pass_through(const Context& context, Conn& conn, std::string_view sent,
                  const std::string& site, uint16_t port) {
  const auto resolver = context.service.driver().plain_resolver();
  if (!resolver) return;
  const auto address = dns::resolve_a(site, *resolver);
  if (!address) return;
  if (refused_target(reinterpret_cast<const unsigned char*>(&address->s_addr))) return;
  UniqueFd server = connect_to(*address, port, context.config.connect_timeout);
  if (!server || !write_all(server.get(), sent)) return;

  // The relay runs on this connection's thread and place in the budget, as long as bytes flow;
  // a write that cannot go on within the idle limit ends it too.
  const auto idle = context.config.relay_idle;
  send_timeout(conn.fd.get(), idle);
  send_timeout(server.get(), idle);
  copy_both_ways(conn.fd.get(), server.get(), idle);
}

}  // namespace vexo::warning
