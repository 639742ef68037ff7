#include "daemon/warning/peer.h"

#include <libpsl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/core/base/fd.h"

namespace vexo::warning {

uint32_t peer_owner(int fd) {
  sockaddr_in peer{}, local{};
  socklen_t peer_length = sizeof peer, local_length = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      peer.sin_family != AF_INET) {
    return kUnknownOwner;
  }
  UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return kUnknownOwner;
  const timeval limit{1, 0};
  (void)::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // The client's own socket: its local end is our peer, its remote end is us.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 ask;
  } request{};
  request.head.nlmsg_len = sizeof request;
  request.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.head.nlmsg_flags = NLM_F_REQUEST;
  request.ask.sdiag_family = AF_INET;
  request.ask.sdiag_protocol = IPPROTO_TCP;
  request.ask.idiag_states = ~0u;
  request.ask.id.idiag_sport = peer.sin_port;
  request.ask.id.idiag_dport = local.sin_port;
  request.ask.id.idiag_src[0] = peer.sin_addr.s_addr;
  request.ask.id.idiag_dst[0] = local.sin_addr.s_addr;
  request.ask.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.ask.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    return kUnknownOwner;
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t n;
  do {
    n = ::recv(diag.get(), answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return kUnknownOwner;
  size_t left = static_cast<size_t>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return kUnknownOwner;  // an error answer: no such socket
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (found->id.idiag_sport == peer.sin_port && found->id.idiag_src[0] == peer.sin_addr.s_addr) {
      return found->idiag_uid;
    }
  }
  return kUnknownOwner;
}

bool public_suffix(std::string_view site) {
  // The system's list (the publicsuffix package), else the one built into the library.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  if (site.ends_with('.')) site.remove_suffix(1);
  if (site.empty()) return true;
  // Without a list every name counts as one, so nothing is exempted.
  if (list == nullptr) return true;
  return psl_is_public_suffix2(list, std::string(site).c_str(), PSL_TYPE_ANY) != 0;
}

}  // namespace vexo::warning
