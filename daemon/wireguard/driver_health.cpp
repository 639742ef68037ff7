// The resolver choice and the health check: a DNS probe through the tunnel, else the age of the
// newest handshake.
#include <sys/socket.h>

#include <cerrno>

#include "app/core/api/api_net.h"
#include "app/core/base/fd.h"
#include "app/core/base/text.h"
#include "daemon/dns/query.h"
#include "daemon/wireguard/wg_quick_driver.h"

namespace vexo::wireguard {
namespace {

/// The probe's query id; any reply on the connected socket that carries it counts.
constexpr uint16_t kProbeId = 0x5658;
// In seconds, and exclusive: a handshake 199 seconds old still counts as healthy, one of 200 does
// not.
constexpr uint64_t kLongestHandshakeAge = 200;

}  // namespace

// Lists the candidate fields in order of preference for the two settings and returns the first one
// that is set. With only block_ads on and no ads_only_dns, for example, blocking_dns is taken,
// then default_dns. None means that no candidate is set, which sends healthy() to the handshake
// age instead.
std::optional<ip::Address> resolver_for(const ServerConf& server, bool block_ads,
                                        bool warn_threats) {
  std::vector<const std::optional<ip::Address>*> order;
  if (block_ads && warn_threats) {
    order = {&server.blocking_dns, &server.default_dns};
  } else if (block_ads) {
    order = {&server.ads_only_dns, &server.blocking_dns, &server.default_dns};
  } else if (warn_threats) {
    // plain_dns is left out here although the server may have one: with warnings on, only
    // default_dns is a candidate.
    order = {&server.default_dns};
  } else {
    order = {&server.plain_dns, &server.default_dns};
  }
  for (const auto* field : order) {
    if (*field) return **field;
  }
  return std::nullopt;
}

// Takes the largest time of all peers, so one live peer is enough. Zero stands for a peer without
// a handshake and is skipped, as are lines with fewer than two fields or a second field that is
// not a number.
std::optional<uint64_t> newest_handshake(std::string_view summary) {
  std::optional<uint64_t> newest;
  for (const std::string_view line : text::lines(summary)) {
    // The second white-space-separated field.
    const auto fields = text::words(text::trim_space(line));
    if (fields.size() < 2) continue;
    const auto seconds = text::parse_decimal(fields[1]);
    if (seconds && *seconds != 0 && (!newest || *seconds > *newest)) newest = seconds;
  }
  return newest;
}

// True means only that the whole datagram was handed to the kernel; no reply is read. MSG_DONTWAIT
// keeps a full send buffer from blocking the caller.
bool send_tunnel_probe(const std::string& interface, const ip::Address& to) {
  const api::net::Address target = dns::socket_address(to, 53);
  UniqueFd socket(::socket(target.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  // Bound to the tunnel: the server's own address is routed outside it.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                   static_cast<socklen_t>(interface.size())) != 0) {
    return false;
  }
  const std::string query = dns::encode_query(kProbeId, *dns::encode_question("localhost"));
  return ::sendto(socket.get(), query.data(), query.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&target.storage),
                  target.length) == static_cast<ssize_t>(query.size());
}

bool probe(const ip::Address& resolver, uint16_t port, std::chrono::milliseconds timeout) {
  const api::net::Address target = dns::socket_address(resolver, port);
  UniqueFd socket(::socket(target.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  // Connected, so that only the resolver's own replies are delivered to it.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length) !=
      0) {
    return false;
  }
  // Set before the query goes out, since the recv below would otherwise wait without limit for a
  // resolver that stays silent.
  if (!api::net::set_read_timeout(socket.get(), timeout)) return false;
  const std::string query = dns::encode_query(kProbeId, *dns::encode_question("localhost"));
  if (::send(socket.get(), query.data(), query.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(query.size())) {
    return false;
  }
  unsigned char reply[512];
  ssize_t n = -1;
  // A signal restarts the wait with the full time-out. Just one datagram is judged: a wrong one
  // ends the probe as failed.
  do {
    n = ::recv(socket.get(), reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  // 12 bytes is the length of a DNS header. The id is compared in network order, 0x56 then 0x58;
  // the response code is not looked at, since even a name error shows that the resolver was
  // reached.
  return n >= 12 && reply[0] == (kProbeId >> 8) && reply[1] == (kProbeId & 0xff);
}

bool WgQuickDriver::healthy() {
  const Server server = current();
  if (!server) return false;
  if (auto resolver = resolver_for(*server, block_ads_, warn_threats_)) {
    return probe(*resolver, parts_.probe_port, parts_.probe_timeout);
  }
  auto summary = parts_.device->latest_handshakes(parts_.device->interface_of(*server));
  if (!summary) return false;
  const auto newest = newest_handshake(*summary);
  if (!newest) return false;
  const auto now = parts_.clock->now();
  // Without a clock reading no age can be computed, so having a handshake at all is enough.
  if (!now) return true;
  // A handshake later than the clock counts as age 0; the unsigned subtraction would otherwise
  // wrap to a huge age.
  const uint64_t age = *now > *newest ? *now - *newest : 0;
  return age < kLongestHandshakeAge;
}

}  // namespace vexo::wireguard
