// Who is on the other end of a connection to the warning pages: every client is a local program,
// so the owner of its socket is known, and each local user gets a share of what the server has.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexo::warning {

/// The user that stands for clients whose socket owner cannot be found; they share one share.
inline constexpr uint32_t kUnknownOwner = UINT32_MAX;

/// The user id that owns the other end of the accepted TCP connection `fd`, asked of the
/// kernel's socket diagnostics (one exact lookup); kUnknownOwner when it cannot be found.
uint32_t peer_owner(int fd);

/// True when exempting `site` would exempt a whole public suffix ("co.uk", a bare top-level
/// domain, a hosting service's shared domain) rather than one site. A trailing dot is ignored.
bool public_suffix(std::string_view site);

}  // namespace vexo::warning
