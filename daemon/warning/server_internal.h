// What the warning server's files share: one started server's parts.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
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

/// The newest 64 continue links of each local user, shared by both ports: one user's links
/// never push out another's.
class Tokens {
 public:
  void add(uint32_t owner, Token token);
  /// Takes `owner`'s entry with exactly this token out of its queue: a token works once.
  std::optional<Token> take(uint32_t owner, std::string_view token);

 private:
  NamedMutex mutex_{"tokens"};
  std::map<uint32_t, std::deque<Token>> queues_;  // guarded by mutex_; no empty queue kept
};

inline constexpr size_t kMostTokens = 64;

/// Sites opened since the last disconnect, each with its own resolver exception: at most this
/// many in all, and at most kMostOpenedByUser opened by one local user.
inline constexpr size_t kMostOpened = 128;
inline constexpr size_t kMostOpenedByUser = 32;

/// A place in the budget, given back when the holder goes.
class Slot {
 public:
  Slot(std::shared_ptr<Budget> budget, uint32_t user) : budget_(std::move(budget)), user_(user) {}
  ~Slot() { budget_->give(user_); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<Budget> budget_;
  uint32_t user_;
};

/// What every connection thread of a started server uses.
struct Context {
  service::Service service;
  Config config;
  std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
  std::shared_ptr<Budget> budget;
  std::shared_ptr<Workers> workers;
};

/// True when the resolver the system asks through the tunnel stops `site`: it answers the name
/// with the warning alias (its verdicts are kept for a minute). Only such a site gets a continue
/// link or is reported as stopped, and never a public suffix, whose exemption would let a whole
/// domain through.
bool stopped_here(const Context& context, const std::string& site);

/// The connection handlers, by port.
void on_http(const Context& context, Conn& conn);
void on_https(const Context& context, Conn& conn);

/// Answers one request of `owner`'s read from `stream` and ends the stream.
void http(const Context& context, Stream& stream, std::string_view scheme, const Request& request,
          uint32_t owner);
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
