// The real daemon on the WireGuard driver in the namespace lab: the client node runs vexo-daemon
// (its tools are the stand-ins, so routes, the nftables kill switch and /etc/resolv.conf are the
// node's own), the server node a wireguard-go peer with resolvers behind it, and the router
// counts every packet from the client that is not tunnel traffic.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sched.h>

#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/base/fd.h"
#include "daemon/account/account_flow.h"
#include "daemon/testing/account_fake_service.h"
#include "testing/daemon_process.h"
#include "testing/netns.h"
#include "testing/wait.h"

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = TunnelState::Kind;

constexpr char kIspResolver[] = "10.200.1.1";
constexpr char kOriginalResolvConf[] =
    "# the network's own\nnameserver 10.200.1.1\noptions timeout:1 attempts:1\n";
// Resolvers behind the peer, on the server's loopback: default, blocking, ads only, plain.
const std::vector<std::string> kTunnelResolvers = {"10.99.1.1", "10.99.1.2", "10.99.1.3",
                                                   "10.99.1.4"};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// In a node: answers every A question on port 53 of each address with 10.1.2.3 and appends
/// "<address> <name>" to `log`. Runs until killed.
int serve_dns(const std::vector<std::string>& addresses, const fs::path& log) {
  std::vector<pollfd> fds;
  for (const std::string& a : addresses) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    ::inet_pton(AF_INET, a.c_str(), &sa.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 2;
    fds.push_back({s, POLLIN, 0});
  }
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      unsigned char q[512];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      const ssize_t got =
          ::recvfrom(fds[i].fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 17) continue;
      std::string name;
      size_t at = 12;
      while (at < static_cast<size_t>(got) && q[at] != 0) {
        if (!name.empty()) name += ".";
        name.append(reinterpret_cast<char*>(q + at + 1), q[at]);
        at += 1 + q[at];
      }
      {
        std::ofstream out(log, std::ios::app);
        out << addresses[i] << " " << name << "\n";
      }
      std::string reply(reinterpret_cast<char*>(q), at + 5);
      reply[2] = static_cast<char>(0x81);
      reply[3] = static_cast<char>(0x80);
      reply[7] = 1;  // one answer
      reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x0a\x01\x02\x03", 16);
      ::sendto(fds[i].fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), n);
    }
  }
}

/// Runs `body` on this thread inside the network namespace of `holder`, then comes back. A
/// socket made meanwhile stays in that namespace.
void in_network_of(pid_t holder, const std::function<void()>& body) {
  UniqueFd mine(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  UniqueFd theirs(
      ::open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(mine && theirs);
  ASSERT_EQ(::setns(theirs.get(), CLONE_NEWNET), 0);
  body();
  ASSERT_EQ(::setns(mine.get(), CLONE_NEWNET), 0);
}

class DriverInLab : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable()) GTEST_SKIP() << "no namespace lab: " << *why;
    if (::access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nft is not installed";
    lab_.emplace();
    peer_ = &lab_->start_peer();
    Node& client = lab_->client();
    // The restart markers live in the fixed state folder: the node gets its own.
    ASSERT_TRUE(client.run({"mount", "-t", "tmpfs", "tmpfs", "/var/lib"}).ok());
    ASSERT_TRUE(client.run({"mkdir", "-m", "0700", "/var/lib/vexo"}).ok());
    {
      std::ofstream out(client.path("/etc/resolv.conf"), std::ios::trunc);
      out << kOriginalResolvConf;
    }
    for (const std::string& a : kTunnelResolvers) {
      ASSERT_TRUE(lab_->server().run({"ip", "addr", "add", a + "/32", "dev", "lo"}).ok());
    }
    tunnel_log_ = lab_->scratch() / "tunnel-dns.log";
    isp_log_ = lab_->scratch() / "isp-dns.log";
    auto tunnel_dns = kTunnelResolvers;
    const fs::path tunnel_log = tunnel_log_, isp_log = isp_log_;
    ASSERT_GT(lab_->server().start([=] { return serve_dns(tunnel_dns, tunnel_log); }), 0);
    ASSERT_GT(lab_->router().start([=] { return serve_dns({kIspResolver}, isp_log); }), 0);
    // The router counts the client's packets: tunnel traffic to the peer's ports, and the rest.
    const std::string counters =
        "table inet lab {\n"
        "  counter tunnel {}\n"
        "  counter outside {}\n"
        "  chain pre {\n"
        "    type filter hook prerouting priority -300; policy accept;\n"
        "    iifname \"r0\" ip daddr 10.200.2.2 udp dport { 51820, 51999 } counter name tunnel\n"
        "    iifname \"r0\" ip daddr 10.200.2.2 udp dport { 51820, 51999 } accept\n"
        "    iifname \"r0\" meta nfproto ipv4 counter name outside\n"
        "    iifname \"r0\" ip6 saddr != fe80::/10 counter name outside\n"
        "  }\n"
        "}\n";
    auto loaded = lab_->router().run({"nft", "-f", "-"}, {}, counters);
    ASSERT_TRUE(loaded.ok()) << loaded.err;
    routes_before_ = client.run({"ip", "-4", "route"}).out;
  }

  /// A server file for the lab's peer, named `id`, with the four resolvers.
  fs::path server_file(const std::string& id, const std::string& endpoint = "10.200.2.2:51820",
                       bool keepalive = true) {
    const fs::path path = lab_->scratch() / (id + ".conf");
    std::string text = peer_->client_config();
    text.replace(text.find(peer_->endpoint), peer_->endpoint.size(), endpoint);
    if (!keepalive) {
      const size_t at = text.find("PersistentKeepalive");
      text.erase(at, text.find('\n', at) + 1 - at);
    }
    std::ofstream(path) << "# Lab " << id << "\n# Country = Testland\n# City = Lab\n"
                        << text << "DNS = " << kTunnelResolvers[0] << "\n"
                        << "# Blocking DNS = " << kTunnelResolvers[1] << "\n"
                        << "# Ads only DNS = " << kTunnelResolvers[2] << "\n"
                        << "# Plain DNS = " << kTunnelResolvers[3] << "\n";
    return path;
  }

  void start_daemon(const std::vector<fs::path>& configs) {
    std::vector<std::string> argv = {DaemonProcess::binary(),
                                     "--socket",
                                     socket(),
                                     "--state",
                                     (lab_->scratch() / "state").string(),
                                     "--settings",
                                     (lab_->scratch() / "settings").string()};
    for (const fs::path& c : configs) {
      argv.push_back("--wg-config");
      argv.push_back(c.string());
    }
    log_ = lab_->scratch() / ("daemon-" + std::to_string(++starts_) + ".log");
    daemon_ = lab_->client().spawn(argv, {}, log_);
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(
        eventually([&] { return slurp(log_).find(" listening on ") != std::string::npos; }, 10s))
        << slurp(log_);
  }
  void stop_daemon(int signal_number = SIGTERM) {
    ::kill(daemon_, signal_number);
    lab_->client().wait(daemon_, 15s);
    daemon_ = -1;
  }

  std::string socket() const { return (lab_->scratch() / "vexo.sock").string(); }
  ipc::Status ask(const ipc::Request& request) {
    Connection c(socket());
    return status_of(c.ask(request));
  }
  ipc::Status status() { return ask(ipc::Request{ipc::Request::Status{}}); }
  /// Waits for the state to leave the busy ones; the last status.
  ipc::Status settled() {
    ipc::Status st;
    eventually(
        [&] {
          st = status();
          return !st.state.is(Kind::Connecting) && !st.state.is(Kind::Disconnecting) &&
                 !st.state.is(Kind::Reconnecting);
        },
        20s);
    return st;
  }
  ipc::Status connect() {
    ask(ipc::Request{ipc::Request::Connect{Protocol::WireGuard}});
    return settled();
  }
  ipc::Status disconnect() {
    ask(ipc::Request{ipc::Request::Disconnect{}});
    return settled();
  }

  std::string client_run(const std::vector<std::string>& argv) {
    return lab_->client().run(argv).out;
  }
  /// Resolves `name` through the client's system resolver (glibc, /etc/resolv.conf).
  bool resolves(const std::string& name) {
    return lab_->client().call([name] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      addrinfo* out = nullptr;
      const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &out);
      if (out) ::freeaddrinfo(out);
      return rc == 0 ? 0 : 1;
    }) == 0;
  }
  uint64_t outside_packets() {
    const std::string shown =
        lab_->router().run({"nft", "list", "counter", "inet", "lab", "outside"}).out;
    const size_t at = shown.find("packets ");
    return at == std::string::npos ? UINT64_MAX : std::stoull(shown.substr(at + 8));
  }
  void reset_counters() {
    lab_->router().run({"nft", "reset", "counters", "table", "inet", "lab"});
  }

  /// wireguard-go processes in the client's network namespace.
  int client_devices() {
    const std::string ns =
        fs::read_symlink(fs::path("/proc") / std::to_string(lab_->client().holder()) / "ns/net");
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      std::error_code e2;
      if (fs::read_symlink(e.path() / "ns/net", e2) != ns || e2) continue;
      if (slurp(e.path() / "comm") == "wireguard-go\n") ++n;
    }
    return n;
  }

  /// Nothing of a tunnel is left in the client.
  void expect_nothing_left(bool kill_switch_kept) {
    EXPECT_EQ(client_run({"ip", "-o", "link", "show"}).find("utun"), std::string::npos);
    EXPECT_EQ(client_run({"ip", "-4", "route"}), routes_before_);
    EXPECT_EQ(client_devices(), 0);
    const bool table = client_run({"nft", "list", "tables"}).find("inet vexo") != std::string::npos;
    EXPECT_EQ(table, kill_switch_kept);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(lab_->client().path("/run/vexo"), ec)) {
      EXPECT_NE(e.path().extension(), ".conf") << "a run copy is left: " << e.path();
    }
    EXPECT_TRUE(fs::is_empty(lab_->client().path("/run/wireguard"), ec) || ec);
    EXPECT_EQ(slurp(lab_->client().path("/etc/resolv.conf")), kOriginalResolvConf);
  }

  std::optional<NetnsLab> lab_;
  const WgPeer* peer_ = nullptr;
  fs::path tunnel_log_, isp_log_, log_;
  pid_t daemon_ = -1;
  int starts_ = 0;
  std::string routes_before_;
};

TEST_F(DriverInLab, ConnectsThroughThePeerAndLeavesNothingBehind) {
  start_daemon({server_file("lab-1")});
  ipc::Status st = connect();
  ASSERT_TRUE(st.state.is(Kind::Connected)) << st.state.message() << "\n" << slurp(log_);
  EXPECT_EQ(st.endpoint, "10.200.2.2:51820");
  EXPECT_EQ(st.country, "Testland");
  EXPECT_TRUE(st.kill_switch);

  // The peer saw the handshake; the tunnel carries the whole IPv4 space in two halves.
  EXPECT_NE(lab_->peer_handshakes().find(peer_->client_public_key), std::string::npos);
  EXPECT_FALSE(lab_->peer_handshakes().ends_with("\t0\n"));
  const std::string routes = client_run({"ip", "-4", "route"});
  EXPECT_NE(routes.find("0.0.0.0/1 dev utun"), std::string::npos) << routes;
  EXPECT_NE(routes.find("128.0.0.0/1 dev utun"), std::string::npos) << routes;
  EXPECT_NE(routes.find("10.200.2.2 via 10.200.1.1"), std::string::npos) << routes;
  EXPECT_NE(client_run({"ip", "-o", "link", "show"}).find("mtu 1420"), std::string::npos);

  // Each pair of protections is answered by its own resolver; the network's resolver hears
  // nothing while connected.
  struct Pair {
    bool block_ads, warn_threats;
    std::string resolver;
  };
  int n = 0;
  for (const Pair& p : std::vector<Pair>{{false, true, kTunnelResolvers[0]},
                                         {true, true, kTunnelResolvers[1]},
                                         {true, false, kTunnelResolvers[2]},
                                         {false, false, kTunnelResolvers[3]}}) {
    SCOPED_TRACE(p.resolver);
    ask(ipc::Request{ipc::Request::SetBlockAds{p.block_ads}});
    ask(ipc::Request{ipc::Request::SetWarnThreats{p.warn_threats}});
    ASSERT_TRUE(settled().state.is(Kind::Connected)) << slurp(log_);
    const std::string name = "probe" + std::to_string(++n) + ".lab.";
    EXPECT_TRUE(resolves(name));
    const std::string seen = slurp(tunnel_log_);
    EXPECT_NE(seen.find(p.resolver + " " + name.substr(0, name.size() - 1)), std::string::npos)
        << seen;
    for (const std::string& other : kTunnelResolvers) {
      if (other == p.resolver) continue;
      EXPECT_EQ(seen.find(other + " " + name.substr(0, name.size() - 1)), std::string::npos);
    }
  }
  EXPECT_EQ(slurp(isp_log_), "");

  st = disconnect();
  EXPECT_TRUE(st.state.is(Kind::Disconnected));
  EXPECT_FALSE(st.kill_switch);
  expect_nothing_left(false);
  // A reconnect and a second disconnect give the same file back again.
  ASSERT_TRUE(connect().state.is(Kind::Connected));
  disconnect();
  expect_nothing_left(false);
  stop_daemon();
  expect_nothing_left(false);
}

TEST_F(DriverInLab, ASecondDaemonTouchesNothingOfTheRunningOne) {
  const fs::path conf = server_file("lab-1");
  start_daemon({conf});
  ASSERT_TRUE(connect().state.is(Kind::Connected)) << slurp(log_);
  // What the running daemon owns in the node.
  auto owned = [&] {
    return std::vector<std::string>{
        client_run({"ip", "-o", "link", "show"}),
        client_run({"ip", "-4", "route"}),
        // Without counters: a packet that the kill switch drops meanwhile changes nothing.
        client_run({"nft", "-s", "list", "table", "inet", "vexo"}),
        client_run({"ip", "-o", "addr", "show", "dev", "lo"}),
        slurp(lab_->client().path("/etc/resolv.conf")),
        slurp(lab_->client().path("/var/lib/vexo/was-connected")),
        std::to_string(client_devices()),
    };
  };
  const std::vector<std::string> before = owned();
  ASSERT_NE(before[3].find("127.77.77.77"), std::string::npos) << before[3];
  ASSERT_NE(before[5], "");

  // On the same socket, and on another one: the system is the same.
  for (const std::string& other : {socket(), (lab_->scratch() / "other.sock").string()}) {
    SCOPED_TRACE(other);
    const NodeRun second =
        lab_->client().run({DaemonProcess::binary(), "--socket", other, "--wg-config",
                            conf.string(), "--state", (lab_->scratch() / "state").string(),
                            "--settings", (lab_->scratch() / "settings").string()},
                           {}, std::nullopt, 15s);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "vexo-daemon: another daemon is running on " + socket() + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(owned(), before);
    EXPECT_FALSE(fs::exists(lab_->scratch() / "other.sock"));
  }
  // The first still serves and its tunnel still carries traffic.
  EXPECT_TRUE(status().state.is(Kind::Connected));
  EXPECT_TRUE(resolves("after-second.lab."));
  EXPECT_NE(slurp(tunnel_log_).find("after-second.lab"), std::string::npos);
  stop_daemon();
  expect_nothing_left(false);

  // Two started at the same moment: one serves, the other goes without touching it.
  std::vector<pid_t> pids;
  std::vector<fs::path> logs;
  for (int i = 0; i < 2; ++i) {
    logs.push_back(lab_->scratch() / ("twin-" + std::to_string(i) + ".log"));
    pids.push_back(
        lab_->client().spawn({DaemonProcess::binary(), "--socket", socket(), "--wg-config",
                              conf.string(), "--state", (lab_->scratch() / "state").string(),
                              "--settings", (lab_->scratch() / "settings").string()},
                             {}, logs.back()));
  }
  ASSERT_TRUE(eventually(
      [&] {
        return slurp(logs[0]).find(" listening on ") != std::string::npos ||
               slurp(logs[1]).find(" listening on ") != std::string::npos;
      },
      10s));
  const size_t serving = slurp(logs[0]).find(" listening on ") != std::string::npos ? 0 : 1;
  EXPECT_EQ(lab_->client().wait(pids[1 - serving], 10s), 1) << slurp(logs[1 - serving]);
  EXPECT_NE(slurp(logs[1 - serving]).find("another daemon is running on " + socket()),
            std::string::npos);
  EXPECT_TRUE(settled().state.is(Kind::Disconnected));
  daemon_ = pids[serving];
  stop_daemon();
  expect_nothing_left(false);
}

TEST_F(DriverInLab, AServerWithoutKeepaliveHandshakesOnAQuietMachine) {
  const fs::path conf = server_file("quiet", "10.200.2.2:51820", false);
  ASSERT_EQ(slurp(conf).find("PersistentKeepalive"), std::string::npos);
  start_daemon({conf});
  const ipc::Status st = connect();
  ASSERT_TRUE(st.state.is(Kind::Connected)) << st.state.message() << "\n" << slurp(log_);
  EXPECT_FALSE(lab_->peer_handshakes().ends_with("\t0\n"));
  EXPECT_TRUE(resolves("quiet.lab."));
  disconnect();
  stop_daemon();
  expect_nothing_left(false);
}

TEST_F(DriverInLab, AResolverFileRewrittenWhileConnectedIsTakenBackAndReturnedAtDisconnect) {
  start_daemon({server_file("lab-1")});
  ASSERT_TRUE(connect().state.is(Kind::Connected)) << slurp(log_);
  const fs::path resolv = lab_->client().path("/etc/resolv.conf");
  const std::string ours = slurp(resolv);
  ASSERT_NE(ours.find("nameserver " + kTunnelResolvers[0]), std::string::npos) << ours;
  // A DHCP client's way: a new file renamed over the old one, naming the network's resolver.
  const std::string dhcp = "# from the DHCP client\nnameserver 10.200.1.1\n";
  std::ofstream(resolv.string() + ".dhcp") << dhcp;
  fs::rename(resolv.string() + ".dhcp", resolv);
  EXPECT_TRUE(eventually([&] { return slurp(resolv) == ours; }, 2s)) << slurp(resolv);
  EXPECT_TRUE(resolves("after-dhcp.lab."));
  EXPECT_EQ(slurp(isp_log_), "");
  // What that program wrote is what the disconnect gives back.
  EXPECT_TRUE(disconnect().state.is(Kind::Disconnected));
  EXPECT_EQ(slurp(resolv), dhcp);
  // And it stays: nothing watches once disconnected.
  std::ofstream(resolv, std::ios::trunc) << kOriginalResolvConf;
  stop_daemon();
  expect_nothing_left(false);
}

TEST_F(DriverInLab, AKilledDaemonsResolverSettingsAreRepairedAtTheNextStart) {
  const fs::path conf = server_file("lab-1");
  start_daemon({conf});
  ASSERT_TRUE(connect().state.is(Kind::Connected)) << slurp(log_);
  EXPECT_NE(slurp(lab_->client().path("/etc/resolv.conf")), kOriginalResolvConf);
  stop_daemon(SIGKILL);
  // The device died with the daemon; the resolver file is still the tunnel's.
  EXPECT_TRUE(eventually([&] { return client_devices() == 0; }, 5s));
  start_daemon({conf});
  EXPECT_EQ(slurp(lab_->client().path("/etc/resolv.conf")), kOriginalResolvConf);
  // The restart marker brings the connection back.
  ASSERT_TRUE(eventually([&] { return status().state.is(Kind::Connected); }, 15s)) << slurp(log_);
  stop_daemon();
  expect_nothing_left(false);
}

TEST_F(DriverInLab, AlwaysRequireLetsNothingOutsideTheTunnel) {
  // Control run: the router counts a packet the client sends outside the tunnel.
  reset_counters();
  ASSERT_EQ(lab_->client().call([] {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.200.2.2", &a.sin_addr);
    return ::sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == 1 ? 0 : 1;
  }),
            0);
  EXPECT_TRUE(eventually([&] { return outside_packets() >= 1; }, 2s));

  reset_counters();
  start_daemon(
      {server_file("lab-1"), server_file("lab-2"), server_file("dead", "10.200.2.2:51999")});
  const uint64_t start_window = outside_packets();
  ipc::Status st = ask(ipc::Request{ipc::Request::SetAlwaysRequire{true}});
  EXPECT_TRUE(st.kill_switch);
  reset_counters();
  auto outside_probe = [&](const std::string& name) { (void)resolves(name); };

  ASSERT_TRUE(connect().state.is(Kind::Connected)) << slurp(log_);
  outside_probe("connected.lab.");
  // A location switch reconnects.
  ask(ipc::Request{ipc::Request::SelectLocation{"lab-2"}});
  ASSERT_TRUE(eventually(
      [&] {
        return status().endpoint && status().location == "lab-2" &&
               status().state.is(Kind::Connected);
      },
      20s));
  outside_probe("switched.lab.");
  disconnect();
  // Disconnected: the kill switch holds, the network's resolver is unreachable.
  outside_probe("disconnected.lab.");
  ask(ipc::Request{ipc::Request::SelectLocation{"dead"}});
  st = connect();
  EXPECT_TRUE(st.state.is(Kind::Error));
  EXPECT_EQ(st.state.message(), "the server did not answer");
  disconnect();
  expect_nothing_left(true);
  EXPECT_EQ(outside_packets(), 0u) << "packets left outside the tunnel";
  EXPECT_EQ(slurp(isp_log_), "");

  reset_counters();
  stop_daemon();
  const uint64_t stop_window = outside_packets();
  std::printf("outside the tunnel: %llu packets at start, %llu at stop\n",
              static_cast<unsigned long long>(start_window),
              static_cast<unsigned long long>(stop_window));
  // The stop lifts the kill switch (the setting stays in the settings file).
  expect_nothing_left(false);
}

TEST_F(DriverInLab, AStopDuringAConnectLeavesNothingRunningAndTheKillSwitchOpen) {
  start_daemon({server_file("dead", "10.200.2.2:51999")});
  ASSERT_TRUE(ask(ipc::Request{ipc::Request::SetAlwaysRequire{true}}).kill_switch);
  ask(ipc::Request{ipc::Request::Connect{Protocol::WireGuard}});
  // The device is up and the connect waits for a handshake that never comes.
  ASSERT_TRUE(eventually([&] { return client_devices() == 1; }, 10s)) << slurp(log_);
  const auto start = std::chrono::steady_clock::now();
  stop_daemon();
  std::printf("stop during a connect took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  // Nothing after the stop: no device, no kill switch (the setting stays in the file).
  expect_nothing_left(false);
  EXPECT_NE(slurp(lab_->scratch() / "settings").find("always_require"), std::string::npos);
}

TEST_F(DriverInLab, AccountServersArriveAsFilesAndLeaveWithTheSignOut) {
  using account::testing::FakeAccountService;
  // The account service on the built-in address, 127.0.0.1:8443, in the client's own loopback.
  std::unique_ptr<FakeAccountService> service;
  in_network_of(lab_->client().holder(), [&] {
    fixture::Options options;
    options.port = 8443;
    service = std::make_unique<FakeAccountService>(options);
  });
  ASSERT_TRUE(service);
  service->add_account(account::testing::kDigits, 4'000'000'000);
  service->set_device_address(peer_->client_tunnel_address);
  service->set_servers(account::testing::list_json(account::testing::server_json(
      "lab-acc", NetnsLab::kServerAddress, peer_->server_public_key)));

  start_daemon({});
  ipc::Status st = ask(ipc::Request{ipc::Request::SignIn{account::testing::kDisplay}});
  ASSERT_TRUE(st.account) << slurp(log_);
  ASSERT_EQ(st.locations.size(), 1u);
  EXPECT_EQ(st.locations[0].id, "lab-acc");
  const fs::path file = lab_->scratch() / "state" / "servers" / "lab-acc.conf";
  EXPECT_TRUE(fs::exists(file));

  // The peer learns this device's new key, as the operator's servers do.
  auto acc = service->account(account::testing::kDigits);
  ASSERT_TRUE(acc && acc->devices.size() == 1);
  const std::string key = acc->devices[0].public_key;
  ASSERT_TRUE(lab_->server()
                  .run({"wg", "set", "wg0", "peer", key, "allowed-ips",
                        peer_->client_tunnel_address + "/32"})
                  .ok());
  st = connect();
  ASSERT_TRUE(st.state.is(Kind::Connected)) << st.state.message() << "\n" << slurp(log_);
  EXPECT_EQ(st.endpoint, "10.200.2.2:51820");
  const std::string shakes = lab_->peer_handshakes();
  EXPECT_NE(shakes.find(key + "\t"), std::string::npos) << shakes;
  EXPECT_EQ(shakes.find(key + "\t0\n"), std::string::npos) << "no handshake with the device key";
  const fs::path copy = lab_->client().path("/run/vexo/lab-acc.conf");
  EXPECT_TRUE(fs::exists(copy));

  // Sign-out disconnects and removes the server files and the run copy with the private key.
  st = ask(ipc::Request{ipc::Request::SignOut{}});
  EXPECT_FALSE(st.account);
  st = settled();
  EXPECT_TRUE(st.state.is(Kind::Disconnected)) << st.state.message();
  EXPECT_TRUE(st.locations.empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(copy));
  stop_daemon();
  expect_nothing_left(false);
}

}  // namespace
}  // namespace vexo::testing
