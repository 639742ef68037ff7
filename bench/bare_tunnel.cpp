/*
 * Brings a WireGuard tunnel up and down by starting wireguard-go and running the wg and ip tools
 * one after another. The constructor writes the key file that up() hands to wg, and up() leaves
 * the process id that down() signals, so the calls go constructor, up(), down(). The interface
 * name and the key path are fixed, so one tunnel can exist at a time. The timing and reporting
 * helpers are free functions.
 */
#include "bare_tunnel.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/core/base/process.h"
#include "daemon/utun/utun.h"

namespace vexo::bench {
namespace {

constexpr const char* kBareIface = "utun9";
constexpr const char* kKeyFile = "/run/vexo-lab/bench.key";

// Text without a tab names no peer, and a time of 0 is a peer that has not shaken hands:
// "KEY\t0\n" gives false, "KEY\t1700000000\n" gives true.
bool handshake_seen(const std::string& iface) {
  auto shakes = utun::latest_handshakes(iface);
  return shakes && shakes->find('\t') != std::string::npos &&
         shakes->find("\t0\n") == std::string::npos;
}

}  // namespace

double since(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

bool wait_handshake(const std::string& iface, std::chrono::milliseconds poll) {
  const auto end = BenchClock::now() + std::chrono::seconds(8);
  while (BenchClock::now() < end) {
    if (handshake_seen(iface)) return true;
    std::this_thread::sleep_for(poll);
  }
  return false;
}

int run(std::vector<std::string> argv) {
  process::Spawn spawn;
  const auto started = spawn.start({std::move(argv), "", std::nullopt});
  return started ? process::wait(*started) : -1;
}

BareTunnel::BareTunnel(const testing::WgPeer& peer) : peer_(peer) {
  {
    std::ofstream key(kKeyFile);
    key << peer_.client_private_key << "\n";
  }
  ::chmod(kKeyFile, 0600);
}

bool BareTunnel::up() {
  process::Spawn spawn;
  // Staying in the foreground keeps the process our direct child, so pid_ is the one down()
  // signals and reaps.
  const auto started = spawn.start({{"wireguard-go", "-f", kBareIface},
                                    "",
                                    std::vector<std::string>{"WG_PROCESS_FOREGROUND=1"}});
  if (!started) return false;
  pid_ = *started;
  const auto end = BenchClock::now() + std::chrono::seconds(5);
  // wg can configure the device only once its control socket answers.
  while (!utun::uapi(kBareIface, "get=1\n\n")) {
    if (BenchClock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string gw = testing::NetnsLab::kClientGateway;
  // Order matters: the /32 route goes in before the two /1 routes, which together cover all of
  // IPv4 and beat a default route without replacing it. The longer /32 prefix keeps that host's
  // traffic outside the tunnel.
  for (const auto& a : std::vector<std::vector<std::string>>{
           {"wg", "set", kBareIface, "private-key", kKeyFile, "peer", peer_.server_public_key,
            "endpoint", peer_.endpoint, "allowed-ips", "0.0.0.0/0", "persistent-keepalive", "25"},
           {"ip", "addr", "add", "10.99.0.2/32", "dev", kBareIface},
           {"ip", "link", "set", kBareIface, "mtu", "1420"},
           {"ip", "link", "set", kBareIface, "up"},
           {"ip", "route", "add", "10.200.2.2/32", "via", gw},
           {"ip", "route", "add", "0.0.0.0/1", "dev", kBareIface},
           {"ip", "route", "add", "128.0.0.0/1", "dev", kBareIface},
       }) {
    if (run(a) != 0) return false;
  }
  return wait_handshake(kBareIface, std::chrono::milliseconds(1));
}

void BareTunnel::down() {
  for (const char* d : {"0.0.0.0/1", "128.0.0.0/1"}) {
    run({"ip", "route", "del", d, "dev", kBareIface});
  }
  // This route is not bound to the tunnel device and would outlive it, making the next up() fail
  // on its "route add".
  run({"ip", "route", "del", "10.200.2.2/32"});
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  std::remove((std::string("/var/run/wireguard/") + kBareIface + ".sock").c_str());
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An even count takes the upper middle value: of 8 samples, the fifth smallest.
  return v[v.size() / 2];
}

void compare(const char* what, const char* mine, const std::vector<double>& measured,
             const std::vector<double>& bare, double allowance_ms) {
  const double m = median(measured) * 1000, b = median(bare) * 1000;
  if (b <= 0) return;
  std::printf("%s: %s %.0f ms, bare %.0f ms, ratio %.2fx, %+.0f ms (goal <= bare + %.0f ms) %s\n",
              what, mine, m, b, m / b, m - b, allowance_ms,
              m - b <= allowance_ms ? "ok" : "OVER GOAL");
}

}  // namespace vexo::bench
