// Blocking TCP helpers shared by the account-service client and the exposure check: resolving a
// "host:port" text, connecting within a time-out, read time-outs, and lossy UTF-8.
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

/// Writes all of `bytes` to a plain socket (no SIGPIPE). The error is the system's text.
Result<void, std::string> write_all(int fd, std::string_view bytes);

/// Closes `fd` on destruction.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser();
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

/// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts, as the
/// Unicode standard recommends). Sets `*invalid` when anything was replaced.
std::string lossy_utf8(std::string_view bytes, bool* invalid = nullptr);

}  // namespace vexo::api::net
