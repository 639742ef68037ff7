// What the WireGuard driver drives besides the kill switch: the tunnel device, the system
// resolver settings and time. Each is a seam, so that the driver's steps and failures can be
// tested with fakes; the daemon uses the real ones (real_parts).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/clock.h"
#include "app/core/base/ip.h"
#include "app/core/base/result.h"
#include "daemon/wireguard/server_conf.h"

namespace vexo::wireguard {

/// The userspace tunnel device. up and down are called one at a time (the driver's tunnel work
/// lock); latest_handshakes and interface_of from any thread.
class TunnelDevice {
 public:
  virtual ~TunnelDevice() = default;
  /// Brings up the tunnel `name` from the configuration `text`. Leaves nothing behind on failure.
  virtual Result<void, std::string> up(const std::string& name, const std::string& text) = 0;
  /// Takes the tunnel `name` down; nothing for an unknown name. Must return within a bound.
  virtual void down(const std::string& name) = 0;
  /// One "<public key>\t<seconds>" line per peer, or none when the device does not answer.
  virtual std::optional<std::string> latest_handshakes(const std::string& interface) = 0;
  /// The interface that runs `server`'s tunnel (its id when unknown).
  virtual std::string interface_of(const ServerConf& server) = 0;
  /// Sends one datagram to `to` through the tunnel on `interface`, so that a peer configured
  /// without a keepalive is asked for a handshake. Failures do not matter.
  virtual void send_probe(const std::string& interface, const ip::Address& to) = 0;
};

/// The system resolver settings and the per-site exceptions. Safe on any thread.
class Resolver {
 public:
  virtual ~Resolver() = default;
  /// Points the system resolver at `server` through `interface`.
  virtual Result<void, std::string> apply(const std::string& server,
                                          const std::string& interface) = 0;
  /// Puts the system resolver back; nothing when nothing is applied.
  virtual void restore() = 0;
  /// Sends `host` to the unfiltered `resolver` until clear_allowed.
  virtual Result<void, std::string> allow_site(const std::string& host,
                                               const std::string& resolver) = 0;
  virtual void clear_allowed() = 0;
};

struct DriverParts {
  std::shared_ptr<TunnelDevice> device;
  /// Makes the resolver handle at construction; `ours` are the fixed servers' resolver addresses,
  /// whose leftovers in the network services' settings the real one cleans up first.
  std::function<std::shared_ptr<Resolver>(const std::vector<std::string>& ours)> resolver;
  std::shared_ptr<Clock> clock;
  /// Where the run copies go ("/var/run/vexo").
  std::filesystem::path run_dir;
  /// The account service, passed by the kill switch.
  std::optional<ip::SocketAddress> api_endpoint;
  /// The health probe's resolver port and time-out.
  uint16_t probe_port = 53;
  std::chrono::milliseconds probe_timeout{2000};
  std::chrono::milliseconds handshake_wait{8000};
  std::chrono::milliseconds handshake_poll{250};
  /// Told the name of each connect and disconnect step as it ends, for measuring where the time
  /// goes; nothing when empty.
  std::function<void(std::string_view step)> step_done;
};

/// The daemon's parts: utun, SystemDns with the site exceptions, the system clock,
/// sys::run_dir() and the built-in account-service address.
DriverParts real_parts();

/// The system's resolver handle: cleans up the saved settings that point only at `ours`, then
/// the site exceptions, then repairs the entry an earlier run left.
std::shared_ptr<Resolver> system_resolver(const std::vector<std::string>& ours);

}  // namespace vexo::wireguard
