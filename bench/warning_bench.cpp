// The warning-page server on 127.0.0.1 against floors measured in the same run:
// - the HTTPS page of a cached site vs openssl s_server -www with the same P-256 chain, TLS 1.3
//   (<= 1.25x), and of a new site, key generation and signing included (<= 2x);
// - the plain HTTP page vs a bare accept/read/write loop (<= 2x);
// - status while the connection budget is full and more clients knock, and while warnings are
//   switched on and off (key generation), vs status at rest (<= 2x each).
// In a network namespace of its own (as root), with stand-ins for the tunnel's resolvers and a
// real site that never answers, also under another user's abuse (relays to that site, idle
// connections on both ports, knocking): the status p99 vs at rest (<= 2x), and how long after
// the relay idle limit that user is served a page again (vs 1 s, <= 1x).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/process.h"
#include "bench_ratio.h"
#include "daemon/ca/authority.h"
#include "daemon/service/service.h"
#include "daemon/testing/test_driver.h"
#include "daemon/simulated_driver.h"
#include "daemon/warning/warning.h"
#include "testing/temp_dir.h"

namespace {

using namespace vexo;
using namespace std::chrono_literals;

constexpr uint16_t kHttp = 18080, kHttps = 18443, kFloorTls = 18444, kFloorPlain = 18081;
constexpr char kHead[] = "GET / HTTP/1.1\r\nHost: bad.example\r\n\r\n";

testing::TempDir* g_dir;
std::optional<service::Service> g_service;
bool g_lab = false;  // in a namespace of its own, with the resolvers and the real site

constexpr char kRealSite[] = "100.128.0.10";  // only on this namespace's loopback
constexpr char kPlainResolver[] = "127.0.0.53", kBlockingResolver[] = "127.0.0.54";
constexpr uid_t kNobody = 65534;
constexpr auto kRelayIdle = 2s;
constexpr char kRelayHead[] = "GET / HTTP/1.1\r\nHost: opened.example\r\n\r\n";

/// The tunnel's resolvers, as the stand-ins of this namespace answer.
class LabDriver : public testing::TestDriver {
 public:
  std::optional<std::string> plain_resolver() const override { return kPlainResolver; }
  std::optional<std::string> filtering_resolver() const override { return kBlockingResolver; }
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int connect_port(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The client's handshake end and request are separate small writes: no Nagle delay between.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

SSL_CTX* client_ctx() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(c, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    return c;
  }();
  return ctx;
}

/// One full handshake, one request, the whole answer. False on any failure.
bool https_once(uint16_t port, const std::string& name) {
  const int fd = connect_port(port);
  if (fd < 0) return false;
  SSL* ssl = SSL_new(client_ctx());
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, name.c_str());
  bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, kHead, sizeof kHead - 1) > 0;
  char buffer[16384];
  size_t got = 0;
  int n;
  while (ok && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0) got += static_cast<size_t>(n);
  SSL_free(ssl);
  ::close(fd);
  return ok && got > 0;
}

bool http_once(uint16_t port) {
  const int fd = connect_port(port);
  if (fd < 0) return false;
  bool ok = ::send(fd, kHead, sizeof kHead - 1, MSG_NOSIGNAL) > 0;
  char buffer[16384];
  size_t got = 0;
  ssize_t n;
  while (ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) got += static_cast<size_t>(n);
  ::close(fd);
  return ok && got > 0;
}

/// The whole answer to `head` sent on `port`.
std::string http_answer(uint16_t port, const std::string& head) {
  const int fd = connect_port(port);
  if (fd < 0) return "";
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[16384];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

/// Answers every A question on `address`:53 with `answer`, for the life of the process.
void stand_in_resolver(const char* address, const char* answer) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("stand-in resolver");
    std::exit(1);
  }
  in_addr given{};
  ::inet_pton(AF_INET, answer, &given);
  std::thread([fd, given] {
    for (;;) {
      char q[512];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 12) continue;
      std::string reply(q, static_cast<size_t>(n));
      reply[2] = static_cast<char>(0x81);
      reply[3] = static_cast<char>(0x80);
      reply[7] = 1;
      reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
      reply.append(reinterpret_cast<const char*>(&given), 4);
      ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }).detach();
}

/// A network namespace of its own with loopback up and the real site's address on it; false
/// when it cannot be had (not root).
bool own_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const std::string up =
      "ip link set lo up && ip addr add " + std::string(kRealSite) + "/32 dev lo";
  return std::system(up.c_str()) == 0;
}

/// One byte through a pipe between the processes: a child's "ready" or "served".
bool tell(int fd) {
  const char one = 1;
  return ::write(fd, &one, 1) == 1;
}
bool hear(int fd) {
  char one;
  return ::read(fd, &one, 1) == 1;
}

/// A child process of user nobody that opens `relays` relays to the silent real site, then
/// `idle` idle connections to each port, tells `ready` and, with `knock`, connects and closes
/// until it is killed. Only system calls after the fork: the parent has threads.
pid_t attacker(int relays, int idle, bool knock, int ready) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
  for (int i = 0; i < relays; ++i) {
    const int fd = connect_port(kHttp);
    if (fd >= 0) (void)::send(fd, kRelayHead, sizeof kRelayHead - 1, MSG_NOSIGNAL);
  }
  for (int i = 0; i < idle; ++i) {
    (void)connect_port(kHttp);
    (void)connect_port(kHttps);
  }
  if (!tell(ready)) ::_exit(1);
  for (;;) {
    if (knock) {
      ::close(connect_port(kHttp));
    } else {
      ::pause();
    }
  }
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

/// The 99th percentile of 2000 status answers, in seconds.
double status_p99() {
  std::vector<double> took;
  took.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(g_service->status());
    took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(took.begin(), took.begin() + 1980, took.end());
  return took[1980];
}

/// The floor for plain HTTP: accept, read the head, write an answer of the page's size, close.
void bare_server(int listener, size_t answer_size) {
  const std::string answer(answer_size, 'x');
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buffer[2048];
    ssize_t n;
    while (head.find("\r\n\r\n") == std::string::npos &&
           (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      head.append(buffer, static_cast<size_t>(n));
    }
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

int listen_port(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    std::perror("floor listener");
    std::exit(1);
  }
  return fd;
}

/// Writes a leaf of the authority for bad.example (key and chain) for openssl s_server.
void write_leaf(ca::Authority& authority) {
  auto config = authority.config_for("bad.example").value();
  FILE* cert = std::fopen((g_dir->path() / "leaf.pem").c_str(), "w");
  PEM_write_X509(cert, config->leaf());
  std::fclose(cert);
  // The leaf's key is only inside the configuration; a connection made with it hands it over.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL* ssl = SSL_new(ctx);
  config->use(ssl);
  FILE* key = std::fopen((g_dir->path() / "leaf.key").c_str(), "w");
  PEM_write_PrivateKey(key, SSL_get_privatekey(ssl), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(key);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

pid_t start_s_server() {
  const std::string port = std::to_string(kFloorTls);
  const std::string cert = (g_dir->path() / "leaf.pem").string();
  const std::string key = (g_dir->path() / "leaf.key").string();
  const std::string chain = (g_dir->path() / "ca" / "ca.pem").string();
  vexo::process::Spawn spawn;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) spawn.null(fd);
  const auto started =
      spawn.start({{"openssl", "s_server", "-quiet", "-www", "-accept", port, "-cert", cert, "-key",
                    key, "-cert_chain", chain, "-tls1_3", "-num_tickets", "0"},
                   "",
                   std::nullopt});
  const pid_t pid = started ? *started : -1;
  for (int i = 0; i < 200 && !https_once(kFloorTls, "bad.example"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  return pid;
}

void BM_HttpsFloor(benchmark::State& state) {
  for (auto _ : state) {
    if (!https_once(kFloorTls, "bad.example")) state.SkipWithError("floor request failed");
  }
}

void BM_HttpsCachedSite(benchmark::State& state) {
  for (auto _ : state) {
    if (!https_once(kHttps, "bad.example")) state.SkipWithError("request failed");
  }
}

void BM_HttpsNewSite(benchmark::State& state) {
  static int next = 0;
  for (auto _ : state) {
    if (!https_once(kHttps, "n" + std::to_string(next++) + ".example")) {
      state.SkipWithError("request failed");
    }
  }
}

void BM_HttpFloor(benchmark::State& state) {
  for (auto _ : state) {
    if (!http_once(kFloorPlain)) state.SkipWithError("floor request failed");
  }
}

void BM_Http(benchmark::State& state) {
  for (auto _ : state) {
    if (!http_once(kHttp)) state.SkipWithError("request failed");
  }
}

void BM_StatusAtRest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_service->status());
}

void BM_StatusAtBudget(benchmark::State& state) {
  // The whole budget is held by idle clients, and one more client keeps knocking.
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) held.push_back(connect_port(kHttp));
  std::atomic<bool> stop{false};
  std::thread knocker([&] {
    while (!stop) ::close(connect_port(kHttp));
  });
  std::this_thread::sleep_for(100ms);
  for (auto _ : state) benchmark::DoNotOptimize(g_service->status());
  stop = true;
  knocker.join();
  for (int fd : held) ::close(fd);
  std::this_thread::sleep_for(100ms);
}

void BM_StatusP99AtRest(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(status_p99());
}

void BM_StatusP99UnderAbuse(benchmark::State& state) {
  if (!g_lab) {
    state.SkipWithError("needs a network namespace of its own (run as root)");
    return;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
  // Relays to a site that never answers, idle connections on both ports, and knocking.
  const pid_t pid = attacker(64, 64, true, ready[1]);
  if (!hear(ready[0])) state.SkipWithError("the attacker did not start");
  for (auto _ : state) state.SetIterationTime(status_p99());
  end(pid);
  ::close(ready[0]);
  ::close(ready[1]);
}

void BM_PageAfterTheIdleLimit(benchmark::State& state) {
  if (!g_lab) {
    state.SkipWithError("needs a network namespace of its own (run as root)");
    return;
  }
  for (auto _ : state) {
    int ready[2], served[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(served, O_CLOEXEC) != 0) {
      return state.SkipWithError("pipe");
    }
    // The attacker takes the whole budget with relays and then sends nothing more.
    const pid_t pid = attacker(64, 0, false, ready[1]);
    const bool started = hear(ready[0]);
    const auto quiet = std::chrono::steady_clock::now();
    // Another program of the same user asks for a page every 10 ms until one comes.
    const pid_t asker = started ? ::fork() : -1;
    if (asker == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
      while (!http_once(kHttp)) ::usleep(10'000);
      ::_exit(tell(served[1]) ? 0 : 1);
    }
    const bool came = started && hear(served[0]);
    const auto after = std::chrono::steady_clock::now() - quiet - kRelayIdle;
    if (asker > 0) end(asker);
    end(pid);
    for (int fd : {ready[0], ready[1], served[0], served[1]}) ::close(fd);
    if (!came) return state.SkipWithError("the attacker did not start, or no page came");
    if (after < -kRelayIdle / 2) {
      return state.SkipWithError("a page came long before the idle limit: nothing was held");
    }
    state.SetIterationTime(std::max(0.0, std::chrono::duration<double>(after).count()));
  }
}

void BM_OneSecond(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0);
}

void BM_StatusWhileSwitching(benchmark::State& state) {
  std::atomic<bool> stop{false};
  const auto folder = g_dir->path() / "switching";
  std::thread switcher([&] {
    while (!stop) {
      (void)warning::set_browser_warnings(false, folder);
      (void)warning::set_browser_warnings(true, folder);
    }
  });
  for (auto _ : state) benchmark::DoNotOptimize(g_service->status());
  stop = true;
  switcher.join();
  (void)warning::set_browser_warnings(true, g_dir->path() / "ca");
}

}  // namespace

BENCHMARK(BM_HttpsFloor)->UseRealTime();
BENCHMARK(BM_HttpsCachedSite)->UseRealTime();
BENCHMARK(BM_HttpsNewSite)->UseRealTime();
BENCHMARK(BM_HttpFloor)->UseRealTime();
BENCHMARK(BM_Http)->UseRealTime();
BENCHMARK(BM_StatusAtRest)->UseRealTime();
BENCHMARK(BM_StatusAtBudget)->UseRealTime();
BENCHMARK(BM_StatusWhileSwitching)->UseRealTime();
BENCHMARK(BM_StatusP99AtRest)->UseManualTime()->Iterations(20);
BENCHMARK(BM_StatusP99UnderAbuse)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PageAfterTheIdleLimit)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OneSecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: the namespace is the whole process's.
  g_lab = own_network();
  if (!g_lab)
    std::fprintf(stderr, "no network namespace of its own: the abuse figures are skipped\n");
  testing::TempDir dir;
  g_dir = &dir;
  if (g_lab) {
    stand_in_resolver(kPlainResolver, kRealSite);
    stand_in_resolver(kBlockingResolver, warning::kAlias);
    service::Options options;
    options.start_health = false;
    g_service.emplace(service::Service::create(std::make_shared<LabDriver>(), options));
  } else {
    g_service.emplace(service::Service::create(std::make_shared<driver::SimulatedDriver>()));
  }
  if (auto on = warning::set_browser_warnings(true, dir.path() / "ca"); !on) {
    std::fprintf(stderr, "authority: %s\n", on.error().c_str());
    return 1;
  }
  write_leaf(*warning::authority());
  warning::Config config;
  config.address = "127.0.0.1";
  config.http_port = kHttp;
  config.https_port = kHttps;
  config.add_alias = false;
  config.folder = dir.path() / "ca";
  config.old_folder = dir.path() / "old";
  config.budget = 64;
  config.user_share = config.budget;  // one user may fill it, as the budget figures want
  config.relay_idle = kRelayIdle;
  warning::start(*g_service, config);
  int silent = -1;
  if (g_lab) {
    // The real site of an opened name: it accepts and never answers.
    silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    ::inet_pton(AF_INET, kRealSite, &a.sin_addr);
    if (::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(silent, 4096)) {
      std::perror("real site");
      return 1;
    }
    const std::string page = http_answer(kHttp, "GET / HTTP/1.1\r\nHost: opened.example\r\n\r\n");
    const size_t at = page.find("continue?t=");
    if (at == std::string::npos ||
        http_answer(kHttp,
                    "GET /__vexo/continue?t=" + page.substr(at + 11, 32) + " HTTP/1.1\r\n\r\n")
                .find("Opening") == std::string::npos) {
      std::fprintf(stderr, "opened.example could not be opened\n");
      return 1;
    }
  }

  const int floor = listen_port(kFloorPlain);
  const size_t page = 2000;  // about the size of the warning page's response
  std::thread(bare_server, floor, page).detach();
  const pid_t s_server = start_s_server();

  const int rc = bench::run_with_ratios(
      argc, argv,
      {{"HTTPS cached site vs openssl s_server -www", "BM_HttpsCachedSite", "BM_HttpsFloor", 1.25},
       {"HTTPS new site vs openssl s_server -www", "BM_HttpsNewSite", "BM_HttpsFloor", 2.0},
       {"plain HTTP vs a bare accept/read/write loop", "BM_Http", "BM_HttpFloor", 2.0},
       {"status at the connection budget vs at rest", "BM_StatusAtBudget", "BM_StatusAtRest", 2.0},
       {"status while warnings switch on and off vs at rest", "BM_StatusWhileSwitching",
        "BM_StatusAtRest", 2.0},
       {"status p99 under another user's abuse vs at rest", "BM_StatusP99UnderAbuse",
        "BM_StatusP99AtRest", 2.0},
       {"a page for that user after the relay idle limit vs 1 s", "BM_PageAfterTheIdleLimit",
        "BM_OneSecond", 1.0}});
  if (silent >= 0) ::close(silent);
  if (s_server > 0) {
    ::kill(s_server, SIGTERM);
    ::waitpid(s_server, nullptr, 0);
  }
  return rc;
}
