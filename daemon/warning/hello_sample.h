// Tests' ClientHellos: the first bytes a real TLS client sends.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace vexo::warning {

/// The ClientHello record(s) of the TLS library's client with at most `version`, naming `name`
/// (none when null).
inline std::string real_hello(const char* name, int version) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(ctx, version);
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  if (name != nullptr) SSL_set_tlsext_host_name(ssl, name);
  SSL_set_connect_state(ssl);
  (void)SSL_do_handshake(ssl);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<size_t>(n));
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return hello;
}

}  // namespace vexo::warning
