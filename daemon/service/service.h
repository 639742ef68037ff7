// The daemon's service: the tunnel state machine, the shared driver, the health watch with the
// disconnect timer, reconnects, the last stopped site, the settings file and the account store.
//
// A Service is a small handle: copies share one set of parts and are cheap. Locks:
//   "state lock"  guards Inner; held for every read or change of it and for the whole assembly of
//                 a status (driver getters, warning certificate and account reads included); the
//                 restart marker is written and removed under it, together with the state change
//   "ops lock"    serialises bring_up, tear_down, drop_tunnel, and set_always_require with idle
// Order: the ops lock before the state lock, never the reverse. A poisoned lock ends the process
// with the lock's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/clock.h"
#include "app/core/ipc/ipc.h"
#include "app/core/protocol.h"
#include "app/core/tunnel.h"
#include "daemon/driver.h"

namespace vexo::account {
class Account;
}

namespace vexo::service {

using driver::Outcome;
using driver::TunnelDriver;

/// The current time in whole seconds since the Unix epoch; 0 when the clock reads before it.
uint64_t now();

/// The tunnel-state data, guarded by the state lock.
struct Inner {
  std::optional<uint64_t> connected_since;       // set on entering Connected
  std::optional<uint64_t> connect_requested_at;  // base of the disconnect timer
  std::optional<ipc::StoppedSite> stopped;       // last site stopped by the warning pages
  TunnelState state;                             // Disconnected at start
  Protocol protocol = Protocol::WireGuard;       // of the last accepted connect
  std::optional<uint32_t> disconnect_after;      // minutes, 1 to 10080
  bool auto_connect = false;                     // stored and reported only
};

/// Timing of the background work; the defaults are the daemon's.
struct Timing {
  std::chrono::milliseconds health_interval{5000};
  unsigned health_threshold = 3;
  std::chrono::milliseconds setting_reconnect_delay{2000};
  std::chrono::milliseconds longest_reconnect_delay{30000};
  std::chrono::milliseconds reconnect_poll{50};
  std::chrono::milliseconds first_refresh{5000};
  std::chrono::milliseconds refresh_every{3600 * 1000};
  std::chrono::milliseconds servers_check_every{300 * 1000};
  std::chrono::milliseconds stop_waits_for_ops{10000};
};

struct Options {
  std::shared_ptr<Clock> clock;  // none: the system clock
  Timing timing;
  bool start_health = true;  // tests may drive `watch` themselves
  /// The warning pages' authority folder; empty: the build setting.
  std::filesystem::path warnings_dir;
  /// The folder of the restart marker; none: the state folder.
  std::optional<std::filesystem::path> marker_dir;
};

class Service {
 public:
  /// A service around the shared driver with a fresh Inner; starts the health thread.
  static Service create(std::shared_ptr<TunnelDriver> driver);
  static Service create(std::shared_ptr<TunnelDriver> driver, Options options);

  /// Binds the account store (the first one stays), hands its server files to the driver and
  /// starts the refresh and server-list threads. Returns the same service.
  Service with_account(std::shared_ptr<account::Account> account) const;

  /// Loads the settings file at `path` into the driver and Inner (a missing or bad file gives the
  /// defaults) and remembers the path for saving (the first one stays). Returns the same service.
  Service saving_to(const std::filesystem::path& path) const;

  /// Carries out one request; every refusal or failure is an error answer. Safe on any thread.
  ipc::Response handle(const ipc::Request& request) const;

  /// Moves the tunnel state by `event`; false when the state machine refuses it.
  bool apply(const TunnelEvent& event) const;
  TunnelState state() const;
  /// The complete status record, assembled under the state lock.
  ipc::Status status() const;

  /// The health thread's body: never returns.
  [[noreturn]] void watch(std::chrono::milliseconds interval, unsigned threshold) const;
  /// Replaces the tunnel until a bring-up succeeds or the state leaves Reconnecting, waiting
  /// `first_delay`, then twice as long each time (at most the longest delay) between attempts.
  void reconnect(std::chrono::milliseconds first_delay) const;
  /// The service's part of the stop hook: clears the restart marker (not simulated; no connect
  /// writes it again), waits up to 10 s for a bring-up or tear-down in progress, then shuts the
  /// driver down. No tunnel work starts after it.
  void shutdown() const;

  /// Records the site the warning pages stopped; the same site within 30 s keeps its first time.
  void stopped_site(std::string_view domain) const;
  /// Lets `domain` through the filtering resolvers: "not a site name" or the driver's text.
  Outcome allow_site(std::string_view domain) const;
  /// Refreshes the bound account once; failures are logged.
  void refresh_account() const;

  TunnelDriver& driver() const;
  /// The bound account store, or null.
  std::shared_ptr<account::Account> account() const;
  /// The settings path, once set.
  std::optional<std::filesystem::path> settings_path() const;
  /// The warning pages' authority folder.
  const std::filesystem::path& warnings_dir() const;
  /// A copy of Inner, for tests and diagnostics.
  Inner inner() const;

 private:
  struct Shared;
  explicit Service(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  // Dispatch steps (service_dispatch.cpp).
  ipc::Response connect(Protocol protocol) const;
  ipc::Response disconnect() const;
  ipc::Response set_always_require(bool on) const;
  ipc::Response install_update() const;
  /// After a successful setter: reconnect when connected (if `reconnects`), save, answer status.
  ipc::Response after_setting(bool reconnects) const;
  void start_reconnect_thread(std::chrono::milliseconds first_delay) const;
  void connect_worker(Protocol protocol) const;
  /// Moves Inner by `event`; state lock held. False when the state machine refuses it.
  bool advance(const TunnelEvent& event) const;
  void disconnect_worker() const;

  // The account store (service_account.cpp).
  ipc::Response handle_account(const ipc::Request& request) const;
  /// The paid-time refusal of a connect, when the stored time has run out even after a refresh.
  std::optional<std::string> paid_time_refusal() const;
  /// The account fields of a status; state lock held.
  void account_status(ipc::Status& status) const;
  void reload_servers() const;
  void start_account_threads() const;

  // The settings file (service_settings.cpp).
  void save_settings() const;

  std::shared_ptr<Shared> s_;
};

}  // namespace vexo::service
