// The ifconfig and route stand-ins run for real inside a namespace lab's client node.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vexo/dev_keys.h>

#include "testing/netns.h"
#include "testing/wait.h"

namespace {

using vexo::testing::NetnsLab;

// Runs the network tools against a real kernel network stack, inside the client node of a
// namespace lab. The fixture builds a lab for each test, so routes, addresses and filter rules
// changed in one test do not reach the next. Tests change state through a tool and then mostly
// read it back with ip or nft, so a tool's own report is not the only evidence. Where no lab can
// be built, the tests are skipped.
const std::string kBin = std::string(vexo::dev::kBuildDir) + "/platform/macos-tools/bin/";

class NetworkToolsInLab : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP() returns from SetUp() and the test body is not run, so the bodies can use lab_
    // without checking it.
    if (auto why = vexo::testing::netns_unavailable()) GTEST_SKIP() << "no namespace lab: " << *why;
    lab_.emplace();
  }
  vexo::testing::NodeRun tool(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), kBin + name);
    return lab_->client().run(args);
  }
  // Returns standard output only and drops the status. A check that some text is absent would
  // therefore also pass if the command itself failed.
  std::string client(const std::vector<std::string>& argv) { return lab_->client().run(argv).out; }

  // Optional so that the lab is built only after SetUp() has found that namespaces are available.
  std::optional<NetnsLab> lab_;
};

TEST_F(NetworkToolsInLab, LoopbackAliasComesAndGoes) {
  for (int round = 0; round < 2; ++round) {  // adding an alias that is there already succeeds
    auto r = tool("ifconfig", {"lo0", "alias", "127.77.77.77", "up"});
    ASSERT_TRUE(r.ok()) << r.err;
  }
  EXPECT_NE(client({"ip", "-o", "addr", "show", "dev", "lo"}).find("127.77.77.77/32"),
            std::string::npos);
  auto r = tool("ifconfig", {"lo0", "-alias", "127.77.77.77"});
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(client({"ip", "-o", "addr", "show", "dev", "lo"}).find("127.77.77.77"),
            std::string::npos);
  // Removing it again fails as on macOS, with status 1, not the refusal status 2.
  EXPECT_EQ(tool("ifconfig", {"lo0", "-alias", "127.77.77.77"}).status, 1);
}

TEST_F(NetworkToolsInLab, InterfaceAddressesMtuAndRoutes) {
  // A veth pair stands in for a tunnel interface (no dummy module on every machine).
  ASSERT_TRUE(
      lab_->client().run({"ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"}).ok());
  // A veth end has carrier only while its peer is up; d0 itself is brought up by the tool below.
  ASSERT_TRUE(lab_->client().run({"ip", "link", "set", "d1", "up"}).ok());
  for (const std::vector<std::string>& args : {
           // The first entry names its type so that the type of the braced list can be deduced;
           // the others follow it.
           std::vector<std::string>{"d0", "inet", "10.64.1.2/32", "10.64.1.2", "alias"},
           {"d0", "inet6", "fd00::2/128", "alias"},
           {"d0", "mtu", "1400"},
           {"d0", "up"},
       }) {
    auto r = tool("ifconfig", args);
    ASSERT_TRUE(r.ok()) << args[1] << ": " << r.err;
  }
  // The leading space requires d0 to follow another name in the list. ip shows this interface as
  // d0@d1, so the check below also covers cutting off the peer.
  EXPECT_NE(tool("ifconfig", {"-l"}).out.find(" d0"), std::string::npos);
  EXPECT_EQ(tool("ifconfig", {"d0"}).out.find("d0: flags=<"), 0u);
  EXPECT_NE(tool("ifconfig", {"d0"}).out.find("> mtu 1400\n"), std::string::npos);
  const std::string addrs = client({"ip", "-o", "addr", "show", "dev", "d0"});
  EXPECT_NE(addrs.find("10.64.1.2/32"), std::string::npos) << addrs;
  EXPECT_NE(addrs.find("fd00::2/128"), std::string::npos) << addrs;

  auto get = tool("route", {"-n", "get", "default"});
  ASSERT_TRUE(get.ok()) << get.err;
  EXPECT_NE(get.out.find("    gateway: 10.200.1.1\n  interface: c0\n"), std::string::npos)
      << get.out;

  // A /1 route is more specific than the default route and wins for its half of the addresses
  // without replacing it.
  ASSERT_TRUE(tool("route", {"-q", "-n", "add", "-inet", "0.0.0.0/1", "-interface", "d0"}).ok());
  ASSERT_TRUE(tool("route", {"-q", "-n", "add", "-inet6", "8000::/1", "-interface", "d0"}).ok());
  ASSERT_TRUE(tool("route", {"-q", "-n", "add", "-inet", "203.0.113.7/32", "10.200.1.1"}).ok());
  EXPECT_NE(client({"ip", "-4", "route"}).find("0.0.0.0/1 dev d0"), std::string::npos);
  EXPECT_NE(client({"ip", "-6", "route"}).find("8000::/1 dev d0"), std::string::npos);
  // ip prints a /32 route without its length, so the search text has none. The command named no
  // interface; the kernel found c0 from the gateway.
  EXPECT_NE(client({"ip", "-4", "route"}).find("203.0.113.7 via 10.200.1.1 dev c0"),
            std::string::npos);
  // The halves leave the default route in place for route get.
  EXPECT_NE(tool("route", {"-n", "get", "default"}).out.find("gateway: 10.200.1.1"),
            std::string::npos);

  ASSERT_TRUE(tool("route", {"-q", "-n", "delete", "-inet", "0.0.0.0/1", "-interface", "d0"}).ok());
  ASSERT_TRUE(tool("route", {"-q", "-n", "delete", "-inet6", "8000::/1", "-interface", "d0"}).ok());
  ASSERT_TRUE(tool("route", {"-q", "-n", "delete", "-inet", "203.0.113.7/32"}).ok());
  EXPECT_EQ(client({"ip", "-4", "route"}).find("0.0.0.0/1"), std::string::npos);
  EXPECT_EQ(client({"ip", "-4", "route"}).find("203.0.113.7"), std::string::npos);
  // Deleting a route that is already gone is an accepted form that fails, so the status is 1 and
  // not 2.
  EXPECT_EQ(tool("route", {"-q", "-n", "delete", "-inet", "203.0.113.7/32"}).status, 1);
}

TEST_F(NetworkToolsInLab, EachKillSwitchLoadTakesOverAtOnceAndTheOldOnesGo) {
  if (::access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nft is not installed";
  // Whether a datagram to the server leaves: a drop on output refuses the send.
  auto sends = [&] {
    // The function runs in the client node and reports through a status, 0 for a sent datagram,
    // which the comparison turns into a bool. No listener is needed, since a UDP send does not
    // wait for the receiver.
    return lab_->client().call([] {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // The port and the server address must agree with the pass rule in the open rules below.
      a.sin_port = htons(9);
      ::inet_pton(AF_INET, NetnsLab::kServerAddress, &a.sin_addr);
      return ::sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == 1 ? 0 : 1;
    }) == 0;
  };
  // The lambda returns nothing because ASSERT_TRUE can only be used in a function returning void.
  // The rules reach pfctl on standard input, which "-f -" reads.
  auto load = [&](const std::string& rules) {
    auto r = lab_->client().run({kBin + "pfctl", "-a", "com.apple/vexo", "-f", "-"}, {}, rules);
    ASSERT_TRUE(r.ok()) << r.err;
  };
  // Counts the jump rules in the table, which shows how many loaded generations are still
  // attached.
  auto jumps = [&] {
    const std::string table = client({"nft", "list", "table", "inet", "vexo"});
    size_t n = 0;
    for (size_t at = table.find("jump "); at != std::string::npos;
         at = table.find("jump ", at + 1)) {
      ++n;
    }
    return n;
  };
  // With quick the first matching rule decides, so a pass rule works only above the final block.
  // The two rule sets differ just in the UDP pass.
  const std::string closed = "pass quick on lo0 all no state\nblock drop out quick all\n";
  const std::string open =
      "pass quick on lo0 all no state\npass out quick inet proto udp from any "
      "to 10.200.2.2 port 9\nblock drop out quick all\n";
  // Shows that the datagram leaves before any rules are loaded, so a later refusal comes from the
  // rules.
  ASSERT_TRUE(sends());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    load(closed);
    // Checked straight after the load, without waiting: the new rules must already be in force
    // when pfctl returns, even if earlier ones are still being removed.
    EXPECT_FALSE(sends());
    load(open);
    EXPECT_TRUE(sends());
  }
  // What is left of the earlier loads is deleted in the background: one generation per hook.
  EXPECT_TRUE(vexo::testing::eventually([&] { return jumps() == 2; }, std::chrono::seconds(5)))
      << client({"nft", "list", "table", "inet", "vexo"});
  EXPECT_TRUE(sends());
  // Flushing must remove the table itself, not just empty it, and traffic must flow again
  // afterwards.
  ASSERT_TRUE(tool("pfctl", {"-a", "com.apple/vexo", "-F", "all"}).ok());
  EXPECT_EQ(client({"nft", "list", "tables"}).find("inet vexo"), std::string::npos);
  EXPECT_TRUE(sends());
}

TEST_F(NetworkToolsInLab, NoDefaultRouteReadsAsNotInTable) {
  ASSERT_TRUE(lab_->client().run({"ip", "route", "del", "default"}).ok());
  auto r = tool("route", {"-n", "get", "default"});
  EXPECT_EQ(r.status, 1);
  // Standard output must stay empty so that a caller reading it finds no gateway or interface.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("not in table"), std::string::npos);
}

}  // namespace
