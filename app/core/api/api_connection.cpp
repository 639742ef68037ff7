/*
 * Moves bytes through an OpenSSL session and turns its failures into readable text. A Connection
 * takes over the descriptor, context and session it is built with, and close releases them; moving
 * empties the source, so each handle is released once. write and read both clear the old error
 * state, make the call, save errno and leave the choice of message to failure_text.
 */
#include "app/core/api/api_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/core/api/api_net.h"

namespace vexo::api {
namespace {

// The TLS library's text for a failed call, or the system's text when the socket failed.
std::string failure_text(ssl_st* ssl, int ret, const Pinned& pinned, int saved_errno) {
  // Tested first, because a refused certificate also makes the handshake fail, and the library's
  // general text would hide the cause.
  if (pinned.refused) return kNotTheServiceCertificate;
  const int kind = SSL_get_error(ssl, ret);
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
    return net::system_text(EAGAIN);  // the socket's read time-out passed
  }
  const unsigned long code = ERR_peek_last_error();
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) return reason;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
  }
  // Reached only with an empty error queue. An errno of 0 here means that the system reported no
  // fault either, so the general text below is used.
  if (kind == SSL_ERROR_SYSCALL && saved_errno != 0) return net::system_text(saved_errno);
  return "the connection ended unexpectedly";
}

}  // namespace

Connection::Connection(int fd, ssl_ctx_st* ctx, ssl_st* ssl, std::shared_ptr<Pinned> pinned,
                       std::string host)
    : fd_(fd), ctx_(ctx), ssl_(ssl), pinned_(std::move(pinned)), host_(std::move(host)) {}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ctx_(std::exchange(other.ctx_, nullptr)),
      ssl_(std::exchange(other.ssl_, nullptr)),
      pinned_(std::move(other.pinned_)),
      host_(std::move(other.host_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Releases the handles held so far before they are overwritten; without the self-assignment
    // test this would destroy the very connection being moved.
    close();
    fd_ = std::exchange(other.fd_, -1);
    ctx_ = std::exchange(other.ctx_, nullptr);
    ssl_ = std::exchange(other.ssl_, nullptr);
    pinned_ = std::move(other.pinned_);
    host_ = std::move(other.host_);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  if (ssl_ != nullptr) SSL_free(ssl_);  // also frees the socket BIO, which does not own the fd
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
  // Resetting the handles makes a further close do nothing.
  ssl_ = nullptr;
  ctx_ = nullptr;
  fd_ = -1;
}

Result<void, std::string> Connection::write(std::string_view bytes) {
  // SSL_get_error also looks at this thread's error queue, so an entry left by an earlier call
  // could be taken for the cause of this one.
  ERR_clear_error();
  errno = 0;
  // Without partial writes SSL_write returns only once the whole buffer is written.
  const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
  if (n <= 0) {
    const int saved = errno;
    return Err(failure_text(ssl_, n, *pinned_, saved));
  }
  return Ok();
}

Result<size_t, std::string> Connection::read(char* buffer, size_t size) {
  ERR_clear_error();
  errno = 0;
  const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
  if (n > 0) return static_cast<size_t>(n);
  // Saved at once, since the calls that follow may change errno.
  const int saved = errno;
  if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) return size_t{0};
  return Err(failure_text(ssl_, n, *pinned_, saved));
}

}  // namespace vexo::api
