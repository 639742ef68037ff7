// Setting up one connection to the account service: resolve, connect, read time-out, and a TLS
// session whose only trust decision is the certificate pin.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include <vexo/build_settings.h>
#include "app/core/api/api.h"
#include "app/core/api/api_net.h"
#include "app/core/base/fd.h"
#include "app/core/base/sha256.h"
#include "app/core/base/text.h"

namespace vexo::api {
namespace {

constexpr const char kServerName[] = "vexo-api";

// A socket BIO that writes with MSG_NOSIGNAL, so a peer that has gone away is a write error and
// never a SIGPIPE in a process that did not ask to ignore it. The BIO does not own the socket.
int bio_write(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int bio_read(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::recv(fd, data, static_cast<size_t>(length), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);  // read time-out
    return -1;
  }
}

long bio_ctrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vexo socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_ctrl(m, bio_ctrl);
    }
    return m;
  }();
  return method;
}

std::string tls_library_text() {
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return "the TLS library failed";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "the TLS library failed";
}

// The whole certificate decision: the end-entity certificate's DER digest against the pin.
// Replacing the chain check means no chain, name, date or issuer is examined.
int check_pin(X509_STORE_CTX* store, void* arg) {
  auto* pinned = static_cast<Pinned*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  const int length = leaf != nullptr ? i2d_X509(leaf, &der) : -1;
  std::string hex;
  if (length > 0) hex = sha256_hex(std::string_view(reinterpret_cast<char*>(der), length));
  OPENSSL_free(der);
  if (!hex.empty() && hex == pinned->pin) return 1;
  pinned->refused = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

std::string ApiError::text() const {
  if (kind == Kind::Service) return detail;
  return "the VEXO service could not be reached (" + detail + ")";
}

Client::Client(std::string_view base, std::string_view pin, Limits limits)
    : base_(base), pin_(pin), limits_(limits) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  pin_ = text::ascii_lower(pin_);
}

Client Client::standard() {
  return Client(build::kApiBase, build::kApiPin);
}

Result<Connection, ApiError> Client::open(std::chrono::milliseconds read_timeout) const {
  constexpr std::string_view kScheme = "https://";
  if (base_.size() < kScheme.size() || base_.compare(0, kScheme.size(), kScheme) != 0) {
    return Err(ApiError::unreachable("only https"));
  }
  std::string host = base_.substr(kScheme.size());

  auto address = net::resolve_first(host);
  if (!address) return Err(ApiError::unreachable(address.error()));
  auto connected = net::connect_within(*address, limits_.connect);
  if (!connected) return Err(ApiError::unreachable(connected.error()));
  UniqueFd fd(*connected);
  if (auto set = net::set_read_timeout(*connected, read_timeout); !set) {
    return Err(ApiError::unreachable(set.error()));
  }

  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return Err(ApiError::unreachable(tls_library_text()));
  auto pinned = std::make_shared<Pinned>(Pinned{pin_, false});
  SSL* ssl = nullptr;
  BIO* bio = nullptr;
  auto fail = [&]() {
    std::string text = tls_library_text();
    if (ssl != nullptr) SSL_free(ssl);
    if (bio != nullptr) BIO_free(bio);
    SSL_CTX_free(ctx);
    return Err(ApiError::unreachable(text));
  };
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    return fail();
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, check_pin, pinned.get());

  ssl = SSL_new(ctx);
  if (ssl == nullptr) return fail();
  if (SSL_set_tlsext_host_name(ssl, kServerName) != 1) return fail();
  const BIO_METHOD* method = socket_method();
  bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return fail();
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*connected)));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);  // the session owns the BIO from here on
  bio = nullptr;
  SSL_set_connect_state(ssl);
  return Connection(fd.release(), ctx, ssl, std::move(pinned), std::move(host));
}

}  // namespace vexo::api
