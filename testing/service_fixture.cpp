/*
 * Runs a small HTTP/1.1 server inside the test program, over TLS or plain TCP, that records what
 * clients send and answers with prepared replies, including slow, cut or abruptly ended ones. One
 * thread accepts connections and gives each its own worker, which reads a single request, stores
 * it, picks a reply, sends it and closes. The mutex guards the routes, the handler, the recorded
 * requests and names and the worker list, which the test's thread shares with these threads.
 * Helpers make the certificates it presents and sign release manifests with the development key.
 */
#include "testing/service_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <vexo/dev_keys.h>
#include "app/core/base/base64.h"
#include "app/core/base/sha256.h"
#include "app/core/base/text.h"
#include "app/core/json/json.h"

namespace vexo::fixture {
namespace {

using std::chrono::milliseconds;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The pin is the SHA-256, in hex, of the whole certificate in DER form, not of its public key
// alone, so a renewed certificate with the same key gets another pin. i2d_X509 allocates the
// buffer because der starts null, and it must be freed with OPENSSL_free.
std::string pin_of(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::string hex = sha256_hex(std::string_view(reinterpret_cast<char*>(der), length));
  OPENSSL_free(der);
  return hex;
}

// The caller owns the result and frees it with X509_free; text that does not parse throws, so null
// is not returned.
X509* cert_from_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) throw std::runtime_error("bad certificate PEM");
  return cert;
}

EVP_PKEY* key_from_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) throw std::runtime_error("bad key PEM");
  return key;
}

// Copies the bytes, which belong to the BIO, so the caller may free it straight afterwards.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Sleeps `total`, waking early when the service stops.
void nap(milliseconds total, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + total;
  while (!stopping.load() && std::chrono::steady_clock::now() < end) {
    // The step is never longer than the nap itself: 3 ms sleeps in steps of 3, 500 ms in steps of
    // 10, which is also about how long a stop can go unnoticed. A total of zero does not enter the
    // loop.
    std::this_thread::sleep_for(std::min(milliseconds(10), total));
  }
}

// Reads and writes one connection, over TLS or plain.
struct Stream {
  int fd;
  SSL* ssl;
  // Zero or less means the end of the stream, an error or the receive time-out; serve treats them
  // alike.
  long read(char* buffer, size_t size) {
    if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
    return ::recv(fd, buffer, size, 0);
  }
  // Loops because one call may take only part of the bytes. False means the connection failed and
  // an unknown part may have arrived.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                                    : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
};

// Splits what arrived into the request's parts; `complete` tells whether the declared body is in.
bool parse_request(Request& request) {
  // serve calls this again after each read, over everything received so far, so it starts afresh
  // each time. Until the blank line after the headers has arrived, no part is filled in.
  const size_t end = request.raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string_view head(request.raw.data(), end);
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const size_t a = line.find(' ');
  // For "POST /a HTTP/1.1" a is 4 and b is 7, so the target is the 2 characters from 5 and the
  // version starts at 8. Without a second space the length becomes huge and substr stops at the
  // end of the line, leaving the version as it was.
  const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  request.method = std::string(line.substr(0, a));
  if (a != std::string_view::npos) request.target = std::string(line.substr(a + 1, b - a - 1));
  if (b != std::string_view::npos) request.version = std::string(line.substr(b + 1));
  // Without this, a request that arrives in several reads would list its headers several times.
  request.headers.clear();
  size_t length = 0;
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    line = head.substr(0, line_end);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (text::ascii_lower(name) == "content-length")
      length = std::strtoul(std::string(value).c_str(), nullptr, 10);
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  const size_t body_start = end + 4;
  // The method, target and headers are already set when this returns false, so a request with a
  // short body is still recorded with them, but with no body. Without a Content-Length header the
  // length is 0 and the request is complete at once.
  if (request.raw.size() < body_start + length) return false;
  request.body = request.raw.substr(body_start, length);
  return true;
}

// Runs during the handshake on the worker's thread, so a name is recorded even when the handshake
// then fails and no request follows. A client that sends no name adds an empty entry, and any name
// is accepted.
int servername_seen(SSL* ssl, int*, void* arg) {
  auto* names = static_cast<std::pair<std::mutex*, std::vector<std::string>*>*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::lock_guard<std::mutex> lock(*names->first);
  names->second->push_back(name != nullptr ? name : "");
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// Names compare without regard to case; of repeated headers the first one received is returned.
std::optional<std::string> Request::header(std::string_view name) const {
  const std::string wanted = text::ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (text::ascii_lower(key) == wanted) return value;
  }
  return std::nullopt;
}

Reply Reply::json(std::string body, uint16_t status) {
  Reply reply;
  reply.status = status;
  reply.reason = status == 200 ? "OK" : "Status";
  reply.body = std::move(body);
  return reply;
}

// A raw reply is sent exactly as given, and status, headers and body are then ignored. With
// content_length off, the client can learn the end of the body only from the close of the
// connection or from a header the test added.
std::string Reply::bytes() const {
  if (raw) return *raw;
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (content_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

Certificate Certificate::development() {
  Certificate c;
  c.cert_pem = read_file(dev::kServiceCert);
  c.key_pem = read_file(dev::kServiceKey);
  X509* cert = cert_from_pem(c.cert_pem);
  c.pin = pin_of(cert);
  X509_free(cert);
  return c;
}

// Makes a fresh self-signed certificate and key. An expired one was valid from 30 days ago until
// yesterday; otherwise it is valid from yesterday for 30 more days, so small clock differences do
// not matter.
Certificate Certificate::generate(std::string_view common_name, bool expired) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) throw std::runtime_error("cannot make a key");
  X509_set_version(cert, 2);
  unsigned char serial[8];
  // Random, so that two certificates with the same common name still differ in their serial
  // number.
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  const long day = 86400;
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -30 * day : -day);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -day : 30 * day);
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string cn(common_name);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());

  Certificate c;
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  c.cert_pem = bio_text(out);
  BIO_free(out);
  out = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and key_from_pem can load it without a
  // password.
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  c.key_pem = bio_text(out);
  BIO_free(out);
  c.pin = pin_of(cert);
  X509_free(cert);
  EVP_PKEY_free(key);
  return c;
}

// Names no digest and passes the message in one call, as Ed25519 requires; its signatures are
// exactly the 64 bytes reserved. The result is base64 of the raw signature.
std::string sign_release(std::string_view manifest) {
  EVP_PKEY* key = key_from_pem(read_file(dev::kReleaseKey));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t size = sizeof signature;
  const bool signed_ok =
      EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(context, signature, &size,
                     reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!signed_ok) throw std::runtime_error("cannot sign with the development release key");
  return api::base64_encode(std::span<const uint8_t>(signature, size));
}

std::string signed_release_body(std::string_view manifest) {
  std::string body;
  json::Writer writer(body);
  writer.begin_object();
  writer.key("manifest");
  // The manifest goes in as a JSON string, not as a nested object, so unescaping it yields the
  // very bytes that were signed.
  writer.string(manifest);
  writer.key("signature");
  writer.string(sign_release(manifest));
  writer.end_object();
  return body;
}

TestService::TestService(Options options)
    : options_(std::move(options)),
      certificate_(options_.certificate ? *options_.certificate : Certificate::development()) {
  // A client that goes away mid-answer must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);

  // With Plain no context is made, and serve takes a null ctx_ as the sign to skip TLS.
  if (options_.transport != Options::Transport::Plain) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) throw std::runtime_error("SSL_CTX_new failed");
    ctx_ = ctx;
    X509* cert = cert_from_pem(certificate_.cert_pem);
    EVP_PKEY* key = key_from_pem(certificate_.key_pem);
    const bool loaded =
        SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own references to both, so these can go whether or not loading worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded) throw std::runtime_error("cannot load the service certificate");
    if (options_.transport == Options::Transport::Tls11Only) {
      // TLS 1.1 is below every default security level of the library.
      SSL_CTX_set_security_level(ctx, 0);
      SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
      SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
    } else {
      // Only a lower bound is set here, so a client that supports TLS 1.3 may get it.
      SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    // The callback receives a bare pointer to this pair, so the pair must live as long as the
    // context can start handshakes.
    names_arg_ = std::make_unique<std::pair<std::mutex*, std::vector<std::string>*>>(
        &mutex_, &server_names_);
    SSL_CTX_set_tlsext_servername_callback(ctx, servername_seen);
    SSL_CTX_set_tlsext_servername_arg(ctx, names_arg_.get());
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  const int one = 1;
  if (::inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    throw std::runtime_error("cannot listen on " + options_.address);
  }
  address.sin_port = htons(options_.port);
  // Port 0 lets the kernel choose a free one; getsockname then overwrites address with the real
  // port, which base() puts into the URLs.
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on " + options_.address);
  }
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no worker can be added after the list is taken. The workers are
// joined outside the lock because they take the same mutex to record and answer requests. Only
// then are the listener and context released, as no thread uses them any more.
TestService::~TestService() {
  stopping_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (listener_ >= 0) ::close(listener_);
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TestService::base() const {
  const char* scheme = options_.transport == Options::Transport::Plain ? "http://" : "https://";
  return scheme + options_.address + ":" + std::to_string(port_);
}

std::string TestService::url(std::string_view path) const {
  return base() + std::string(path);
}

// Setting the same method and target again replaces the earlier reply, also while the service
// runs.
void TestService::on(std::string method, std::string target, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.insert_or_assign({std::move(method), std::move(target)}, std::move(reply));
}

void TestService::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<Request> TestService::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::optional<Request> TestService::last_request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

std::vector<std::string> TestService::server_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return server_names_;
}

void TestService::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listener_, POLLIN, 0};
    // Waits at most 20 ms at a time, so the loop soon notices stopping_ instead of blocking in
    // accept until another client comes.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// A route wins over the handler and must match the target exactly, query string included. The
// handler is copied and called outside the lock, so it may itself call on() or requests() without
// a deadlock, and a slow one does not hold up other connections.
Reply TestService::answer_for(const Request& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto route = routes_.find({request.method, request.target});
    if (route != routes_.end()) return route->second;
    handler = handler_;
  }
  if (handler) return handler(request);
  return Reply::json(R"({"error":"not found"})", 404);
}

void TestService::serve(int fd) {
  // A client that never finishes its request must not hold the worker for long.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  if (ctx_ != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake leaves no entry in requests(), though the connection has already been
    // counted.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  Stream stream{fd, ssl};

  Request request;
  if (ssl != nullptr) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (name != nullptr) request.server_name = name;
  }
  char buffer[16384];
  bool complete = false;
  while (!complete && !stopping_.load()) {
    const long n = stream.read(buffer, sizeof buffer);
    if (n <= 0) break;
    request.raw.append(buffer, static_cast<size_t>(n));
    complete = parse_request(request);
  }
  if (!complete) parse_request(request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any byte of the answer goes out, so a test that has its answer will find the
    // request here. A client that connects and sends nothing leaves an empty request.
    requests_.push_back(request);
  }

  const Reply reply = answer_for(request);
  std::string bytes = reply.bytes();
  // Counts from the start of the status line, not of the body. The Content-Length header was
  // written for the full body, so a client sees a reply shorter than promised.
  if (reply.cut_after && *reply.cut_after < bytes.size()) bytes.resize(*reply.cut_after);
  nap(reply.delay, stopping_);
  bool sent = true;
  if (reply.chunk == 0) {
    sent = stream.write(bytes);
  } else {
    // A reply of 2500 bytes with a chunk of 1000 goes out as 1000, 1000 and 500, with a pause
    // before the second and the third. A failed write or a stop ends it early.
    for (size_t at = 0; sent && at < bytes.size() && !stopping_.load(); at += reply.chunk) {
      if (at > 0) nap(reply.pause, stopping_);
      sent = stream.write(std::string_view(bytes).substr(at, reply.chunk));
    }
  }
  // Keeps the connection open and silent after the last byte, for clients that wait for its end.
  nap(reply.hold, stopping_);

  switch (reply.ending) {
    case Ending::CloseNotify:
      // Skipped after a failed write, because SSL_shutdown must not be called once the connection
      // has had a fatal error.
      if (ssl != nullptr && sent) SSL_shutdown(ssl);
      ::shutdown(fd, SHUT_WR);
      break;
    // Over TLS the client sees the TCP stream end without a close_notify, which it can tell from a
    // proper ending.
    case Ending::Close:
      ::shutdown(fd, SHUT_WR);
      break;
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal ending.
    case Ending::Reset: {
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
  }
  if (ssl != nullptr) SSL_free(ssl);
  ::close(fd);
}

}  // namespace vexo::fixture
