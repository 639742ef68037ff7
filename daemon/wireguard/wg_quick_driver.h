// The WireGuard tunnel driver: the server list and the choice among it, the tunnel on the
// userspace device, the kill switch kept in step with it, the bypass routes, the resolver of the
// chosen protections, and the health check.
//
// Locks, each held only to read, copy or replace its slot, never across a command, a firewall
// call or a wait:
//   "servers", "selected", "active", "gateway", "tunnel", "run copy"  the slots
//   "kill switch"  every policy is built and applied under it, and the tunnel slot and the
//                  kill_switch flag change under it, so the last application always reflects
//                  the latest settings and tunnel
//   "tunnel work"  held by bring_up, tear_down, drop_tunnel and shutdown for their whole run
// Order: "tunnel work", "kill switch", "active", "servers", "selected"; "gateway", "tunnel" and
// "run copy" are innermost. Shutdown raises the stop signal first, so that a bring-up in
// progress ends at its next step (or poll) and the shutdown's tear-down comes after it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/named_lock.h"
#include "daemon/driver.h"
#include "daemon/firewall/firewall.h"
#include "daemon/wireguard/driver_parts.h"
#include "daemon/wireguard/server_conf.h"

namespace vexo::wireguard {

using driver::Outcome;
using Server = SharedServer;

/// The resolver for `server` under the two protections; none when it offers none of them.
std::optional<ip::Address> resolver_for(const ServerConf& server, bool block_ads,
                                        bool warn_threats);

/// The newest handshake of a handshake summary (the largest non-zero seconds), or none.
std::optional<uint64_t> newest_handshake(std::string_view summary);

/// One DNS question for "localhost" to `to` port 53, sent out of `interface` whatever the routes
/// say; the answer is not awaited. False when it could not be sent.
bool send_tunnel_probe(const std::string& interface, const ip::Address& to);

/// The health probe: one DNS question for "localhost" to `resolver` on a connected socket;
/// true when a reply of at least 12 bytes with the probe's id arrives within `timeout`.
bool probe(const ip::Address& resolver, uint16_t port, std::chrono::milliseconds timeout);

class WgQuickDriver final : public driver::TunnelDriver {
 public:
  /// Loads the fixed servers from `configs` in order, cleans up what an earlier run left (saved
  /// resolver settings, site exceptions, the resolver entry, run copies) and resets the firewall
  /// if there is one. Errors: the first load failure, or the firewall's.
  static Result<std::shared_ptr<WgQuickDriver>, std::string> create(
      const std::vector<std::string>& configs, std::shared_ptr<firewall::Firewall> firewall,
      bool allow_lan, std::vector<std::string> bypass, DriverParts parts);
  /// The same with the fixed servers already loaded (`load_fixed`).
  static Result<std::shared_ptr<WgQuickDriver>, std::string> create(
      std::vector<Server> fixed, std::shared_ptr<firewall::Firewall> firewall, bool allow_lan,
      std::vector<std::string> bypass, DriverParts parts);
  /// Loads the server files in order; the first failure's text. Only reads them.
  static Result<std::vector<Server>, std::string> load_fixed(
      const std::vector<std::string>& configs);

  Outcome bring_up(Protocol protocol) override;
  void tear_down() override;
  void shutdown() override;
  /// Raises the stop signal: a bring-up ends at its next step and none starts.
  void stopping() override { stop_.raise(); }
  bool always_require() const override { return always_require_; }
  bool always_require_available() const override { return firewall_ != nullptr; }
  Outcome set_always_require(bool on) override;
  void idle() override;
  Outcome load_servers(const std::vector<std::filesystem::path>& files) override;
  bool simulated() const override { return false; }
  bool kill_switch() const override { return kill_switch_; }
  bool kill_switch_enabled() const override { return firewall_ != nullptr; }
  bool allow_lan() const override { return allow_lan_; }
  Outcome set_allow_lan(bool allow) override;
  bool allow_lan_reconnects() const override { return false; }
  std::optional<std::string> endpoint() const override;
  std::optional<std::string> country() const override;
  bool healthy() override;
  void drop_tunnel() override;
  std::vector<ipc::Location> locations() const override;
  std::optional<std::string> location() const override;
  Outcome select_location(const std::string& id) override;
  bool block_ads() const override { return block_ads_; }
  bool block_ads_available() const override;
  Outcome set_block_ads(bool block) override;
  bool warn_threats() const override { return warn_threats_; }
  bool warn_threats_available() const override;
  Outcome set_warn_threats(bool warn) override;
  std::optional<std::string> filtering_resolver() const override;
  std::optional<std::string> plain_resolver() const override;
  Outcome allow_site(const std::string& site) override;

  /// The interface the kill switch lets through now, for tests and diagnostics.
  std::optional<std::string> tunnel() const;

  WgQuickDriver(std::vector<Server> fixed, std::shared_ptr<firewall::Firewall> firewall,
                bool allow_lan, std::vector<std::string> bypass, DriverParts parts,
                std::shared_ptr<Resolver> dns);

 private:
  /// The selected server, else the first; none with an empty list.
  Server target() const;
  /// The active server, else the target.
  Server current() const;
  /// Applies the kill switch letting `interface` through ("kill switch" lock held), and the
  /// current server's endpoint.
  Outcome block_locked(const std::optional<std::string>& interface);
  Outcome block(const std::optional<std::string>& interface);
  /// The same with `server`'s endpoint (none without a server).
  Outcome block_locked(const std::optional<std::string>& interface, const Server& server);
  /// The kill switch's disconnected state ("kill switch" lock held).
  void idle_locked();
  Outcome write_run_copy(const ServerConf& server);
  void remove_run_copy();
  /// Deletes the run copy unless it belongs to the active server or one of `ids`.
  void forget_run_copy_unless(const std::vector<std::string>& ids);
  void add_bypass_routes();
  void remove_bypass_routes();
  /// The bypass entries that are not a server's own endpoint address.
  std::vector<std::string> routed_entries() const;
  void down_active();
  /// The tear-down steps ("tunnel work" lock held).
  void tear_down_locked();
  /// Polls for the first handshake; after a first poll without one, sends one probe through the
  /// tunnel (to the server's resolver, else to the server itself).
  bool wait_for_handshake(const std::string& interface, const ServerConf& server);
  void done(std::string_view step) const {
    if (parts_.step_done) parts_.step_done(step);
  }

  const std::vector<std::string> bypass_;
  const size_t fixed_;
  const std::shared_ptr<firewall::Firewall> firewall_;
  const DriverParts parts_;
  const std::shared_ptr<Resolver> dns_;
  StopSignal stop_;

  mutable NamedMutex work_lock_{"tunnel work"};
  mutable NamedMutex policy_lock_{"kill switch"};
  mutable NamedMutex servers_lock_{"servers"};
  std::vector<Server> servers_;  // guarded by servers_lock_
  mutable NamedMutex selected_lock_{"selected"};
  std::optional<std::string> selected_;  // guarded by selected_lock_
  mutable NamedMutex active_lock_{"active"};
  Server active_;  // guarded by active_lock_
  struct Bypass {
    std::string gateway;
    std::vector<std::string> added;  // the entries whose route add succeeded
  };
  mutable NamedMutex gateway_lock_{"gateway"};
  std::optional<Bypass> gateway_;  // guarded by gateway_lock_
  mutable NamedMutex tunnel_lock_{"tunnel"};
  std::optional<std::string> tunnel_;  // guarded by tunnel_lock_; changed under policy_lock_
  mutable NamedMutex run_copy_lock_{"run copy"};
  std::optional<std::filesystem::path> run_copy_;  // guarded by run_copy_lock_

  std::atomic<bool> block_ads_{false};
  std::atomic<bool> warn_threats_{true};
  std::atomic<bool> allow_lan_;
  std::atomic<bool> always_require_{false};
  std::atomic<bool> kill_switch_{false};  // changed under policy_lock_
  std::atomic<bool> connecting_{false};   // a bring_up runs
};

}  // namespace vexo::wireguard
