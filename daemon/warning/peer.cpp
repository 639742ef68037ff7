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
  // One socket per accepting thread: every connection asks, one at a time.
  thread_local UniqueFd diag = [] {
    UniqueFd made(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    const timeval limit{1, 0};
    if (made) (void)::setsockopt(made.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return made;
  }();
  if (!diag) return kUnknownOwner;

  // The client's own socket: its local end is our peer, its remote end is us.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 ask;
  } request{};
  request.head.nlmsg_len = sizeof request;
  request.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.head.nlmsg_flags = NLM_F_REQUEST;
  thread_local uint32_t asked = 0;
  request.head.nlmsg_seq = ++asked;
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
  // Answers to earlier questions that came too late are passed over by their sequence number.
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    const ssize_t n = ::recv(diag.get(), answer, sizeof answer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kUnknownOwner;
    size_t left = static_cast<size_t>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != request.head.nlmsg_seq) continue;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return kUnknownOwner;  // an error answer: no such socket
      }
      return static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
    }
  }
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
