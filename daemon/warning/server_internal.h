// What the warning server's files share: one started server's parts.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/core/base/named_lock.h"
#include "daemon/service/service.h"
#include "daemon/warning/conn.h"
#include "daemon/warning/request.h"
#include "daemon/warning/warning.h"

namespace vexo::warning {

/// One pending continue link.
struct Token {
  std::string token;
  std::string site;
  std::string path;  // starts with "/"
};

/// The newest 64 continue links, shared by both ports.
class Tokens {
 public:
  void add(Token token);
  /// Takes the entry with exactly this token out of the queue: a token works once.
  std::optional<Token> take(std::string_view token);

 private:
  NamedMutex mutex_{"tokens"};
  std::deque<Token> queue_;
};

inline constexpr size_t kMostTokens = 64;

/// A place in the budget, given back when the holder goes.
class Slot {
 public:
  explicit Slot(std::shared_ptr<Budget> budget) : budget_(std::move(budget)) {}
  ~Slot() { budget_->give(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<Budget> budget_;
};

/// What every connection thread of a started server uses.
struct Context {
  service::Service service;
  Config config;
  std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
  std::shared_ptr<Budget> budget;
  std::shared_ptr<Workers> workers;
};

/// The connection handlers, by port.
void on_http(const Context& context, Conn& conn);
void on_https(const Context& context, Conn& conn);

/// Answers one request read from `stream` and ends the stream.
void http(const Context& context, Stream& stream, std::string_view scheme, const Request& request);
/// Reads one request head from `stream`.
Request read_request(Stream& stream);

/// Relays `conn` to `site` on `port` at the address the driver's unfiltered resolver gives,
/// sending `sent` first. Closes the connection at once when there is no resolver, no address,
/// a refused address or no connection.
void pass_through(const Context& context, Conn& conn, std::string_view sent,
                  const std::string& site, uint16_t port);

/// The TLS server context shared by every HTTPS connection: TLS 1.2 and 1.3, no resumption, and
/// a certificate callback that picks the site's chain from the authority set as the
/// connection's application data.
SSL_CTX* base_context();

}  // namespace vexo::warning
