/*
 * Asks a plain-HTTP service which public address and place it sees for this computer. address_for
 * turns the account service's https base into the address to ask, and fetch performs the request
 * on such an address; neither keeps state between calls. fetch resolves, connects, sets the read
 * time-out, writes the request and reads to the end of the stream, then checks the encoding,
 * splits off the head and parses the body. The first step that fails ends the call with its text.
 */
#include "app/core/whoami/whoami.h"

#include <sys/socket.h>

#include <cerrno>

#include "app/core/api/api.h"
#include "app/core/api/api_http.h"
#include "app/core/api/api_net.h"
#include "app/core/base/fd.h"
#include "app/core/base/text.h"

namespace vexo::whoami {

namespace net = api::net;

std::string address_for(std::string_view api_base) {
  constexpr std::string_view kScheme = "https://";
  if (api_base.substr(0, kScheme.size()) != kScheme) return {};
  // The scheme check has to come first: substr throws when its start lies beyond the end of the
  // text.
  std::string_view authority = api_base.substr(kScheme.size());
  authority = authority.substr(0, authority.find('/'));
  // The port is what follows the last colon outside an IPv6 address's brackets.
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // In "[2001:db8::5]" the last colon is at 10, before the bracket at 12, so there is no port;
  // with ":8443" added it is at 13 and there is one.
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string_view host = has_port ? authority.substr(0, colon) : authority;
  if (host.empty()) return {};
  return "http://" + std::string(host) + ":8091/whoami";
}

Result<WhoAmI, std::string> fetch(std::string_view address, const Limits& limits) {
  constexpr std::string_view kScheme = "http://";
  if (address.substr(0, kScheme.size()) != kScheme) return Err(std::string("only http:// URLs"));
  const std::string_view rest = address.substr(kScheme.size());
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string path(slash == std::string_view::npos ? std::string_view("/")
                                                         : rest.substr(slash));
  const std::string target = authority.find(':') != std::string_view::npos
                                 ? std::string(authority)
                                 : std::string(authority) + ":80";
  const std::string_view host = authority.substr(0, authority.find(':'));

  auto resolved = net::resolve_first(target);
  if (!resolved) return Err(resolved.error());
  auto connected = net::connect_within(*resolved, limits.connect);
  if (!connected) return Err(connected.error());
  // Owns the socket from here on, so each return below closes it; fd is a plain copy for the
  // calls.
  UniqueFd closer(*connected);
  const int fd = *connected;
  // Bounds a single recv. The total limit is tested between reads and could not end one that
  // waits.
  if (auto set = net::set_read_timeout(fd, limits.read); !set) return Err(set.error());
  if (auto written = write_all(fd, api::http::plain_get(path, host)); !written) {
    return Err(net::system_text(written.error()));
  }

  // The same bounds as the account-service client: a peer cannot keep the caller waiting or
  // make it hold an answer of any size.
  auto raw = api::http::read_answer(
      [fd](char* buffer, size_t size) -> Result<size_t, std::string> {
        // A signal may interrupt recv without harm, so EINTR repeats the call. A count of 0 is
        // passed on as the end of the stream.
        for (;;) {
          const ssize_t n = ::recv(fd, buffer, size, 0);
          if (n >= 0) return static_cast<size_t>(n);
          if (errno != EINTR) return Err(net::system_text(errno));
        }
      },
      net::Clock::now() + limits.total, api::kMaxAnswerBytes, api::http::Until::kEnd);
  if (!raw) {
    if (raw.error().kind == api::http::ReadFailure::Kind::kRead) return Err(raw.error().text);
    return Err(std::string("the answer was too slow or too big"));
  }

  bool invalid = false;
  const std::string text = text::lossy_utf8(*raw, &invalid);
  // Covers the whole answer, so a bad byte in the head is refused as well.
  if (invalid) return Err(std::string("the answer is not UTF-8"));
  const api::http::Parts parts = api::http::split(text);
  if (!parts.separated) return Err(std::string("bad response"));
  return json::parse<WhoAmI>(parts.body);
}

}  // namespace vexo::whoami
