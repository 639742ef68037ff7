// The tunnel driver contract: what the service asks of whatever moves the traffic.
//
// One driver object is made at start-up and shared by every thread of the daemon for the life of
// the process, so every operation must be safe to call concurrently with every other. The service
// serialises only bring_up, tear_down, drop_tunnel, and set_always_require with the idle that
// follows it (its ops lock); everything else may overlap them. The getters are read while the
// service holds its state lock, so they must answer at once and never wait for a bring-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/result.h"
#include "app/core/ipc/ipc.h"
#include "app/core/protocol.h"

namespace vexo::driver {

/// Success, or a short failure text that the service passes on unchanged.
using Outcome = Result<void, std::string>;

class TunnelDriver {
 public:
  virtual ~TunnelDriver() = default;

  /// Builds the tunnel for the selected location; returns when it works or has failed.
  virtual Outcome bring_up(Protocol protocol) = 0;
  /// Takes the tunnel and everything it changed away; returns when done.
  virtual void tear_down() = 0;
  /// The last call before the daemon exits. Default: tear_down.
  virtual void shutdown() { tear_down(); }
  /// Called first when the daemon stops, before the service waits for work in progress: a
  /// bring-up may end early (failing), and no new one starts. Default: nothing.
  virtual void stopping() {}
  /// The kill switch is to stay on while disconnected.
  virtual bool always_require() const = 0;
  virtual bool always_require_available() const = 0;
  virtual Outcome set_always_require(bool on) = 0;
  /// Puts the system into its disconnected state as always_require asks. Default: nothing.
  virtual void idle() {}
  /// Replaces the account's server configurations by these files. Default: ok, list ignored.
  virtual Outcome load_servers(const std::vector<std::filesystem::path>& files) {
    (void)files;
    return {};
  }
  virtual bool simulated() const = 0;
  /// The kill switch is in force now.
  virtual bool kill_switch() const = 0;
  /// This driver has a kill switch at all.
  virtual bool kill_switch_enabled() const = 0;
  virtual bool allow_lan() const = 0;
  virtual Outcome set_allow_lan(bool allow) = 0;
  /// A change of allow_lan needs a new tunnel.
  virtual bool allow_lan_reconnects() const = 0;
  virtual std::optional<std::string> endpoint() const = 0;
  virtual std::optional<std::string> country() const = 0;
  /// The running tunnel still carries traffic. May block for a network check; only the health
  /// thread calls it.
  virtual bool healthy() = 0;
  /// Takes the tunnel down but keeps the kill switch, ready for a new bring_up. Default:
  /// tear_down.
  virtual void drop_tunnel() { tear_down(); }
  /// The locations the user can choose. Default: none.
  virtual std::vector<ipc::Location> locations() const { return {}; }
  virtual std::optional<std::string> location() const = 0;
  /// Chooses the location for the next bring_up. Default: fails with "no location {id}".
  virtual Outcome select_location(const std::string& id) { return Err("no location " + id); }
  virtual bool block_ads() const = 0;
  virtual bool block_ads_available() const = 0;
  virtual Outcome set_block_ads(bool block) = 0;
  virtual bool warn_threats() const = 0;
  virtual bool warn_threats_available() const = 0;
  virtual Outcome set_warn_threats(bool warn) = 0;
  /// The resolver the system asks while the tunnel is up (the one the protections chose), whose
  /// answer tells the warning pages which sites it stops. Default: none.
  virtual std::optional<std::string> filtering_resolver() const { return std::nullopt; }
  /// The current server's unfiltered resolver address. Default: none.
  virtual std::optional<std::string> plain_resolver() const { return std::nullopt; }
  /// Lets `site` through the filtering resolvers until the next disconnect.
  virtual Outcome allow_site(const std::string& site) = 0;
};

}  // namespace vexo::driver
