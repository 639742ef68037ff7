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

/// Copies until the end of the stream or an error, then ends the sending side of `to`.
void copy(int from, int to) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !write_all(to, std::string_view(buffer, static_cast<size_t>(n)))) break;
  }
  (void)::shutdown(to, SHUT_WR);
}

}  // namespace

bool refused_target(const unsigned char a[4]) {
  return a[0] == 0 ||                             // this network
         a[0] == 127 ||                           // loopback, the warning alias among them
         (a[0] == 169 && a[1] == 254) ||          // link-local
         a[0] >= 224 ||                           // multicast, reserved, broadcast
         a[0] == 10 ||                            // private
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||  // private
         (a[0] == 192 && a[1] == 168) ||          // private
         (a[0] == 100 && (a[1] & 0xc0) == 64);    // shared address space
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

  // The relay may run as long as both ends keep it open; its two threads count in the budget.
  send_timeout(conn.fd.get(), std::chrono::milliseconds(0));
  if (!context.budget->take()) return;
  auto slot = std::make_shared<Slot>(context.budget);
  auto client_copy = std::make_shared<UniqueFd>(::fcntl(conn.fd.get(), F_DUPFD_CLOEXEC, 0));
  auto server_copy = std::make_shared<UniqueFd>(::fcntl(server.get(), F_DUPFD_CLOEXEC, 0));
  if (!*client_copy || !*server_copy) return;
  if (!context.workers->run(
          [client_copy, server_copy, slot] { copy(client_copy->get(), server_copy->get()); })) {
    return;
  }
  copy(server.get(), conn.fd.get());
}

}  // namespace vexo::warning
