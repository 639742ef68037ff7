// The driver's life cycle: construction, connect, disconnect, shutdown, the kill switch's
// applications and the bypass routes.
#include "daemon/wireguard/wg_quick_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/sys.h"
#include "daemon/threads.h"

namespace vexo::wireguard {
namespace {

constexpr char kStopping[] = "the VEXO service is stopping";
constexpr size_t kMostConfigBytes = 1 << 20;

/// Every resolver address the fixed servers name.
std::vector<std::string> resolvers_of(const std::vector<Server>& servers) {
  std::vector<std::string> out;
  for (const Server& s : servers) {
    for (const auto& a : {s->default_dns, s->blocking_dns, s->ads_only_dns, s->plain_dns}) {
      if (a) out.push_back(a->text());
    }
  }
  return out;
}

/// Deletes the run copies an earlier process left in `dir` (they hold private keys).
void remove_run_copies(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_symlink(dir, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".conf") continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    (void)::unlink(entry.path().c_str());
  }
}

/// A flag that is true for the life of a scope.
class Raised {
 public:
  explicit Raised(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

Result<std::shared_ptr<WgQuickDriver>, std::string> WgQuickDriver::create(
    const std::vector<std::string>& configs, std::shared_ptr<firewall::Firewall> firewall,
    bool allow_lan, std::vector<std::string> bypass, DriverParts parts) {
  auto fixed = load_fixed(configs);
  if (!fixed) return Err(std::move(fixed).error());
  return create(std::move(fixed).value(), std::move(firewall), allow_lan, std::move(bypass),
                std::move(parts));
}

Result<std::vector<Server>, std::string> WgQuickDriver::load_fixed(
    const std::vector<std::string>& configs) {
  std::vector<Server> fixed;
  for (const std::string& path : configs) {
    auto loaded = ServerConf::load(path);
    if (!loaded) return Err(loaded.error());
    fixed.push_back(std::move(loaded).value());
  }
  return fixed;
}

Result<std::shared_ptr<WgQuickDriver>, std::string> WgQuickDriver::create(
    std::vector<Server> fixed, std::shared_ptr<firewall::Firewall> firewall, bool allow_lan,
    std::vector<std::string> bypass, DriverParts parts) {
  // The real resolver cleans saved settings, clears site exceptions and repairs its entry.
  std::shared_ptr<Resolver> dns = parts.resolver(resolvers_of(fixed));
  remove_run_copies(parts.run_dir);
  auto driver = std::make_shared<WgQuickDriver>(std::move(fixed), firewall, allow_lan,
                                                std::move(bypass), std::move(parts), dns);
  if (firewall) {
    if (auto reset = firewall->reset(); !reset) return Err(reset.error());
  }
  return driver;
}

WgQuickDriver::WgQuickDriver(std::vector<Server> fixed,
                             std::shared_ptr<firewall::Firewall> firewall, bool allow_lan,
                             std::vector<std::string> bypass, DriverParts parts,
                             std::shared_ptr<Resolver> dns)
    : bypass_(std::move(bypass)),
      fixed_(fixed.size()),
      firewall_(std::move(firewall)),
      parts_(std::move(parts)),
      dns_(std::move(dns)),
      servers_(std::move(fixed)),
      allow_lan_(allow_lan) {}

// ---------------------------------------------------------------------------------------------
// Server choice.

Server WgQuickDriver::target() const {
  NamedLock servers(servers_lock_);
  NamedLock selected(selected_lock_);
  if (servers_.empty()) return nullptr;
  if (selected_) {
    for (const Server& s : servers_) {
      if (s->id == *selected_) return s;
    }
  }
  return servers_.front();
}

Server WgQuickDriver::current() const {
  NamedLock active(active_lock_);
  if (active_) return active_;
  return target();
}

// ---------------------------------------------------------------------------------------------
// The kill switch.

Outcome WgQuickDriver::block_locked(const std::optional<std::string>& interface) {
  if (!firewall_) return {};
  // The server being connected (or about to be) must stay reachable: while a tunnel is up that
  // is the active server, even when another location has been chosen meanwhile.
  return block_locked(interface, current());
}

Outcome WgQuickDriver::block_locked(const std::optional<std::string>& interface,
                                    const Server& server) {
  if (!firewall_) return {};
  // After shutdown nothing may close the kill switch again: it must stay open once we exit.
  if (stop_.raised()) return Err(std::string(kStopping));
  firewall::Policy policy;
  policy.tunnel = interface;
  if (server) policy.endpoint = server->endpoint;
  policy.api_endpoint = parts_.api_endpoint;
  policy.allow_lan = allow_lan_;
  policy.bypass = bypass_;
  if (auto applied = firewall_->apply(policy); !applied) return applied;
  {
    NamedLock tunnel(tunnel_lock_);
    tunnel_ = interface;
  }
  kill_switch_ = true;
  return {};
}

Outcome WgQuickDriver::block(const std::optional<std::string>& interface) {
  NamedLock policy(policy_lock_);
  return block_locked(interface);
}

std::optional<std::string> WgQuickDriver::tunnel() const {
  NamedLock tunnel(tunnel_lock_);
  return tunnel_;
}

void WgQuickDriver::idle_locked() {
  // Once stopping, the kill switch is always lifted (the setting lives on in the settings file).
  if (always_require_ && !stop_.raised()) {
    if (auto blocked = block_locked(std::nullopt); !blocked) {
      daemon::log_line("always require: " + blocked.error());
    }
    return;
  }
  if (!firewall_) return;
  if (!firewall_->reset()) return;
  {
    NamedLock tunnel(tunnel_lock_);
    tunnel_.reset();
  }
  kill_switch_ = false;
}

void WgQuickDriver::idle() {
  NamedLock policy(policy_lock_);
  if (stop_.raised()) return;
  // Only a disconnected driver idles: a connect in progress or a tunnel that is up keeps its
  // kill switch.
  if (connecting_) return;
  {
    NamedLock active(active_lock_);
    if (active_) return;
  }
  idle_locked();
}

// ---------------------------------------------------------------------------------------------
// The run copy: the server's text without its DNS lines, private, in the run folder. It holds
// the private key, so it lives only while its tunnel does.

Outcome WgQuickDriver::write_run_copy(const ServerConf& server) {
  const std::filesystem::path& dir = parts_.run_dir;
  if (auto made = sys::make_dir(dir, false); !made) return made;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Err(sys::path_text(dir) + " is not a folder of this service");
  }
  std::string text;
  for (const std::string& line : without_dns(server.text)) text += line + "\n";
  const std::filesystem::path path = dir / (server.id + ".conf");
  {
    NamedLock copy(run_copy_lock_);
    run_copy_ = path;
  }
  // A fresh file renamed into place: never written through a link or a planted file.
  return files::replace_file(path, text, 0600);
}

void WgQuickDriver::remove_run_copy() {
  std::optional<std::filesystem::path> path;
  {
    NamedLock copy(run_copy_lock_);
    path = std::move(run_copy_);
    run_copy_.reset();
  }
  if (path) (void)::unlink(path->c_str());
}

// ---------------------------------------------------------------------------------------------
// Bypass routes.

std::vector<std::string> WgQuickDriver::routed_entries() const {
  std::vector<ip::Address> endpoints;
  {
    NamedLock servers(servers_lock_);
    for (const Server& s : servers_) endpoints.push_back(s->endpoint.address);
  }
  std::vector<std::string> out;
  for (const std::string& entry : bypass_) {
    auto net = ip::Network::parse(entry);
    bool own = false;
    if (net && net->prefix == net->address.bits()) {
      for (const ip::Address& e : endpoints) own = own || e == net->address;
    }
    if (!own) out.push_back(entry);
  }
  return out;
}

void WgQuickDriver::add_bypass_routes() {
  const std::vector<std::string> entries = routed_entries();
  if (entries.empty()) return;
  auto shown = sys::run("route", {"-n", "get", "default"});
  if (!shown) return;
  std::optional<std::string> gateway;
  for (std::string_view line : text::lines(shown->out)) {
    line = text::trim_space(line);
    constexpr std::string_view kGateway = "gateway:";
    if (line.substr(0, kGateway.size()) == kGateway) {
      gateway = std::string(text::trim_space(line.substr(kGateway.size())));
      break;
    }
  }
  if (!gateway) return;
  Bypass bypass{*gateway, {}};
  for (const std::string& entry : entries) {
    // A route that was there already (the add fails) belongs to someone else: never delete it.
    if (sys::run("route", {"-q", "-n", "add", "-inet", entry, "-gateway", *gateway})) {
      bypass.added.push_back(entry);
    }
  }
  NamedLock held(gateway_lock_);
  gateway_ = std::move(bypass);
}

void WgQuickDriver::remove_bypass_routes() {
  std::optional<Bypass> bypass;
  {
    NamedLock held(gateway_lock_);
    bypass = std::move(gateway_);
    gateway_.reset();
  }
  if (!bypass) return;
  for (const std::string& entry : bypass->added) {
    (void)sys::run("route", {"-q", "-n", "delete", "-inet", entry});
  }
}

// ---------------------------------------------------------------------------------------------
// Connect and disconnect.

void WgQuickDriver::down_active() {
  Server server;
  {
    // Not held across the device stop: status readers must not wait for a tear-down.
    NamedLock active(active_lock_);
    server = std::move(active_);
    active_.reset();
  }
  if (server) parts_.device->down(server->id);
  remove_run_copy();
}

bool WgQuickDriver::wait_for_handshake(const std::string& interface, const ServerConf& server) {
  Clock& clock = *parts_.clock;
  const auto start = clock.monotonic();
  bool probed = false;
  while (clock.monotonic() - start < parts_.handshake_wait) {
    if (stop_.raised()) return false;
    if (auto summary = parts_.device->latest_handshakes(interface)) {
      if (newest_handshake(*summary)) return true;
    }
    if (!probed) {
      // A peer without a keepalive starts no handshake until a packet wants to go through: on a
      // quiet machine none would. The device retries the handshake itself for this one packet.
      probed = true;
      const auto to = resolver_for(server, block_ads_, warn_threats_);
      parts_.device->send_probe(interface, to ? *to : server.endpoint.address);
    }
    clock.pause(parts_.handshake_poll, stop_);
  }
  return false;
}

Outcome WgQuickDriver::bring_up(Protocol protocol) {
  if (protocol != Protocol::WireGuard) {
    return Err(std::string(display_name(protocol)) + " is not available yet");
  }
  NamedLock work(work_lock_);
  Raised connecting(connecting_);
  // Each step first looks at the stop signal: a shutdown waits for this bring-up to end and then
  // tears down whatever it had set up.
  if (stop_.raised()) return Err(std::string(kStopping));
  // The server to connect to, not one whose tunnel an earlier failed connect left up: packets
  // to the target must pass from the first rule on.
  const Server server = target();
  {
    NamedLock policy(policy_lock_);
    if (auto blocked = block_locked(std::nullopt, server); !blocked) {
      return Err("the kill switch could not be enabled: " + blocked.error());
    }
  }
  done("kill switch");
  if (!server) return Err(std::string("sign in to connect"));
  // A tunnel that an earlier connect left up (its kill-switch step failed) goes first, also when
  // another location is the target now.
  remove_bypass_routes();
  down_active();
  done("tunnel left up");
  if (stop_.raised()) return Err(std::string(kStopping));

  if (auto copy = write_run_copy(*server); !copy) {
    remove_run_copy();
    return copy;
  }
  const std::filesystem::path copy = parts_.run_dir / (server->id + ".conf");
  const std::filesystem::path& source = std::filesystem::exists(copy) ? copy : server->path;
  auto text = files::read_file(source, kMostConfigBytes);
  if (!text) {
    remove_run_copy();
    return Err("cannot read " + sys::path_text(source) + ": " + text.error().text());
  }
  done("run copy");
  if (stop_.raised()) {
    remove_run_copy();
    return Err(std::string(kStopping));
  }
  if (auto up = parts_.device->up(server->id, *text); !up) {
    remove_run_copy();
    return up;
  }
  done("device");
  {
    NamedLock active(active_lock_);
    active_ = server;
  }
  if (stop_.raised()) return Err(std::string(kStopping));

  const std::string interface = parts_.device->interface_of(*server);
  if (auto blocked = block(interface); !blocked) return blocked;
  done("kill switch with the tunnel");
  if (stop_.raised()) return Err(std::string(kStopping));
  add_bypass_routes();
  done("bypass routes");
  if (stop_.raised()) return Err(std::string(kStopping));
  if (auto resolver = resolver_for(*server, block_ads_, warn_threats_)) {
    if (auto set = dns_->apply(resolver->text(), interface); !set) {
      // Connected without the resolver of the chosen protections is not connected as asked.
      remove_bypass_routes();
      down_active();
      dns_->restore();
      (void)block(std::nullopt);
      return Err("the system resolver could not be set: " + set.error());
    }
  }
  done("system resolver");
  if (wait_for_handshake(interface, *server)) {
    done("handshake");
    return {};
  }
  if (stop_.raised()) return Err(std::string(kStopping));
  remove_bypass_routes();
  down_active();
  (void)block(std::nullopt);
  return Err(std::string("the server did not answer"));
}

void WgQuickDriver::tear_down_locked() {
  remove_bypass_routes();
  done("bypass routes");
  // The device's stop waits for the system to remove its interface, and the kill switch's reset
  // for the packet filter; neither needs the other, and with the bypass routes gone nothing is
  // sent past the tunnel meanwhile that the disconnect would not let out a moment later.
  daemon::together({[this] { down_active(); },
                    [this] {
                      dns_->restore();
                      dns_->clear_allowed();
                      NamedLock policy(policy_lock_);
                      idle_locked();
                    }});
  done("device | resolver and kill switch");
}

void WgQuickDriver::tear_down() {
  NamedLock work(work_lock_);
  tear_down_locked();
}

void WgQuickDriver::shutdown() {
  always_require_ = false;
  stop_.raise();
  // A bring-up in progress notices the signal at its next step and returns; then this runs.
  NamedLock work(work_lock_);
  tear_down_locked();
}

void WgQuickDriver::drop_tunnel() {
  NamedLock work(work_lock_);
  remove_bypass_routes();
  down_active();
  (void)block(std::nullopt);
}

}  // namespace vexo::wireguard
