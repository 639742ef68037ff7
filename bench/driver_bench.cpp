// Connect and disconnect through the real daemon's socket on the WireGuard driver (request to
// the status that says connected, or disconnected), against the bare scripted bring-up and
// tear-down, in the same namespace lab against the same peer in the same run; and how fast a
// status answers while a connect runs.
//
// Goals: connect at most the bare time + 60 ms, disconnect at most the bare time + 40 ms,
// status during a connect under 10 ms at the 99th percentile. Then the same driver in this
// process, step by step, with every tool run inside each step, to show where the time goes.
// Needs root (says why otherwise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/core/base/process.h"
#include "bare_tunnel.h"
#include "daemon/firewall/pf.h"
#include "daemon/sys.h"
#include "daemon/wireguard/wg_quick_driver.h"
#include "testing/daemon_process.h"
#include "testing/netns.h"

namespace {

using vexo::bench::BenchClock;
using vexo::bench::since;
using Kind = vexo::TunnelState::Kind;

const vexo::testing::WgPeer* g_peer = nullptr;
vexo::bench::BareTunnel* g_bare = nullptr;
std::string g_socket;

enum Series { kDaemonUp, kBareUp, kDaemonDown, kBareDown, kSeriesCount };
std::vector<double> g_seconds[kSeriesCount];
std::vector<double> g_status_ms;  // every status round trip while a connect ran

/// One status through the socket, timed.
vexo::ipc::Status timed_status(bool record) {
  const auto start = BenchClock::now();
  vexo::testing::Connection c(g_socket);
  auto st = vexo::testing::status_of(c.ask(vexo::ipc::Request{vexo::ipc::Request::Status{}}));
  if (record) g_status_ms.push_back(since(start) * 1000);
  return st;
}

/// Sends `request`, then polls the status every 2 ms until its state is `until`.
bool until_state(const vexo::ipc::Request& request, Kind until, bool record) {
  {
    vexo::testing::Connection c(g_socket);
    (void)c.ask(request);
  }
  const auto end = BenchClock::now() + std::chrono::seconds(15);
  while (BenchClock::now() < end) {
    const auto st = timed_status(record);
    if (st.state.is(until)) return true;
    if (st.state.is(Kind::Error)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void BM_DaemonConnect(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (!until_state(vexo::ipc::Request{vexo::ipc::Request::Connect{vexo::Protocol::WireGuard}},
                     Kind::Connected, true)) {
      state.SkipWithError("connect failed");
    }
    const double s = since(start);
    state.SetIterationTime(s);
    g_seconds[kDaemonUp].push_back(s);
    const auto down_start = BenchClock::now();
    if (!until_state(vexo::ipc::Request{vexo::ipc::Request::Disconnect{}}, Kind::Disconnected,
                     false)) {
      state.SkipWithError("disconnect failed");
    }
    g_seconds[kDaemonDown].push_back(since(down_start));
  }
}

void BM_BareUp(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (!g_bare->up()) state.SkipWithError("bare bring-up failed");
    const double s = since(start);
    state.SetIterationTime(s);
    g_seconds[kBareUp].push_back(s);
    const auto down_start = BenchClock::now();
    g_bare->down();
    g_seconds[kBareDown].push_back(since(down_start));
  }
}

BENCHMARK(BM_BareUp)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonConnect)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

pid_t start_daemon(const std::string& scratch) {
  const std::string conf = scratch + "/bench-1.conf";
  std::ofstream(conf) << g_peer->client_config();
  std::vector<std::string> argv = {vexo::testing::DaemonProcess::binary(),
                                   "--wg-config",
                                   conf,
                                   "--socket",
                                   g_socket,
                                   "--state",
                                   scratch + "/state",
                                   "--settings",
                                   scratch + "/settings"};
  vexo::process::Spawn spawn;
  spawn.null(STDOUT_FILENO);
  spawn.open(STDERR_FILENO, scratch + "/daemon.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string file = argv[0];
  const auto started = spawn.start({std::move(argv), file, std::nullopt});
  const pid_t pid = started ? *started : -1;
  const auto end = BenchClock::now() + std::chrono::seconds(10);
  while (BenchClock::now() < end && !vexo::testing::Connection(g_socket).connected()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

/// Where a connect and a disconnect spend their time: the same driver with the daemon's own parts,
/// in this process, each step timed and each tool run inside it.
class StepTimes {
 public:
  /// One step's time and the time of each tool it ran, per round.
  struct Tool {
    std::vector<double> ms;  // per round it ran in, the sum of its runs
    size_t runs = 0;
  };
  struct Step {
    std::string name;
    std::vector<double> ms;
    std::map<std::string, Tool> tools;
  };

  void begin_round() {
    std::lock_guard lock(mutex_);
    round_start_ = last_ = BenchClock::now();
    next_ = 0;
    pending_.clear();  // what ran before the round (the driver's construction)
  }
  void tool_ran(const std::string& what, double ms) {
    std::lock_guard lock(mutex_);
    pending_[what].first += ms;
    ++pending_[what].second;
  }
  void step_done(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (next_ >= steps_.size()) steps_.push_back({std::string(name), {}, {}});
    Step& step = steps_[next_++];
    step.ms.push_back(since(last_) * 1000);
    for (auto& [tool, took] : pending_) {
      step.tools[tool].ms.push_back(took.first);
      step.tools[tool].runs += took.second;
    }
    pending_.clear();
    last_ = BenchClock::now();
  }
  double round_ms() const { return since(round_start_) * 1000; }

  void print(const char* what, double total_ms) const {
    std::printf(
        "%s, step by step: median ms of each step, and of the tool runs inside it (runs per "
        "round; runs of one step may go at the same time):\n",
        what);
    double sum = 0;
    for (const Step& step : steps_) {
      const double m = vexo::bench::median(step.ms);
      sum += m;
      std::printf("  %-36s %7.2f\n", step.name.c_str(), m);
      for (const auto& [tool, t] : step.tools) {
        std::printf("      %-40s %7.2f  x%.1f\n", tool.c_str(), vexo::bench::median(t.ms),
                    static_cast<double>(t.runs) / static_cast<double>(step.ms.size()));
      }
    }
    std::printf("  %-36s %7.2f\n", "steps together", sum);
    std::printf("  %-36s %7.2f\n", "the driver's call", total_ms);
  }

 private:
  std::mutex mutex_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::map<std::string, std::pair<double, size_t>> pending_;  // ms and runs since the last step
  BenchClock::time_point round_start_, last_;
};

/// The connect and disconnect steps of the daemon's driver, in this process.
void print_step_times(const std::string& scratch) {
  StepTimes up, down;
  StepTimes* current = &up;
  vexo::sys::ScopedRunner timed([&](const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::optional<std::string>& input) {
    const auto start = BenchClock::now();
    auto result = vexo::sys::run_process(program, args, input);
    // The program and its first words; a release names no token.
    std::string what = program;
    for (size_t i = 0; i < args.size() && i < 3; ++i) {
      what += " " + (i > 0 && args[0] == "-X" ? std::string("<token>") : args[i]);
    }
    current->tool_ran(what, since(start) * 1000);
    return result;
  });
  vexo::wireguard::DriverParts parts = vexo::wireguard::real_parts();
  parts.step_done = [&](std::string_view step) { current->step_done(step); };
  auto made = vexo::wireguard::WgQuickDriver::create({scratch + "/bench-1.conf"},
                                                     std::make_shared<vexo::firewall::Pf>(), false,
                                                     {}, std::move(parts));
  if (!made) {
    std::printf("step times: %s\n", made.error().c_str());
    return;
  }
  auto driver = std::move(made).value();
  std::vector<double> up_ms, down_ms;
  for (int round = 0; round < 8; ++round) {
    current = &up;
    up.begin_round();
    if (!driver->bring_up(vexo::Protocol::WireGuard)) {
      std::printf("step times: the connect failed\n");
      return;
    }
    up_ms.push_back(up.round_ms());
    current = &down;
    down.begin_round();
    driver->tear_down();
    down_ms.push_back(down.round_ms());
  }
  std::printf("\n");
  up.print("connect", vexo::bench::median(up_ms));
  down.print("disconnect", vexo::bench::median(down_ms));
  driver->shutdown();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int run_benchmarks(int argc, char** argv, const std::string& scratch) {
  // The restart markers live in the fixed state folder: this node gets its own.
  if (vexo::bench::run({"mount", "-t", "tmpfs", "tmpfs", "/var/lib"}) != 0) return 1;
  ::mkdir("/var/lib/vexo", 0700);
  vexo::bench::BareTunnel bare(*g_peer);
  g_bare = &bare;
  g_socket = scratch + "/vexo.sock";
  const pid_t daemon = start_daemon(scratch);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n");
  vexo::bench::compare("connect over the socket", "daemon", g_seconds[kDaemonUp],
                       g_seconds[kBareUp], 60);
  vexo::bench::compare("disconnect over the socket", "daemon", g_seconds[kDaemonDown],
                       g_seconds[kBareDown], 40);
  const double p99 = percentile(g_status_ms, 0.99);
  std::printf("status during a connect: p50 %.2f ms, p99 %.2f ms over %zu (goal p99 < 10 ms) %s\n",
              percentile(g_status_ms, 0.5), p99, g_status_ms.size(), p99 < 10 ? "ok" : "OVER GOAL");
  benchmark::Shutdown();
  if (daemon > 0) {
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
  }
  print_step_times(scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto why = vexo::testing::netns_unavailable()) {
    std::printf("driver_bench skipped: %s\n", why->c_str());
    return 0;
  }
  vexo::testing::NetnsLab lab;
  g_peer = &lab.start_peer();
  const std::string scratch = lab.scratch().string();
  std::fflush(stdout);
  return lab.client().call([&] { return run_benchmarks(argc, argv, scratch); },
                           std::chrono::minutes(5));
}
