// The namespace lab itself: links and routes work, the nodes' /run and /etc are their own, the
// WireGuard peer answers a plain wireguard-go client, and nothing outlives the lab.
#include "testing/netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be read gives an empty string, not an error, so a comparison
// with expected text fails plainly while two missing files compare equal.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

sockaddr_in address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

/// In the node: accepts one TCP connection on ip:port and writes back what it reads.
int echo_once(const char* ip, uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = address(ip, port);
  // The 2 differs from the 3 and 4 of expect_echo, so a failed assertion tells a server that could
  // not listen from a client that got no proper echo.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) return 2;
  // Blocks until a client connects, with no time-out of its own; the tests bound it through
  // Node::wait.
  const int c = ::accept(s, nullptr, nullptr);
  char buffer[64];
  const ssize_t n = ::read(c, buffer, sizeof buffer);
  if (n > 0) (void)!::write(c, buffer, static_cast<size_t>(n));
  ::close(c);
  ::close(s);
  return 0;
}

/// In the node: connects to ip:port (retrying for a while) and checks the echo.
int expect_echo(const char* ip, uint16_t port) {
  // The server runs in a process forked by start, so it may not be listening yet. Refused attempts
  // are 10 ms apart, about 2 s for all 200, and each one uses a fresh socket because one whose
  // connect failed should not be used again.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = address(ip, port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      (void)!::write(s, "ping", 4);
      char buffer[8] = {};
      const ssize_t n = ::read(s, buffer, sizeof buffer);
      ::close(s);
      return n == 4 && std::string(buffer, 4) == "ping" ? 0 : 3;
    }
    ::close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 4;
}

// Does not use the NetnsLabTest fixture, since the answer of netns_unavailable is itself under
// test. The chroot is entered in a forked child, which sends that answer back through a pipe, so
// the test program keeps its own root and mounts.
TEST(NetnsLab, RefusesToRunInAChroot) {
  if (::geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  TempDir root;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The chroot's own /proc, in a mount namespace of its own, as a package builder's has.
    const std::string proc = (root.path() / "proc").string();
    // The order matters: the new mount namespace comes first and is then made private, so the bind
    // mount of /proc stays out of the machine's own mount table and goes when the child exits. The
    // mount must also come before chroot, while the real /proc can still be named.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mkdir(proc.c_str(), 0555) != 0 ||
        ::mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::chroot(root.path().c_str()) != 0 || ::chdir("/") != 0) {
      ::_exit(1);
    }
    const std::string why = netns_unavailable().value_or("available");
    (void)!::write(out[1], why.data(), why.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has closed its write end, so the loop sees end of file once the child exits. A
  // child that failed its setup wrote nothing, which leaves this empty and fails the comparison
  // below.
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) why.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(why, "this runs in a chroot, and the lab's namespaces would reach outside it");
}

class NetnsLabTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so the NetnsLab constructor, which aborts the
  // whole program on failure, is not reached on a machine that cannot hold a lab.
  void SetUp() override {
    if (auto why = netns_unavailable()) GTEST_SKIP() << "namespace lab unavailable: " << *why;
  }
};

TEST_F(NetnsLabTest, ClientReachesServerThroughRouter) {
  NetnsLab lab;
  // Started in the background because it must be accepting while the client's call blocks this
  // thread; its exit status is collected afterwards with wait.
  const pid_t server = lab.server().start([] { return echo_once(NetnsLab::kServerAddress, 7000); });
  ASSERT_GT(server, 0);
  EXPECT_EQ(lab.client().call([] { return expect_echo(NetnsLab::kServerAddress, 7000); }), 0);
  EXPECT_EQ(lab.server().wait(server), 0);

  auto route = lab.client().run({"ip", "-4", "route", "show", "default"});
  ASSERT_TRUE(route.ok()) << route.err;
  // rfind with position 0 can match only at the start, so this is a prefix test: whatever ip
  // prints after the device name does not matter.
  EXPECT_EQ(route.out.rfind("default via 10.200.1.1 dev c0", 0), 0u) << route.out;
  auto host = lab.client().run({"hostname"});
  EXPECT_EQ(host.out, lab.client().name() + "\n");
  EXPECT_NE(lab.client().name().find(std::to_string(::getpid())), std::string::npos);
}

TEST_F(NetnsLabTest, RunAndEtcArePrivateToEachNode) {
  const std::string host_resolv = slurp("/etc/resolv.conf");
  NetnsLab lab;
  // Writes through /var/run while the checks below look in /run, so this also shows that both
  // names lead to the same private folder.
  auto w = lab.client().run({"sh", "-c",
                             "echo 'nameserver 10.99.0.53' > /etc/resolv.conf && mkdir -p "
                             "/var/run/wireguard && touch /var/run/wireguard/probe"});
  ASSERT_TRUE(w.ok()) << w.err;
  EXPECT_EQ(slurp(lab.client().path("/etc/resolv.conf")), "nameserver 10.99.0.53\n");
  EXPECT_TRUE(fs::exists(lab.client().path("/run/wireguard/probe")));
  EXPECT_EQ(slurp("/etc/resolv.conf"), host_resolv);
  EXPECT_EQ(slurp(lab.server().path("/etc/resolv.conf")), host_resolv);
  EXPECT_FALSE(fs::exists("/run/wireguard/probe"));
  EXPECT_FALSE(fs::exists(lab.server().path("/run/wireguard/probe")));
}

TEST_F(NetnsLabTest, PeerAnswersAPlainWireGuardClient) {
  NetnsLab lab;
  const WgPeer& peer = lab.start_peer();
  const fs::path key = lab.client().path("/run/vexo-lab/client.key");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before wg reads it.
  std::ofstream(key) << peer.client_private_key << "\n";
  lab.client().spawn({"wireguard-go", "-f", "wg9"}, {"WG_PROCESS_FOREGROUND=1"});
  // wg configures a userspace interface through this socket, so the commands below would fail if
  // they ran before wireguard-go had made it.
  ASSERT_TRUE(eventually([&] { return fs::exists(lab.client().path("/run/wireguard/wg9.sock")); }));
  // Run in this order: the route comes last because the kernel refuses a route through a link that
  // is still down.
  for (const std::vector<std::string>& argv : {
           std::vector<std::string>{"wg", "set", "wg9", "private-key", "/run/vexo-lab/client.key",
                                    "peer", peer.server_public_key, "endpoint", peer.endpoint,
                                    "allowed-ips", "10.99.0.0/24"},
           {"ip", "addr", "add", "10.99.0.2/32", "dev", "wg9"},
           {"ip", "link", "set", "wg9", "up"},
           {"ip", "route", "add", "10.99.0.0/24", "dev", "wg9"},
       }) {
    auto r = lab.client().run(argv);
    ASSERT_TRUE(r.ok()) << argv[0] << ": " << r.err;
  }
  // Listens on the tunnel address, so the echo can only succeed if the packets went through
  // WireGuard.
  const pid_t server = lab.server().start([] { return echo_once("10.99.0.1", 7001); });
  EXPECT_EQ(lab.client().call([] { return expect_echo("10.99.0.1", 7001); }), 0);
  EXPECT_EQ(lab.server().wait(server), 0);
  const std::string shakes = lab.peer_handshakes();
  EXPECT_EQ(shakes.rfind(peer.client_public_key + "\t", 0), 0u) << shakes;
  // wg reports 0 seconds for a peer that has not completed a handshake. The tab before the digit
  // keeps a real time that merely ends in 0 from matching.
  EXPECT_EQ(shakes.find("\t0\n"), std::string::npos) << shakes;
}

TEST_F(NetnsLabTest, NothingOutlivesTheLab) {
  pid_t holder = -1, sleeper = -1, grandchild = -1;
  {
    NetnsLab lab;
    holder = lab.client().holder();
    sleeper = lab.client().spawn({"sleep", "100"});
    // A process the lab did not start itself, detached from everything but the namespace.
    auto r = lab.client().run({"sh", "-c", "setsid sleep 100 >/dev/null 2>&1 & echo $!"});
    ASSERT_TRUE(r.ok()) << r.err;
    // The lab has no PID namespace, so the number printed inside the node is also valid for kill
    // out here.
    grandchild = std::stoi(r.out);
    ASSERT_EQ(::kill(grandchild, 0), 0);
  }
  // Signal 0 still succeeds on a zombie, so these two checks need the lab's destructor to have
  // reaped its children, not just killed them.
  EXPECT_NE(::kill(holder, 0), 0);
  EXPECT_NE(::kill(sleeper, 0), 0);
  // This process is not the test's child, so some other process reaps it at a time the lab does
  // not control; hence the polling.
  EXPECT_TRUE(eventually([&] { return ::kill(grandchild, 0) != 0; }));
}

}  // namespace
}  // namespace vexo::testing
