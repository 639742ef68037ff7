/*
 * Turns a configuration text into a running device with addresses, an MTU and routes, and takes
 * all of it away again. up drops any tunnel of that name, parses the text, picks a free interface,
 * starts the device and calls configure; the tunnel is registered even when configure failed, so
 * tear_down cleans up in both cases. The registry is shared under tunnels_lock, which is released
 * before tools run. For an IPv4 endpoint a watcher thread moves the server's route when the
 * default gateway changes, sharing that route's state and a stop flag with tear_down.
 */
#include "daemon/utun/utun.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "daemon/utun/utun_internal.h"
#include "platform/wireguard-go/launcher.h"

namespace vexo::utun {
namespace {

using Outcome = Result<void, std::string>;

// What one up made and down must undo. tear_down has to run before this is destroyed, because a
// std::thread that is still joinable ends the process in its destructor. The endpoint route and
// the stop flag are shared pointers, of which the watcher keeps its own copies.
struct Tunnel {
  RunningDevicePtr device;
  std::string iface;
  std::filesystem::path name_file;  // where up wrote it, so that down removes that one
  std::vector<std::string> routes;  // destinations into the tunnel, in the order added
  std::shared_ptr<EndpointRoute> endpoint_route = std::make_shared<EndpointRoute>();
  std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>();
  std::thread watcher;
};

// The registry of running tunnels by name.
NamedMutex tunnels_lock{"tunnels"};
std::optional<std::map<std::string, std::unique_ptr<Tunnel>>> tunnels;  // under tunnels_lock

// The test seam; set only while a ScopedDevices is alive.
std::mutex seam_mutex;
std::optional<DeviceFactory> test_factory;          // under seam_mutex
std::optional<std::filesystem::path> test_run_dir;  // under seam_mutex

std::filesystem::path record_dir() {
  return sys::run_dir();
}

const char* family(const std::string& destination) {
  return destination.find(':') != std::string::npos ? "-inet6" : "-inet";
}

/// Deletes the server route through whatever gateway it has; the outcome does not matter.
void delete_host_route(const std::string& destination) {
  (void)sys::run("route", {"-q", "-n", "delete", "-inet", destination});
}

bool add_host_route(const std::string& destination, const std::string& gateway) {
  return sys::run("route", {"-q", "-n", "add", "-inet", destination, gateway}).ok();
}

/// Undoes what the tunnel set up. Runs tools, so never under "tunnels".
void tear_down(Tunnel& t) {
  // Comes first, so that a watcher waiting for the route's lock gives up once it has it, rather
  // than add the server route again after the delete below.
  t.stop->set();
  // The routes are independent of one another: all deleted at once.
  std::vector<std::function<void()>> deletes;
  for (const std::string& destination : t.routes) {
    deletes.push_back([&t, &destination] {
      (void)sys::run(
          "route", {"-q", "-n", "delete", family(destination), destination, "-interface", t.iface});
    });
  }
  // Waits for a gateway change in progress, then takes the destination out and deletes the route
  // whatever its gateway is by now. With nothing recorded no tool runs.
  deletes.push_back([&t] {
    NamedLock hold(t.endpoint_route->lock);
    if (auto destination = std::exchange(t.endpoint_route->destination, std::nullopt)) {
      delete_host_route(*destination);
    }
  });
  daemon::together(std::move(deletes));
  // Joined with the route's lock free: the watcher may need it to reach its stop check, so joining
  // while holding it would hang.
  if (t.watcher.joinable()) t.watcher.join();
  std::error_code ec;
  if (!t.name_file.empty()) std::filesystem::remove(t.name_file, ec);
  t.device.reset();
  std::filesystem::remove(run_dir() / (t.iface + ".sock"), ec);
}

Outcome ifconfig(const std::vector<std::string>& args) {
  auto r = sys::run("ifconfig", args);
  if (!r) return Err(std::move(r).error());
  return {};
}

Outcome write_name_file(const std::filesystem::path& folder, const std::string& name,
                        const std::string& iface) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Err(ec.message());
  // A run file root writes: only in a folder nobody else can change.
  auto dir = files::open_owned_folder(folder);
  if (!dir) return Err(std::move(dir).error());
  auto w = files::replace_file_at(dir->get(), name + ".name", iface, 0644);
  if (!w) return Err(error_text(w.error()));
  return {};
}

/// The first failure among `outcomes`, in their order.
Outcome first_failure(std::vector<Outcome>& outcomes) {
  for (Outcome& o : outcomes) {
    if (!o) return o;
  }
  return {};
}

/// Steps after the device exists: configuration, addresses, MTU, routes, name file. Steps that
/// do not depend on one another run at the same time (each is a tool run of its own); a failure
/// is the first one in the order of the steps.
Outcome configure(Tunnel& t, const Conf& conf, const std::string& name,
                  const std::filesystem::path& folder, const DefaultRoute& outer) {
  // The device's configuration, its addresses, its MTU and the interface going up: none needs
  // another, and nothing is routed to the interface before all are done. Outcomes in the order
  // of the steps.
  const size_t n = conf.addresses.size();
  // One slot for each job: 0 the configuration, 1 to n the addresses, n + 1 the MTU, n + 2 up; two
  // addresses make five. No lock is needed because no two jobs write the same slot.
  std::vector<Outcome> set(n + 3);
  std::vector<std::function<void()>> setting = {
      [&] {
        if (auto r = uapi(t.iface, set_request(conf)); !r) set[0] = Err(std::move(r).error());
      },
      [&] {
        set[n + 1] = ifconfig({t.iface, "mtu", std::to_string(tunnel_mtu(outer.mtu))});
      },
      [&] {
        set[n + 2] = ifconfig({t.iface, "up"});
      }};
  for (size_t i = 0; i < n; ++i) {
    setting.push_back([&, i] {
      const ip::Network& a = conf.addresses[i];
      // An IPv4 address is given twice, as the local and the far end, because the interface is
      // point-to-point; IPv6 takes the network alone.
      set[1 + i] = a.address.is_v6()
                       ? ifconfig({t.iface, "inet6", a.text(), "alias"})
                       : ifconfig({t.iface, "inet", a.text(), a.address.text(), "alias"});
    });
  }
  daemon::together(std::move(setting));
  // Returns before any route is added, so no traffic is routed to an interface that is not fully
  // set up.
  if (auto failed = first_failure(set); !failed) return failed;

  // The server's own route, the routes into the tunnel and the name file.
  const std::vector<ip::Network> routes = tunnel_routes(conf.allowed_ips);
  std::vector<Outcome> routed(routes.size());
  Outcome named;
  std::vector<std::function<void()>> routing = {
      [&] { named = write_name_file(folder, name, t.iface); }};
  // Without a route of its own through the outer gateway, the device's packets to the server could
  // follow the tunnel's routes back into the tunnel. A failed add does not fail up: it is left
  // unrecorded, and the watcher tries again at the next gateway change.
  if (conf.endpoint.address.is_v4() && outer.gateway) {
    routing.push_back([&] {
      const std::string destination = conf.endpoint.address.text() + "/32";
      // A route to the same host that is already there would make the add fail.
      delete_host_route(destination);
      if (add_host_route(destination, *outer.gateway)) {
        NamedLock hold(t.endpoint_route->lock);
        t.endpoint_route->destination = destination;
      }
    });
  }
  for (size_t i = 0; i < routes.size(); ++i) {
    routing.push_back([&, i] {
      const std::string destination = routes[i].text();
      auto r = sys::run(
          "route", {"-q", "-n", "add", family(destination), destination, "-interface", t.iface});
      if (!r) routed[i] = Err(std::move(r).error());
    });
  }
  daemon::together(std::move(routing));
  // Every route that was added is taken down again by `down`, also after a failure.
  for (size_t i = 0; i < routes.size(); ++i) {
    // A route whose add failed may belong to something else, so it is not listed and down leaves
    // it alone.
    if (routed[i]) t.routes.push_back(routes[i].text());
  }
  // Started after the first server route is settled, so the two do not compete for it. It runs
  // even with no gateway yet and adds the route when one appears.
  if (conf.endpoint.address.is_v4()) {
    try {
      t.watcher =
          std::thread(watch_gateway, conf.endpoint.address.text(), outer.gateway, t.endpoint_route,
                      t.stop, std::chrono::milliseconds(std::chrono::seconds(2)));
    } catch (const std::system_error& e) {
      return Err("could not start the gateway watcher: " + std::string(e.what()));
    }
  }
  if (auto failed = first_failure(routed); !failed) return failed;
  return named;
}

}  // namespace

std::filesystem::path run_dir() {
  std::lock_guard<std::mutex> hold(seam_mutex);
  return test_run_dir ? *test_run_dir : std::filesystem::path(kRunDir);
}

DeviceFactory device_factory() {
  std::lock_guard<std::mutex> hold(seam_mutex);
  if (test_factory) return *test_factory;
  return [](const std::string& iface, int threads) -> Result<RunningDevicePtr, std::string> {
    // Only what the daemon's checked tool path holds may run as the device.
    auto setpriv = sys::find_tool("setpriv");
    if (!setpriv) return Err(std::string("setpriv is not installed"));
    auto program = sys::find_tool("wireguard-go");
    if (!program) return Err(std::string("wireguard-go is not installed"));
    (void)sys::make_dir(record_dir(), false);
    return wireguard_go::start_device(record_dir(), {*setpriv, *program}, iface, threads);
  };
}

void sweep_leftovers() {
  {
    std::lock_guard<std::mutex> hold(seam_mutex);
    // The sweep works on the real record folder, which a test factory does not replace.
    if (test_factory) return;
  }
  wireguard_go::sweep(record_dir(), sys::find_tool("wireguard-go"));
}

Result<void, std::string> up(const std::string& name, std::string_view text,
                             const std::filesystem::path& folder) {
  static std::once_flag swept;
  std::call_once(swept, sweep_leftovers);
  // The old tunnel goes before the text is read, so a refused text leaves no tunnel of this name.
  down(name);
  auto conf = parse(text);
  if (!conf) return Err(std::move(conf).error());
  // The interface names and the default route are independent reads: both at once.
  Result<sys::RunOutput, std::string> names = Err(std::string());
  DefaultRoute outer;
  daemon::together(
      {[&] { names = sys::run("ifconfig", {"-l"}); }, [&] { outer = default_route(); }});
  if (!names) return Err(std::move(names).error());
  auto iface = free_interface(names->out);
  if (!iface) return Err(std::move(iface).error());
  // sysconf gives -1 when it cannot tell; that becomes 0, for which worker_threads has a default.
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  auto device = device_factory()(*iface, worker_threads(processors > 0 ? processors : 0));
  if (!device) return Err("could not create the tunnel: " + device.error());

  auto tunnel = std::make_unique<Tunnel>();
  tunnel->device = std::move(*device);
  tunnel->iface = *iface;
  tunnel->name_file = folder / (name + ".name");
  // A failure is not returned at once: the tunnel already owns the device and perhaps some routes,
  // and down takes them away below.
  Outcome configured = configure(*tunnel, *conf, name, folder, outer);

  std::unique_ptr<Tunnel> replaced;
  {
    NamedLock hold(tunnels_lock);
    if (!tunnels) tunnels.emplace();
    auto& slot = (*tunnels)[name];
    replaced = std::exchange(slot, std::move(tunnel));
  }
  if (replaced) tear_down(*replaced);
  if (!configured) {
    down(name);
    return configured;
  }
  return {};
}

// An unknown name is accepted and does nothing. The entry is taken out under the lock, so of two
// calls at the same time only one tears the tunnel down.
void down(const std::string& name) {
  std::unique_ptr<Tunnel> t;
  {
    NamedLock hold(tunnels_lock);
    if (!tunnels) return;
    auto it = tunnels->find(name);
    if (it == tunnels->end()) return;
    t = std::move(it->second);
    tunnels->erase(it);
  }
  tear_down(*t);
}

DefaultRoute default_route() {
  DefaultRoute route;
  auto answer = sys::run("route", {"-n", "get", "default"});
  if (!answer) return route;
  if (auto gateway = route_field(answer->out, "gateway")) {
    // Only an address can be a next hop (macOS also prints "link#5" for interface routes).
    if (auto a = ip::Address::parse(*gateway)) route.gateway = a->text();
  }
  auto iface = route_field(answer->out, "interface");
  if (!iface) return route;
  auto shown = sys::run("ifconfig", {*iface});
  if (shown) route.mtu = mtu_of(shown->out);
  return route;
}

void StopFlag::set() {
  {
    // Set under the mutex: otherwise a waiter that has just found the flag clear but is not asleep
    // yet would miss the notification.
    std::lock_guard<std::mutex> hold(mutex_);
    set_.store(true);
  }
  woken_.notify_all();
}

bool StopFlag::wait_for(std::chrono::milliseconds how_long) {
  std::unique_lock<std::mutex> hold(mutex_);
  return woken_.wait_for(hold, how_long, [this] { return set_.load(); });
}

void watch_gateway(const std::string& server, std::optional<std::string> seen,
                   const std::shared_ptr<EndpointRoute>& route,
                   const std::shared_ptr<StopFlag>& stop, std::chrono::milliseconds interval) {
  const std::string destination = server + "/32";
  std::optional<std::string> last = std::move(seen);
  while (!stop->is_set()) {
    if (stop->wait_for(interval)) return;
    std::optional<std::string> gateway = default_route().gateway;
    // `last` is updated even when the add failed, so a gateway that refuses the route is tried
    // once and not at every interval.
    if (gateway == last) continue;
    NamedLock hold(route->lock);
    // tear_down may have set the flag and deleted the route while this waited; going on would
    // bring the route back.
    if (stop->is_set()) return;
    delete_host_route(destination);
    route->destination.reset();
    if (gateway && add_host_route(destination, *gateway)) route->destination = destination;
    last = std::move(gateway);
  }
}

Result<std::string, std::string> free_interface(std::string_view names) {
  std::set<std::string_view> taken;
  while (!names.empty()) {
    const size_t start = names.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    names.remove_prefix(start);
    const size_t end = names.find_first_of(" \t\r\n");
    taken.insert(names.substr(0, end));
    names.remove_prefix(end == std::string_view::npos ? names.size() : end);
  }
  // With "lo0 utun4 utun5" the result is utun6; numbers below 4 are not offered.
  for (int n = 4; n <= 255; ++n) {
    std::string name = "utun" + std::to_string(n);
    if (!taken.contains(name)) return name;
  }
  return Err(std::string("no free utun interface"));
}

unsigned tunnel_mtu(std::optional<unsigned> outer) {
  if (!outer) return 1420;
  // 1500 gives 1420, and 1300 gives 1220, raised to 1280. Below 80 the unsigned subtraction would
  // wrap round, so it counts as 0 and also ends at 1280.
  const unsigned m = *outer < 80 ? 0 : *outer - 80;
  return std::max(m, 1280u);
}

std::vector<ip::Network> tunnel_routes(const std::vector<ip::Network>& allowed_ips) {
  std::vector<ip::Network> routes;
  for (const ip::Network& net : allowed_ips) {
    if (net.prefix == 0 && net.address.is_v4()) {
      routes.push_back({ip::Address::v4(0, 0, 0, 0), 1});
      routes.push_back({ip::Address::v4(128, 0, 0, 0), 1});
    } else if (net.prefix == 0) {
      routes.push_back({*ip::Address::parse("::"), 1});
      routes.push_back({*ip::Address::parse("8000::"), 1});
    } else {
      routes.push_back(net);
    }
  }
  return routes;
}

int worker_threads(unsigned processors) {
  if (processors == 0) return 4;
  // For example, 1 gives 2, 6 stays 6 and 32 gives 8.
  return static_cast<int>(std::clamp(processors, 2u, 8u));
}

std::optional<std::string> route_field(std::string_view answer, std::string_view field) {
  for (std::string_view line : text::lines(answer)) {
    line = text::trim_space(line);
    // The colon must follow the field directly, so "route" does not match "route to: default". A
    // field with nothing after its colon gives an empty string, not none.
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      return std::string(text::trim_space(line.substr(field.size() + 1)));
    }
  }
  return std::nullopt;
}

std::optional<unsigned> mtu_of(std::string_view answer) {
  bool next = false;
  while (!answer.empty()) {
    const size_t start = answer.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    answer.remove_prefix(start);
    const size_t end = answer.find_first_of(" \t\r\n");
    const std::string_view token = answer.substr(0, end);
    // Looks only at the token right after the first "mtu": "mtu 1500" gives 1500, while "+1500" or
    // a word gives none.
    if (next) {
      auto n = text::parse_decimal(token, UINT32_MAX);
      if (!n || token.starts_with('+')) return std::nullopt;
      return static_cast<unsigned>(*n);
    }
    next = token == "mtu";
    answer.remove_prefix(end == std::string_view::npos ? answer.size() : end);
  }
  return std::nullopt;
}

ScopedDevices::ScopedDevices(DeviceFactory factory, std::filesystem::path dir) {
  std::lock_guard<std::mutex> hold(seam_mutex);
  test_factory = std::move(factory);
  test_run_dir = std::move(dir);
}

ScopedDevices::~ScopedDevices() {
  // Clears the seam rather than restoring an earlier one, so these must not be nested. Tunnels
  // made under it have to be down by now, since tear_down asks run_dir() where the socket is.
  std::lock_guard<std::mutex> hold(seam_mutex);
  test_factory.reset();
  test_run_dir.reset();
}

}  // namespace vexo::utun
