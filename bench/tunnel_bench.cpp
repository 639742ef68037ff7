// Tunnel bring-up to the first handshake and tear-down through the tunnel device module, against
// a bare scripted sequence (wireguard-go, wg set, ip addr/mtu/up, the routes) run in the same
// namespace lab against the same peer in the same run.
//
// Goals: bring-up at most the bare time + 300 ms (the driver's 250 ms handshake poll and the
// stand-ins' process starts); tear-down at most the bare time + 100 ms; no stop ever needs the
// KILL. Needs root and /dev/net/tun (it says why when it cannot run).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/sys.h"
#include "daemon/utun/utun.h"
#include "platform/wireguard-go/device.h"
#include "testing/netns.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vexo::testing::WgPeer;

const WgPeer* g_peer = nullptr;
constexpr const char* kName = "vexo-bench";
constexpr const char* kBareIface = "utun9";
constexpr const char* kKeyFile = "/run/vexo-lab/bench.key";
constexpr auto kDriverPoll = std::chrono::milliseconds(250);

// Seconds of each measured run, by series.
enum Series { kModuleUp, kBareUp, kModuleDown, kBareDown, kSeriesCount };
std::vector<double> g_seconds[kSeriesCount];

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool handshake_seen(const std::string& iface) {
  auto shakes = vexo::utun::latest_handshakes(iface);
  return shakes && shakes->find('\t') != std::string::npos &&
         shakes->find("\t0\n") == std::string::npos;
}

/// Polls for the first handshake every `poll`, at most 8 seconds, the first look at once.
bool wait_handshake(const std::string& iface, std::chrono::milliseconds poll) {
  const auto end = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < end) {
    if (handshake_seen(iface)) return true;
    std::this_thread::sleep_for(poll);
  }
  return false;
}

int run(std::vector<std::string> argv) {
  std::vector<char*> c;
  for (auto& a : argv) c.push_back(a.data());
  c.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, c[0], nullptr, nullptr, c.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The bare sequence's device process.
pid_t g_bare = -1;

bool bare_up() {
  std::vector<std::string> argv = {"wireguard-go", "-f", kBareIface};
  std::vector<char*> c;
  for (auto& a : argv) c.push_back(a.data());
  c.push_back(nullptr);
  std::string fg = "WG_PROCESS_FOREGROUND=1";
  char* env[] = {fg.data(), nullptr};
  if (::posix_spawnp(&g_bare, c[0], nullptr, nullptr, c.data(), env) != 0) return false;
  const std::string socket = std::string("/var/run/wireguard/") + kBareIface + ".sock";
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!vexo::utun::uapi(kBareIface, "get=1\n\n")) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string gw = vexo::testing::NetnsLab::kClientGateway;
  for (const auto& a : std::vector<std::vector<std::string>>{
           {"wg", "set", kBareIface, "private-key", kKeyFile, "peer", g_peer->server_public_key,
            "endpoint", g_peer->endpoint, "allowed-ips", "0.0.0.0/0", "persistent-keepalive", "25"},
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

void bare_down() {
  for (const char* d : {"0.0.0.0/1", "128.0.0.0/1"})
    run({"ip", "route", "del", d, "dev", kBareIface});
  run({"ip", "route", "del", "10.200.2.2/32"});
  ::kill(g_bare, SIGTERM);
  ::waitpid(g_bare, nullptr, 0);
  std::remove((std::string("/var/run/wireguard/") + kBareIface + ".sock").c_str());
}

bool module_up() {
  if (!vexo::utun::up(kName, g_peer->client_config(), vexo::utun::kRunDir)) return false;
  std::ifstream in(std::string(vexo::utun::kRunDir) + "/" + kName + ".name");
  const std::string iface{std::istreambuf_iterator<char>(in), {}};
  return wait_handshake(iface, kDriverPoll);
}

void BM_ModuleUp(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!module_up()) state.SkipWithError("bring-up failed");
    const double s = since(start);
    state.SetIterationTime(s);
    g_seconds[kModuleUp].push_back(s);
    const auto down_start = Clock::now();
    vexo::utun::down(kName);
    g_seconds[kModuleDown].push_back(since(down_start));
  }
}

void BM_BareUp(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!bare_up()) state.SkipWithError("bare bring-up failed");
    const double s = since(start);
    state.SetIterationTime(s);
    g_seconds[kBareUp].push_back(s);
    const auto down_start = Clock::now();
    bare_down();
    g_seconds[kBareDown].push_back(since(down_start));
  }
}

BENCHMARK(BM_BareUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void compare(const char* what, Series mine, Series bare, double allowance_ms) {
  const double m = median(g_seconds[mine]) * 1000, b = median(g_seconds[bare]) * 1000;
  if (b <= 0) return;
  std::printf(
      "%s: module %.0f ms, bare %.0f ms, ratio %.2fx, %+.0f ms (goal <= bare + %.0f ms) %s\n", what,
      m, b, m / b, m - b, allowance_ms, m - b <= allowance_ms ? "ok" : "OVER GOAL");
}

int run_benchmarks(int argc, char** argv) {
  {
    std::ofstream key(kKeyFile);
    key << g_peer->client_private_key << "\n";
  }
  ::chmod(kKeyFile, 0600);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n");
  compare("bring-up to first handshake", kModuleUp, kBareUp, 300);
  compare("tear-down", kModuleDown, kBareDown, 100);
  const uint64_t kills = vexo::wireguard_go::kill_fallbacks();
  std::printf("stops that needed the KILL: %llu (goal 0) %s\n",
              static_cast<unsigned long long>(kills), kills == 0 ? "ok" : "OVER GOAL");
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto why = vexo::testing::netns_unavailable()) {
    std::printf("tunnel_bench skipped: %s\n", why->c_str());
    return 0;
  }
  vexo::testing::NetnsLab lab;
  g_peer = &lab.start_peer();
  std::fflush(stdout);
  return lab.client().call([&] { return run_benchmarks(argc, argv); }, std::chrono::minutes(5));
}
