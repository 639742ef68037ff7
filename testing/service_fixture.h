// A real account-service stand-in for tests: an HTTPS (or plain HTTP) server on 127.0.0.1 with a
// port chosen by the system, answering each request from a route table or a handler, and scripted
// per answer: status, headers, body, delays, chunks, cut answers and the way the connection ends.
// It records every raw request and the TLS server name of every handshake.
//
//   vexo::fixture::TestService service;
//   service.on("GET", "/v1/plans", vexo::fixture::Reply::json(R"({"currency":"EUR",...})"));
//   vexo::api::Client client(service.base(), service.pin());
//
// One thread accepts; each connection is served on its own thread, one request per connection.
// All members are safe to call from any thread. Destruction stops the server and joins its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vexo::fixture {

/// One request as the client sent it.
struct Request {
  std::string raw;          // every byte received, up to the end of the declared body
  std::string server_name;  // the TLS server name (SNI); empty when none was sent or for HTTP
  std::string method;
  std::string target;  // the request target as sent, "/v1/plans"
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;

  /// The first header of that name, compared ignoring ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

/// How the server ends a connection after its answer.
enum class Ending {
  CloseNotify,  // TLS close notification, then close (a well-behaved server)
  Close,        // close the socket without a close notification
  Reset,        // close with a TCP reset
};

/// One scripted answer.
struct Reply {
  uint16_t status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // extra header lines, in order
  bool content_length = true;  // add "Content-Length: {body size}" after the extra headers
  std::string body;
  std::optional<std::string> raw;  // send exactly these bytes instead of a built answer

  std::chrono::milliseconds delay{0};  // wait before the first byte
  size_t chunk = 0;                    // send in chunks of this many bytes; 0: all at once
  std::chrono::milliseconds pause{0};  // wait between chunks
  std::optional<size_t> cut_after;     // send only the first bytes of the answer
  std::chrono::milliseconds hold{0};   // keep the connection open after the last byte
  Ending ending = Ending::CloseNotify;

  /// Status, "Content-Length" and `body`.
  static Reply json(std::string body, uint16_t status = 200);
  /// The exact bytes of the answer that this reply sends (before cut_after).
  std::string bytes() const;
};

using Handler = std::function<Reply(const Request&)>;

/// A server certificate with its private key, both PEM, and its pin: the lower-case hex SHA-256
/// of the certificate's DER encoding.
struct Certificate {
  std::string cert_pem;
  std::string key_pem;
  std::string pin;

  /// The development service's certificate, the one that the built-in pin names.
  static Certificate development();
  /// A fresh self-signed P-256 certificate; `expired` makes it valid only in the past.
  static Certificate generate(std::string_view common_name = "vexo-api", bool expired = false);
};

struct Options {
  enum class Transport {
    Tls,        // TLS 1.2 and 1.3
    Tls11Only,  // TLS 1.1 and nothing else
    Plain,      // plain HTTP
  };
  Transport transport = Transport::Tls;
  std::optional<Certificate> certificate;  // none: Certificate::development()
  std::string address = "127.0.0.1";       // an IPv4 address to listen on
  uint16_t port = 0;                       // 0: one the system chooses
};

/// The Ed25519 signature of `manifest` with the development release-signing key (the private half
/// of the built-in release key), in standard base64.
std::string sign_release(std::string_view manifest);
/// The body of GET /v1/updates for `manifest`: {"manifest":...,"signature":...}, signed with the
/// development key.
std::string signed_release_body(std::string_view manifest);

class TestService {
 public:
  explicit TestService(Options options = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  uint16_t port() const { return port_; }
  /// "https://{address}:{port}", or "http://..." for plain HTTP.
  std::string base() const;
  /// base() followed by `path`.
  std::string url(std::string_view path) const;
  /// The pin of the certificate being served.
  const std::string& pin() const { return certificate_.pin; }

  /// Answers `method` `target` (exact match) with `reply` from now on; replaces an earlier route.
  void on(std::string method, std::string target, Reply reply);
  /// Answers requests that no route matches; by default 404 {"error":"not found"}.
  void set_handler(Handler handler);

  /// Every request received so far, in order of arrival.
  std::vector<Request> requests() const;
  /// The last request received, none before the first.
  std::optional<Request> last_request() const;
  /// The server name of every TLS handshake attempt, in order, also of failed handshakes.
  std::vector<std::string> server_names() const;
  /// Connections accepted so far.
  size_t connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  Reply answer_for(const Request& request);

  Options options_;
  Certificate certificate_;
  void* ctx_ = nullptr;  // SSL_CTX*, none for plain HTTP
  std::unique_ptr<std::pair<std::mutex*, std::vector<std::string>*>> names_arg_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::pair<std::string, std::string>, Reply> routes_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<std::string> server_names_;
};

}  // namespace vexo::fixture
