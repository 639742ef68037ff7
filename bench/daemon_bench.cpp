// The daemon's status round trip over its socket, against a minimal line-echo server on a Unix
// socket measured in the same run as the floor; and the daemon's idle memory and start-up time.
//
// Goals: 1 client median <= 3x the echo floor; 64 clients without error and p99 under 2 ms;
// idle resident memory under 8 MiB; exec to listening under 50 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/process.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kStatusLine[] = "{\"cmd\":\"status\"}\n";

std::string g_folder;
std::string g_daemon_socket;
std::string g_echo_socket;
pid_t g_daemon = -1;

// Latencies in nanoseconds of the last run of each benchmark, for the percentiles.
std::mutex g_mutex;
// Indexed by Series below, so the array sizes must follow the enum.
std::vector<double> g_latencies[4];
std::atomic<long> g_errors[4];
enum Series { kEcho1, kDaemon1, kEcho64, kDaemon64 };

// Returns a connected descriptor that the caller closes, or -1. The address starts zeroed and the
// copy leaves out its last byte, so the path stays terminated.
int connect_to(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// One request line out, one answer line in. False on any failure.
bool round_trip(int fd, std::string& buffer) {
  // The size leaves out the string's terminating zero. MSG_NOSIGNAL turns a closed peer into an
  // error return instead of a signal.
  if (::send(fd, kStatusLine, sizeof kStatusLine - 1, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof kStatusLine - 1)) {
    return false;
  }
  buffer.clear();
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    // An answer may arrive in several pieces, so it is complete only when the last byte is a
    // newline. That works because each connection has one request under way at a time. The check
    // accepts the daemon's status answer or the echoed request, so both servers share this code.
    if (buffer.back() == '\n')
      return buffer.rfind("{\"result\":\"status\"", 0) == 0 || buffer == kStatusLine;
  }
}

// The floor: a line-echo server with the daemon's shape, one thread per connection.
void echo_connection(int fd) {
  // Carries bytes over between reads: one read may end inside a line or hold several lines, and
  // each full line is sent back on its own.
  std::string pending;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t lf;
    while ((lf = pending.find('\n')) != std::string::npos) {
      if (::send(fd, pending.data(), lf + 1, MSG_NOSIGNAL) < 0) break;
      pending.erase(0, lf + 1);
    }
  }
  ::close(fd);
}

void start_echo_server() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  g_echo_socket.copy(a.sun_path, sizeof a.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    std::perror("echo server");
    std::exit(1);
  }
  // The accept loop and the connection threads are detached and nobody joins them; the accept loop
  // lasts until the process exits.
  std::thread([fd] {
    for (;;) {
      const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) std::thread(echo_connection, c).detach();
    }
  }).detach();
}

/// Starts the daemon; returns the time from exec until its banner line arrived, or -1.
double start_daemon(const std::vector<std::string>& extra, pid_t* pid, bool wait_banner) {
  int out[2];
  // The parent closes its own write end right after the start. Otherwise the read loop below would
  // never see end of file when the child exits without printing a line.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  vexo::process::Spawn spawn;
  spawn.dup(out[1], STDOUT_FILENO);
  vexo::process::Command command{{VEXO_DAEMON_PATH}, VEXO_DAEMON_PATH, std::nullopt};
  command.argv.insert(command.argv.end(), extra.begin(), extra.end());
  const auto start = Clock::now();
  const auto started = spawn.start(command);
  ::close(out[1]);
  if (!started) {
    ::close(out[0]);
    return -1;
  }
  *pid = *started;
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line.push_back(c);
  // The clock stops at the first newline or at end of file, before the text is checked, so the
  // check does not count.
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(out[0]);
  // Callers that pass false, such as the --version run, get the time whatever the line says.
  if (wait_banner && line.find(" listening on ") == std::string::npos) return -1;
  return took;
}

// Resident memory of `pid` in KiB, or -1 when the entry cannot be read. It takes the first word of
// each line and drops the rest until the key matches: "VmRSS:  5120 kB" gives 5120.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      break;
    }
    std::getline(in, key);
  }
  return value;
}

// Runs once in every client thread, each with its own connection. The library holds all threads at
// the start of the loop, so thread 0 has cleared the series before another thread can add to it
// after the loop. The library may call a benchmark several times while it settles the iteration
// count, and the clearing keeps only the last call's samples.
void run_clients(benchmark::State& state, const std::string& path, Series series) {
  if (state.thread_index() == 0) {
    std::lock_guard lock(g_mutex);
    g_latencies[series].clear();
    g_errors[series] = 0;
  }
  const int fd = connect_to(path);
  // Samples collect per thread and are merged after the loop, so the lock never adds to a measured
  // latency.
  std::vector<double> mine;
  std::string buffer;
  long errors = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A connection that failed to open counts as one error in every iteration, and failed trips
    // still leave a latency sample.
    if (fd < 0 || !round_trip(fd, buffer)) ++errors;
    mine.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  if (fd >= 0) ::close(fd);
  g_errors[series] += errors;
  std::lock_guard lock(g_mutex);
  g_latencies[series].insert(g_latencies[series].end(), mine.begin(), mine.end());
}

void BM_EchoRoundTrip(benchmark::State& state) {
  run_clients(state, g_echo_socket, state.threads() == 1 ? kEcho1 : kEcho64);
}
void BM_DaemonStatusRoundTrip(benchmark::State& state) {
  run_clients(state, g_daemon_socket, state.threads() == 1 ? kDaemon1 : kDaemon64);
}
// Wall-clock time is what counts here, because a client spends much of a round trip waiting for
// the other side.
BENCHMARK(BM_EchoRoundTrip)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_DaemonStatusRoundTrip)->Threads(1)->Threads(64)->UseRealTime();

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index is cut to a whole number: 15 samples at 0.5 give 7, the eighth smallest; 150 at 0.99
  // give 148. The min keeps p = 1 inside the vector.
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double median_of(std::vector<double> v) {
  return percentile(std::move(v), 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  // In /tmp: the sockets' paths must stay short.
  const vexo::testing::TempDir folder("/tmp");
  g_folder = folder.path().string();
  g_daemon_socket = g_folder + "/daemon.sock";
  g_echo_socket = g_folder + "/echo.sock";
  ::signal(SIGPIPE, SIG_IGN);

  // Start-up: exec to listening, against exec to the version line (a start that does nothing).
  std::vector<double> listen_ms, version_ms;
  // The two kinds of start alternate, so a change in machine load during the loop touches both
  // medians. Each listening start gets a socket path of its own.
  for (int i = 0; i < 15; ++i) {
    pid_t pid;
    const std::string sock = g_folder + "/start-" + std::to_string(i) + ".sock";
    listen_ms.push_back(start_daemon({"--simulated", "--socket", sock}, &pid, true));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // This process ends by itself after its line, so it is only reaped, not signalled.
    version_ms.push_back(start_daemon({"--version"}, &pid, false));
    ::waitpid(pid, nullptr, 0);
  }

  if (start_daemon({"--simulated", "--socket", g_daemon_socket}, &g_daemon, true) < 0) {
    std::fputs("daemon_bench: the daemon did not start\n", stderr);
    return 1;
  }
  // The daemon gets time to settle, and its memory is read before any benchmark client has
  // connected.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idle_rss = rss_kib(g_daemon);
  // The echo server lives in this process, so its memory is not part of the daemon's figures.
  start_echo_server();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // Has to come before the SIGTERM: once the process has ended there is no resident size to read.
  const long rss_after = rss_kib(g_daemon);
  ::kill(g_daemon, SIGTERM);
  ::waitpid(g_daemon, nullptr, 0);
  ::unlink(g_echo_socket.c_str());

  auto us = [](double ns) { return ns / 1000.0; };
  // A series that a benchmark filter left out is empty and has median 0; the ratios below then
  // print 0 instead of dividing by it.
  const double d1 = median_of(g_latencies[kDaemon1]), e1 = median_of(g_latencies[kEcho1]);
  const double d64 = percentile(g_latencies[kDaemon64], 0.99);
  const double e64 = percentile(g_latencies[kEcho64], 0.99);
  const double listen = median_of(listen_ms), version = median_of(version_ms);
  std::printf("\n");
  std::printf(
      "status round trip, 1 client: median %.1f us, echo floor %.1f us: %.2fx (goal <= 3x)\n",
      us(d1), us(e1), e1 > 0 ? d1 / e1 : 0);
  std::printf(
      "status round trip, 64 clients: p99 %.1f us (goal < 2000 us), echo floor p99 %.1f us:"
      " %.2fx; errors %ld (goal 0)\n",
      us(d64), us(e64), e64 > 0 ? d64 / e64 : 0, g_errors[kDaemon64].load());
  // The ratio is a share of the goal: 6144 KiB would print 0.75x.
  std::printf(
      "idle resident memory: %ld KiB (goal < 8192 KiB: %.2fx of goal); after the runs %ld KiB\n",
      idle_rss, static_cast<double>(idle_rss) / 8192.0, rss_after);
  std::printf(
      "exec to listening: median %.2f ms (goal < 50 ms), exec to version line %.2f ms: %.2fx\n",
      listen, version, version > 0 ? listen / version : 0);
  // The goals are only printed; missing one does not change the exit status.
  return 0;
}
