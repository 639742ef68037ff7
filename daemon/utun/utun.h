// The tunnel device: one WireGuard tunnel on a utun interface, with its addresses, MTU and
// routes, configured over the device's control socket, and a watcher that keeps the server's
// own route on the physical gateway while that changes. Tunnels are registered by name in one
// process-wide table; `down` undoes exactly what `up` did.
//
// Thread safety: every function may be called from any thread. The table is under the lock
// "tunnels" (held for lookups and changes only, never across a tool run or a device stop); each
// tunnel's server route is under its own lock "endpoint route", shared with its watcher.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/base/named_lock.h"
#include "app/core/base/result.h"
#include "daemon/utun/conf.h"
#include "daemon/utun/device.h"

namespace vexo::utun {

/// The folder of the control sockets ("<interface>.sock") and name files ("<name>.name").
inline constexpr const char* kRunDir = "/var/run/wireguard";

/// Brings up the tunnel `name` from the configuration `text`, writing its name file (the
/// interface name, no line end) into `run_dir`. A tunnel already under `name` is taken down
/// first. On failure nothing of the attempt is left and the error is the first failing step's.
Result<void, std::string> up(const std::string& name, std::string_view text,
                             const std::filesystem::path& run_dir);

/// Takes the tunnel `name` down: routes, server route, name file, device, control socket.
/// Returns when all is gone. A name without a tunnel does nothing.
void down(const std::string& name);

/// One "<public key hex>\t<last handshake seconds>\n" line per peer of the device on `iface`;
/// none when the control socket cannot be asked.
std::optional<std::string> latest_handshakes(const std::string& iface);

/// One control-socket exchange with the device on `iface`: `request` (closed by its empty
/// line) out, the answer's key=value pairs back. A non-zero "errno" is "WireGuard refused the
/// config (errno {n})". Neither the request nor the answer may be logged: both can carry the
/// private key.
using Pairs = std::vector<std::pair<std::string, std::string>>;
Result<Pairs, std::string> uapi(const std::string& iface, const std::string& request);

/// The default route: its gateway (when it has one) and the MTU of its interface.
struct DefaultRoute {
  std::optional<std::string> gateway;
  std::optional<unsigned> mtu;
  friend bool operator==(const DefaultRoute&, const DefaultRoute&) = default;
};
DefaultRoute default_route();

/// Set once by `down`; wakes a watcher sleeping on it.
class StopFlag {
 public:
  void set();
  bool is_set() const { return set_.load(); }
  /// Sleeps `how_long` or until the flag is set; true when it is set.
  bool wait_for(std::chrono::milliseconds how_long);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
};

/// The server's host route while it is installed, shared by a tunnel and its watcher.
struct EndpointRoute {
  NamedMutex lock{"endpoint route"};
  std::optional<std::string> destination;  ///< "<server>/32"
};

/// Keeps "<server>/32" routed through the current default gateway until `stop` is set,
/// checking every `interval`. `seen` is the gateway the route was added through (if any).
void watch_gateway(const std::string& server, std::optional<std::string> seen,
                   const std::shared_ptr<EndpointRoute>& route,
                   const std::shared_ptr<StopFlag>& stop,
                   std::chrono::milliseconds interval = std::chrono::seconds(2));

/// Stops wireguard-go children that an earlier daemon left behind (it recorded their pids).
/// Also done once before the first tunnel of the process is made.
void sweep_leftovers();

// ------------------------------------------------------------------------------------------------
// Building blocks, public for the tests.

/// The first free "utun<N>" (N from 4 to 255) among the `ifconfig -l` names, or
/// "no free utun interface".
Result<std::string, std::string> free_interface(std::string_view names);
/// The tunnel MTU for an outer MTU: 80 less, at least 1280; 1420 when unknown.
unsigned tunnel_mtu(std::optional<unsigned> outer);
/// The routes into the tunnel for its allowed IPs: a whole address family becomes two halves.
std::vector<ip::Network> tunnel_routes(const std::vector<ip::Network>& allowed_ips);
/// Worker threads for `processors` (0 when unknown): 2 to 8, else 4.
int worker_threads(unsigned processors);
/// The handshake summary of a "get=1" answer.
std::string handshake_summary(const Pairs& answer);
/// The value of "<field>:" in a `route -n get` answer.
std::optional<std::string> route_field(std::string_view answer, std::string_view field);
/// The number after the first "mtu" token of an `ifconfig <if>` answer.
std::optional<unsigned> mtu_of(std::string_view answer);

/// Test seam: while alive, devices come from `factory` and the control sockets and name files
/// are looked for in `run_dir` instead of kRunDir. Not nestable.
class ScopedDevices {
 public:
  ScopedDevices(DeviceFactory factory, std::filesystem::path run_dir);
  ~ScopedDevices();
  ScopedDevices(const ScopedDevices&) = delete;
  ScopedDevices& operator=(const ScopedDevices&) = delete;
};

}  // namespace vexo::utun
