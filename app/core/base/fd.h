// File descriptors: one owner that closes, one write-all loop, one text for an error number.
#pragma once

#include <string>
#include <string_view>

#include "app/core/base/result.h"

namespace vexo {

/// Owns one file descriptor and closes it on destruction; -1 holds none. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  /// Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1);
  /// Closes the held descriptor now; the error number of a failed close, else 0. Holds none after.
  int close();

 private:
  int fd_ = -1;
};

/// The system's description of an error number ("No such file or directory").
std::string error_text(int error_number);

/// Writes all of `bytes` to `fd`, through short writes and interruptions. On a socket a peer
/// that has gone away gives EPIPE, never SIGPIPE. The error is the failed write's error number.
Result<void, int> write_all(int fd, std::string_view bytes);

}  // namespace vexo
