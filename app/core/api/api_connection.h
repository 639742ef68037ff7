// One TLS client connection to the account service over TCP, owned by whoever opened it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/base/result.h"

struct ssl_st;
struct ssl_ctx_st;

namespace vexo::api {

/// The certificate check of one connection: the server's end-entity certificate is accepted
/// exactly when the SHA-256 of its DER encoding, in lower-case hex, equals `pin`. Nothing else
/// (chain, name, dates) is examined. Shared with the TLS configuration that calls it.
struct Pinned {
  std::string pin;
  bool refused = false;  // set when a certificate was offered and did not match
};

inline constexpr const char kNotTheServiceCertificate[] = "not the VEXO service's certificate";

/// An established TCP connection with a TLS client session on it. The handshake runs during the
/// first write. Closing (destruction) sends nothing more and closes the socket. Move-only.
class Connection {
 public:
  Connection(int fd, ssl_ctx_st* ctx, ssl_st* ssl, std::shared_ptr<Pinned> pinned,
             std::string host);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  /// The host text of the base address (host ":" port), as sent in the Host line.
  const std::string& host() const { return host_; }

  /// Writes all of `bytes` with one TLS write; the first write drives the handshake. The error is
  /// the TLS library's or the system's text, kNotTheServiceCertificate for a pin mismatch.
  Result<void, std::string> write(std::string_view bytes);

  /// Reads up to `size` bytes, waiting at most the read time-out. 0 means the peer ended the
  /// session cleanly (TLS close notification); a TCP end without it is an error.
  Result<size_t, std::string> read(char* buffer, size_t size);

 private:
  void close();
  int fd_ = -1;
  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  std::shared_ptr<Pinned> pinned_;
  std::string host_;
};

}  // namespace vexo::api
