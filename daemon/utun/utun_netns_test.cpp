// The tunnel device for real: wireguard-go, the ifconfig and route stand-ins and a WireGuard peer
// in a namespace lab. Each body runs inside the client node (a forked child of the test).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "daemon/utun/utun.h"
#include "testing/netns.h"
#include "testing/wait.h"

namespace vexo::utun {
namespace {

namespace fs = std::filesystem;
using vexo::testing::NetnsLab;

constexpr const char* kName = "vexo-lab";

// The exit status is dropped, and a shell that cannot start gives empty text. Line ends stay in,
// so exact comparisons have to include them.
std::string sh(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The link text names the namespace, so two processes share one when their texts are equal. It is
// empty when the link cannot be read.
std::string net_namespace(const std::string& pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + pid + "/ns/net", ec).string();
}

/// The pids of wireguard-go processes in the network namespace of process `holder`.
std::vector<std::string> wireguard_go_in(const std::string& holder) {
  std::vector<std::string> found;
  const std::string mine = net_namespace(holder);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // A process can end during the scan; the error_code overload then gives an empty path, which
    // does not match, instead of throwing.
    if (fs::read_symlink(entry.path() / "exe", ec).filename() != "wireguard-go") continue;
    if (net_namespace(pid) == mine) found.push_back(pid);
  }
  return found;
}

/// The first interface's latest handshake, waiting up to 5 seconds for one.
bool handshake_within(const std::string& iface) {
  return vexo::testing::eventually(
      [&] {
        auto shakes = latest_handshakes(iface);
        // A peer line with a time of 0 has had no handshake yet. The tab test rejects an answer
        // without peers, which would otherwise pass.
        return shakes && shakes->find('\t') != std::string::npos &&
               shakes->find("\t0\n") == std::string::npos;
      },
      std::chrono::seconds(5));
}

std::string name_of_tunnel() {
  std::ifstream in(std::string(kRunDir) + "/" + kName + ".name");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UtunInLab : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = vexo::testing::netns_unavailable()) GTEST_SKIP() << "no namespace lab: " << *why;
    lab_.emplace();
    peer_ = &lab_->start_peer();
  }
  std::string client_holder() { return std::to_string(lab_->client().holder()); }

  std::optional<NetnsLab> lab_;
  const vexo::testing::WgPeer* peer_ = nullptr;
};

TEST_F(UtunInLab, UpHandshakesRoutesAndDownLeavesNothing) {
  const std::string config = peer_->client_config();
  // Failed expectations in the forked child do not reach the parent's test result, so the body
  // turns them into status 1, which is compared with 0 here.
  EXPECT_EQ(lab_->client().call([&] {
    auto r = up(kName, config, kRunDir);
    EXPECT_TRUE(r) << r.error();
    const std::string iface = name_of_tunnel();
    // free_interface starts counting at 4, and nothing in the fresh namespace has taken that
    // number.
    EXPECT_EQ(iface, "utun4");
    EXPECT_TRUE(handshake_within(iface));
    const std::string routes = sh("ip -4 route show table main");
    // The two halves stand beside the untouched default route, and the host route keeps the
    // encrypted traffic on c0.
    EXPECT_NE(routes.find("0.0.0.0/1 dev utun4"), std::string::npos) << routes;
    EXPECT_NE(routes.find("128.0.0.0/1 dev utun4"), std::string::npos) << routes;
    EXPECT_NE(routes.find("10.200.2.2 via 10.200.1.1 dev c0"), std::string::npos) << routes;
    EXPECT_NE(routes.find("default via 10.200.1.1 dev c0"), std::string::npos) << routes;
    // 1420 is 80 less than 1500, but also the fallback for an unknown outer MTU; the test with a
    // 1400 link tells the two apart.
    EXPECT_NE(sh("ip -o link show dev utun4").find(" mtu 1420 "), std::string::npos);
    EXPECT_NE(sh("ip -o -4 addr show dev utun4").find("10.99.0.2/32"), std::string::npos);
    // Traffic to the server's tunnel address takes the device.
    EXPECT_NE(sh("ip route get 10.99.0.1").find("dev utun4"), std::string::npos);

    down(kName);
    // The two listings are equal only when no line mentions a utun.
    EXPECT_EQ(sh("ip -o link show"), sh("ip -o link show | grep -v utun"));
    const std::string after = sh("ip -4 route show table main");
    EXPECT_EQ(after.find("0.0.0.0/1"), std::string::npos) << after;
    EXPECT_EQ(after.find("10.200.2.2 "), std::string::npos) << after;
    EXPECT_EQ(sh("ls -A /var/run/wireguard"), "");
    EXPECT_EQ(sh("ls -A /var/run/vexo 2>/dev/null"), "");
    return ::testing::Test::HasFailure() ? 1 : 0;
  }),
            0);
  const std::string shakes = lab_->peer_handshakes();
  // rfind with position 0 matches at the start only, so the first line must carry this client's
  // key. A time of 0 would mean that the peer saw no handshake.
  EXPECT_EQ(shakes.rfind(peer_->client_public_key + "\t", 0), 0u) << shakes;
  EXPECT_EQ(shakes.find("\t0\n"), std::string::npos) << shakes;
  EXPECT_EQ(wireguard_go_in(client_holder()), std::vector<std::string>{});
}

TEST_F(UtunInLab, ASmallerLinkGivesASmallerMtu) {
  // Set before up, which reads the link's MTU once: 1400 less 80 is 1320, above the floor of 1280.
  ASSERT_TRUE(lab_->client().run({"ip", "link", "set", "c0", "mtu", "1400"}).ok());
  const std::string config = peer_->client_config();
  EXPECT_EQ(lab_->client().call([&] {
    auto r = up(kName, config, kRunDir);
    EXPECT_TRUE(r) << r.error();
    EXPECT_NE(sh("ip -o link show dev utun4").find(" mtu 1320 "), std::string::npos);
    EXPECT_TRUE(handshake_within("utun4"));
    down(kName);
    return ::testing::Test::HasFailure() ? 1 : 0;
  }),
            0);
}

TEST_F(UtunInLab, TheServerRouteFollowsTheGateway) {
  const std::string second = lab_->add_client_uplink();  // 10.200.11.1 on c1
  const std::string config = peer_->client_config();
  EXPECT_EQ(lab_->client().call([&] {
    auto r = up(kName, config, kRunDir);
    EXPECT_TRUE(r) << r.error();
    auto server_route = [] { return sh("ip -4 route show table main 10.200.2.2"); };
    EXPECT_EQ(server_route(), "10.200.2.2 via 10.200.1.1 dev c0 \n");
    // The watcher looks every 2 seconds, so 5 seconds leave room for a full interval and the
    // commands after it.
    sh("ip route replace default via " + second + " dev c1");
    EXPECT_TRUE(vexo::testing::eventually(
        [&] { return server_route() == "10.200.2.2 via " + second + " dev c1 \n"; },
        std::chrono::seconds(5)))
        << server_route();
    // With no gateway the watcher deletes the route and adds none; down then has no server route
    // left to remove.
    sh("ip route del default");
    EXPECT_TRUE(
        vexo::testing::eventually([&] { return server_route().empty(); }, std::chrono::seconds(5)))
        << server_route();
    down(kName);
    EXPECT_EQ(server_route(), "");
    return ::testing::Test::HasFailure() ? 1 : 0;
  }),
            0);
}

TEST_F(UtunInLab, AKilledDaemonLeavesNoDeviceAndTheNextOneStartsClean) {
  const std::string config = peer_->client_config();
  const fs::path ready = lab_->client().path("/run/vexo-lab/tunnel-up");
  const pid_t daemon = lab_->client().start([&] {
    if (!up(kName, config, kRunDir)) return 1;
    std::ofstream("/run/vexo-lab/tunnel-up") << "up";
    while (true) ::pause();
  });
  ASSERT_GT(daemon, 0);
  // The file appears only after up succeeded; if up fails, the child exits and this wait runs out.
  ASSERT_TRUE(vexo::testing::eventually([&] { return fs::exists(ready); }));
  ASSERT_EQ(wireguard_go_in(client_holder()).size(), 1u);
  ::kill(daemon, SIGKILL);
  // SIGKILL cannot be caught, so down never ran; the device and routes have to disappear without
  // the daemon's help.
  EXPECT_EQ(lab_->client().wait(daemon), 128 + SIGKILL);
  EXPECT_TRUE(vexo::testing::eventually([&] { return wireguard_go_in(client_holder()).empty(); }));
  EXPECT_TRUE(vexo::testing::eventually([&] {
    return lab_->client().run({"ip", "link", "show", "utun4"}).status != 0;
  }));
  const std::string routes = lab_->client().run({"ip", "-4", "route"}).out;
  EXPECT_EQ(routes.find("0.0.0.0/1"), std::string::npos) << routes;

  // A device whose parent-death signal never came (started here by hand, with the record a
  // daemon writes) is stopped by the next daemon's sweep; the next tunnel then comes up.
  const pid_t stray =
      lab_->client().spawn({"/usr/bin/wireguard-go", "-f", "utun4"}, {"WG_PROCESS_FOREGROUND=1"});
  ASSERT_TRUE(vexo::testing::eventually(
      [&] { return fs::exists(lab_->client().path("/run/wireguard/utun4.sock")); }));
  ASSERT_TRUE(lab_->client().run({"mkdir", "-p", "/var/run/vexo"}).ok());
  std::ofstream(lab_->client().path("/run/vexo/wireguard-go-utun4.pid")) << stray << "\n";
  EXPECT_EQ(lab_->client().call([&] {
    // The sweep runs once per process. This body is a new fork of a parent that never called up,
    // so its sweep is still to come.
    auto r = up(kName, config, kRunDir);  // sweeps first
    EXPECT_TRUE(r) << r.error();
    // Getting utun4 again shows that the stray device was gone before the interfaces were listed.
    EXPECT_EQ(name_of_tunnel(), "utun4");
    EXPECT_TRUE(handshake_within("utun4"));
    down(kName);
    return ::testing::Test::HasFailure() ? 1 : 0;
  }),
            0);
  // Status 0 means the stray exited by itself; death by a signal would show as 128 plus its
  // number, as for the daemon above.
  EXPECT_EQ(lab_->client().wait(stray, std::chrono::seconds(3)), 0);
  EXPECT_EQ(wireguard_go_in(client_holder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexo::utun
