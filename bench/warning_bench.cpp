// The warning-page server on 127.0.0.1 against floors measured in the same run:
//   HTTPS page of a cached site   vs openssl s_server -www with the same P-256 chain, TLS 1.3
//   (<= 1.25x) HTTPS page of a new site      vs the same floor (key generation and signing
//   included, <= 2x) plain HTTP page               vs a bare accept/read/write loop (<= 2x) status
//   while the connection budget is full and more clients knock, and while warnings are switched on
//   and off (key generation), vs status at rest (<= 2x each)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/process.h"
#include "bench_ratio.h"
#include "daemon/ca/authority.h"
#include "daemon/service/service.h"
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

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  testing::TempDir dir;
  g_dir = &dir;
  g_service.emplace(service::Service::create(std::make_shared<driver::SimulatedDriver>()));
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
  warning::start(*g_service, config);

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
        "BM_StatusAtRest", 2.0}});
  if (s_server > 0) {
    ::kill(s_server, SIGTERM);
    ::waitpid(s_server, nullptr, 0);
  }
  return rc;
}
