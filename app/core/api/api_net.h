// Blocking TCP helpers shared by the account-service client and the exposure check: resolving a
// "host:port" text, connecting within a time-out, read time-outs.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>

#include "app/core/base/result.h"

namespace vexo::api::net {

/// Deadlines are taken on a monotonic clock, so a change of the wall clock cannot end or stretch
/// them.
using Clock = std::chrono::steady_clock;

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

/// Resolves "host:port" (or "[v6]:port") with the system resolver and keeps only the first
/// address. Errors: "invalid socket address" (no port), "invalid port value", the resolver's text,
/// "no address".
Result<Address, std::string> resolve_first(std::string_view host_port);

/// A TCP connection to `address`, close-on-exec, connected within `timeout`. The error is the
/// system's text.
Result<int, std::string> connect_within(const Address& address, std::chrono::milliseconds timeout);

/// Makes each later read on `fd` wait at most `timeout`. The error is the system's text.
Result<void, std::string> set_read_timeout(int fd, std::chrono::milliseconds timeout);

/// The system's description of an errno value; a timed-out read reads as "the read timed out".
std::string system_text(int error);

}  // namespace vexo::api::net
