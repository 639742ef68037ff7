// The warning-page server: HTTP and HTTPS listeners on the loopback alias 127.77.77.77 that
// answer stopped sites with a warning page, hand out single-use continue links, show the check
// host's page and relay sites the user chose to open to the real site. Every client is a local
// program: each local user gets a share of the connections and a queue of continue links of its
// own, and links go only to names that the tunnel's resolver really stops.
//
// Locks: "authority changes" serialises turning warnings on and off (key generation and file
// writes run under it); "authority" guards only the published authority, so status answers and
// HTTPS handshakes never wait for a key generation; "opened" guards the opened sites; "tokens"
// the continue links; "checked" the resolver's recent verdicts. No lock is held while another is
// taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/result.h"

namespace vexo::service {
class Service;
}
namespace vexo::ca {
class Authority;
}

namespace vexo::warning {

/// The loopback alias the blocking resolvers answer stopped sites with.
inline constexpr char kAlias[] = "127.77.77.77";

/// The check host: a fixed local name (a build setting) under a reserved top-level domain.
std::string_view check_host();

/// Where and how the server runs; the defaults are the daemon's.
struct Config {
  std::string address = kAlias;
  uint16_t http_port = 80;
  uint16_t https_port = 443;
  bool add_alias = true;             // run "ifconfig lo0 alias 127.77.77.77 up" first
  std::filesystem::path folder;      // the authority folder; empty: the build setting
  std::filesystem::path old_folder;  // removed at start; empty: the build setting
  /// Live connections of both ports, relays included; past it a new connection is accepted and
  /// closed at once.
  size_t budget = 256;
  /// The most of the budget that one local user's connections hold at a time.
  size_t user_share = 64;
  /// One overall deadline for reading a request head, or a ClientHello, or a TLS handshake with
  /// its request.
  std::chrono::milliseconds read_deadline{5000};
  std::chrono::milliseconds connect_timeout{8000};
  /// A relay to an opened site ends when no byte has passed either way for this long.
  std::chrono::milliseconds relay_idle{60000};
  size_t stack_size = 256 * 1024;
};

/// Adds the alias, removes the obsolete authority folder, loads the authority and starts the
/// accept threads of both ports (each port on its own; failures are logged). Once per process.
void start(const service::Service& service, Config config = {});

/// Off: drops the authority and deletes its files; never fails. On: loads the authority from
/// `folder`, or creates one there; the error text of a failed creation.
Result<void, std::string> set_browser_warnings(bool on, const std::filesystem::path& folder);
/// The loaded authority's certificate path (its ca.pem), or none. Never waits for a creation.
std::optional<std::string> browser_warnings();
/// Forgets every site the user chose to open, and what the tunnel's resolver said of sites.
void forget_opened();
/// True when the user chose to open `site` since the last disconnect.
bool opened(std::string_view site);

/// The current authority, or null.
std::shared_ptr<ca::Authority> authority();

// ---------------------------------------------------------------------------------------------
// Building blocks, public for the tests.

/// True for an IPv4 relay target that the relay refuses: every special-purpose block of the
/// address registry that is not globally reachable (this network, private, shared, loopback,
/// link-local, protocol assignments, documentation, benchmarking, reserved, broadcast) and
/// multicast.
bool refused_target(const unsigned char address[4]);

/// Counts live connections (a relay runs on its connection's place) against a fixed most, and
/// each local user's against its share, so that one user cannot take every place.
class Budget {
 public:
  explicit Budget(size_t most, size_t share = SIZE_MAX) : most_(most), share_(share) {}
  /// Takes one place for `user`; false when all are taken or the user holds its share.
  bool take(uint32_t user = 0);
  void give(uint32_t user = 0);
  size_t live() const;
  size_t live(uint32_t user) const;

 private:
  const size_t most_;
  const size_t share_;
  mutable std::mutex mutex_;
  size_t live_ = 0;                   // guarded by mutex_
  std::map<uint32_t, size_t> users_;  // guarded by mutex_; only users holding a place
};

}  // namespace vexo::warning
