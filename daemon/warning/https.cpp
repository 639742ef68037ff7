// HTTPS connections: the server name is read from the ClientHello before any TLS work, so that
// opened sites are relayed untouched and, without an authority, stopped sites are only reported.
#include <openssl/ssl.h>

#include <mutex>

#include "app/core/base/text.h"
#include "daemon/ca/authority.h"
#include "daemon/dns/dns.h"
#include "daemon/warning/server_internal.h"

namespace vexo::warning {
namespace {

/// The checked, lower-case server name of a handshake, or none.
std::optional<std::string> checked_name(std::string_view name) {
  std::string lower = text::ascii_lower(name);
  if (!dns::valid_host(lower)) return std::nullopt;
  return lower;
}

/// Picks the chain for the name the client asked for; no name, a bad one or a failed chain ends
/// the handshake.
int choose_certificate(SSL* ssl, void*) {
  auto* authority = static_cast<ca::Authority*>(SSL_get_app_data(ssl));
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (authority == nullptr || name == nullptr) return 0;
  const auto site = checked_name(name);
  if (!site) return 0;
  auto config = authority->config_for(*site);
  return config && config.value()->use(ssl) ? 1 : 0;
}

/// Reads until the buffer holds the ClientHello's first record; its server name, or none when
/// it has none, is no ClientHello, the client stops, the deadline passes or the buffer fills.
/// The bytes stay in `conn.replay`, all marked as read, for the handshake or the relay.
std::optional<std::string> read_hello(Conn& conn) {
  char chunk[kHelloRead];
  for (;;) {
    const size_t n = conn.read(chunk, sizeof chunk);
    if (n == 0) return std::nullopt;
    conn.replay.append(chunk, n);
    conn.replayed = conn.replay.size();
    HelloScan scan = scan_client_hello(conn.replay);
    if (scan.done) return std::move(scan.name);
    if (conn.replay.size() >= kMostHello) return std::nullopt;
  }
}

}  // namespace

SSL_CTX* base_context() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (c == nullptr) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(c, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(c, 0);
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_cert_cb(c, choose_certificate, nullptr);
    return c;
  }();
  return ctx;
}

void on_https(const Context& context, Conn& conn) {
  const auto raw = read_hello(conn);
  if (!raw) return;
  const auto name = checked_name(*raw);
  if (!name) return;
  if (opened(*name)) {
    pass_through(context, conn, conn.replay, *name, 443);
    return;
  }
  const std::shared_ptr<ca::Authority> current = authority();
  if (!current) {
    // Only what the tunnel's resolver stops: another program must not put a site of its
    // choosing in front of the user with an "Open anyway".
    if (*name != check_host() && stopped_here(context, *name)) context.service.stopped_site(*name);
    return;
  }
  SSL_CTX* ctx = base_context();
  if (ctx == nullptr) return;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx), SSL_free);
  BIO* bio = ssl ? conn_bio(conn) : nullptr;
  if (bio == nullptr) return;
  SSL_set_bio(ssl.get(), bio, bio);
  SSL_set_app_data(ssl.get(), current.get());
  // The handshake and its request get a deadline of their own; the bytes read so far are
  // replayed into the handshake first.
  conn.replayed = 0;
  conn.deadline = std::chrono::steady_clock::now() + context.config.read_deadline;
  if (SSL_accept(ssl.get()) != 1) return;
  TlsStream stream(ssl.get());
  const Request request = read_request(stream);
  http(context, stream, "https", request, conn.owner);
}

}  // namespace vexo::warning
