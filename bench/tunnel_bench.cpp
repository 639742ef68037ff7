// Tunnel bring-up to the first handshake and tear-down through the tunnel device module, against
// a bare scripted sequence (wireguard-go, wg set, ip addr/mtu/up, the routes) run in the same
// namespace lab against the same peer in the same run.
//
// Goals: bring-up at most the bare time + 300 ms (the driver's 250 ms handshake poll and the
// stand-ins' process starts); tear-down at most the bare time + 100 ms; no stop ever needs the
// KILL. Needs root and /dev/net/tun (it says why when it cannot run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bare_tunnel.h"
#include "daemon/sys.h"
#include "daemon/utun/utun.h"
#include "platform/wireguard-go/launcher.h"
#include "testing/netns.h"

namespace {

using vexo::bench::BenchClock;
using vexo::bench::since;
using vexo::testing::WgPeer;
using Clock = BenchClock;

const WgPeer* g_peer = nullptr;
vexo::bench::BareTunnel* g_bare = nullptr;
constexpr const char* kName = "vexo-bench";
constexpr auto kDriverPoll = std::chrono::milliseconds(250);

// Seconds of each measured run, by series.
enum Series { kModuleUp, kBareUp, kModuleDown, kBareDown, kSeriesCount };
std::vector<double> g_seconds[kSeriesCount];

bool module_up() {
  if (!vexo::utun::up(kName, g_peer->client_config(), vexo::utun::kRunDir)) return false;
  std::ifstream in(std::string(vexo::utun::kRunDir) + "/" + kName + ".name");
  const std::string iface{std::istreambuf_iterator<char>(in), {}};
  return vexo::bench::wait_handshake(iface, kDriverPoll);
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
    if (!g_bare->up()) state.SkipWithError("bare bring-up failed");
    const double s = since(start);
    state.SetIterationTime(s);
    g_seconds[kBareUp].push_back(s);
    const auto down_start = Clock::now();
    g_bare->down();
    g_seconds[kBareDown].push_back(since(down_start));
  }
}

BENCHMARK(BM_BareUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void compare(const char* what, Series mine, Series bare, double allowance_ms) {
  vexo::bench::compare(what, "module", g_seconds[mine], g_seconds[bare], allowance_ms);
}

int run_benchmarks(int argc, char** argv) {
  vexo::bench::BareTunnel bare(*g_peer);
  g_bare = &bare;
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
