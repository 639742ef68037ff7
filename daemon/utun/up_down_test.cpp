// up and down against a fake device and recorded tools: the exact command sequence, the
// control-socket text, and what is left after each failing step (nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "app/core/base/base64.h"
#include "daemon/testing/fake_device.h"
#include "daemon/testing/fake_tools.h"
#include "daemon/utun/utun.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace vexo::utun {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

const std::string kPriv = api::base64_encode(std::string(32, '\x01'));
const std::string kPub = api::base64_encode(std::string(32, '\x02'));
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
const std::string kPrivHex = repeat("01", 32);
const std::string kPubHex = repeat("02", 32);

std::string config(const std::string& endpoint = "185.0.0.1:51820",
                   const std::string& allowed = "0.0.0.0/0, ::/0") {
  return "[Interface]\nPrivateKey = " + kPriv +
         "\nAddress = 10.64.1.2/32, fd00::2/128\nDNS = 1.1.1.1\n" + "[Peer]\nPublicKey = " + kPub +
         "\nEndpoint = " + endpoint + "\nAllowedIPs = " + allowed + "\nPersistentKeepalive = 25\n";
}

/// Tool runs in phases: a phase's runs go at the same time, so only their set is fixed.
using Phases = std::vector<std::multiset<std::string>>;

// The values follow from the fixture's answers: utun4 is the first name free_interface tries and
// it is not taken, MTU 1420 is 1500 - 80, and each /0 network becomes its two /1 halves. The
// phases hold 3, 4 and 6 runs.
const Phases kUpPhases = {
    // What is there: interface names, default route and its interface's MTU.
    {"ifconfig -l", "route -n get default", "ifconfig en0"},
    // The device's addresses, MTU and up (its configuration goes over the control socket beside).
    {"ifconfig utun4 inet 10.64.1.2/32 10.64.1.2 alias", "ifconfig utun4 inet6 fd00::2/128 alias",
     "ifconfig utun4 mtu 1420", "ifconfig utun4 up"},
    // The server's route (its delete before its add) and the routes into the tunnel.
    {"route -q -n delete -inet 185.0.0.1/32", "route -q -n add -inet 185.0.0.1/32 10.200.1.1",
     "route -q -n add -inet 0.0.0.0/1 -interface utun4",
     "route -q -n add -inet 128.0.0.0/1 -interface utun4",
     "route -q -n add -inet6 ::/1 -interface utun4",
     "route -q -n add -inet6 8000::/1 -interface utun4"},
};

/// Checks that `calls` begins with the first `count` phases of `phases`; the calls after them.
Calls after_phases(const Calls& calls, const Phases& phases, size_t count) {
  // Cuts one slice for each phase, for kUpPhases [0, 3), [3, 7) and [7, 13), so a run in the wrong
  // phase fails even when the whole set is right. Too few calls are reported before a slice could
  // reach past the end.
  size_t at = 0;
  for (size_t p = 0; p < count; ++p) {
    const size_t n = phases[p].size();
    if (calls.size() < at + n) {
      ADD_FAILURE() << "phase " << p << " is missing calls";
      return {};
    }
    EXPECT_EQ(std::multiset<std::string>(calls.begin() + static_cast<long>(at),
                                         calls.begin() + static_cast<long>(at + n)),
              phases[p])
        << "phase " << p;
    at += n;
  }
  return Calls(calls.begin() + static_cast<long>(at), calls.end());
}

void expect_up_calls(const Calls& calls) {
  EXPECT_EQ(after_phases(calls, kUpPhases, kUpPhases.size()), Calls{});
  // The sets cannot show order inside a phase. A delete after the add would remove the new server
  // route. When both calls are missing, both are end() and the check fails too.
  auto del = std::find(calls.begin(), calls.end(), "route -q -n delete -inet 185.0.0.1/32");
  auto add = std::find(calls.begin(), calls.end(), "route -q -n add -inet 185.0.0.1/32 10.200.1.1");
  EXPECT_LT(del, add);
}

/// The route deletes of a down: all at once.
using Deletes = std::multiset<std::string>;
// The server route goes without "-interface" or a gateway: its gateway may have changed since it
// was added, so it is deleted by destination alone.
const Deletes kDownCalls = {
    "route -q -n delete -inet 0.0.0.0/1 -interface utun4",
    "route -q -n delete -inet 128.0.0.0/1 -interface utun4",
    "route -q -n delete -inet6 ::/1 -interface utun4",
    "route -q -n delete -inet6 8000::/1 -interface utun4",
    "route -q -n delete -inet 185.0.0.1/32",
};

Deletes as_set(const Calls& calls) {
  return Deletes(calls.begin(), calls.end());
}

// Each test gets its own fake tools, fake devices and folder, while the registry of tunnels is
// global and outlives them. Members are built in their declared order, so dir_ must stay before
// devices_ and seam_, which take its path.
class UpDown : public ::testing::Test {
 public:
  UpDown() : devices_(dir_.path()), seam_(devices_.factory(), dir_.path()) {
    tools_.answer_out("ifconfig -l", "lo0 en0 utun0 utun1 utun2 utun3\n");
    tools_.answer_out("route -n get default",
                      "   route to: default\n    gateway: 10.200.1.1\n  interface: en0\n");
    tools_.answer_out("ifconfig en0", "en0: flags=<UP,BROADCAST> mtu 1500\n");
  }
  // Runs before the members go, so a tunnel that a test left up is taken down while the fakes
  // still answer. tear_down also asks run_dir() for the socket path, which needs seam_ alive. For
  // a name that is not registered, down does nothing.
  ~UpDown() override {
    down("de-fra-1");
    EXPECT_EQ(devices_.alive(), 0);
  }
  fs::path name_file() const { return dir_.path() / "names" / "de-fra-1.name"; }
  /// Brought up (or not) and down again: checks that nothing is left.
  void expect_nothing_left() {
    // Looks before calling down, which could otherwise hide a leftover by removing it.
    EXPECT_EQ(devices_.alive(), 0);
    EXPECT_FALSE(fs::exists(name_file()));
    EXPECT_FALSE(fs::exists(dir_.path() / "utun4.sock"));
    tools_.clear();
    down("de-fra-1");  // not registered any more: no tool runs
    EXPECT_EQ(tools_.calls(), Calls{});
  }

  testing::TempDir dir_;
  testing::FakeTools tools_;
  testing::FakeDevices devices_;
  ScopedDevices seam_;
};

TEST_F(UpDown, UpRunsTheWholeSequenceAndDownUndoesIt) {
  auto r = up("de-fra-1", config(), dir_.path() / "names");
  ASSERT_TRUE(r) << r.error();
  expect_up_calls(tools_.calls());
  ASSERT_EQ(devices_.made().size(), 1u);
  EXPECT_EQ(devices_.made()[0].iface, "utun4");
  // The count depends on the machine's processors; worker_threads keeps it within 2 to 8.
  EXPECT_GE(devices_.made()[0].threads, 2);
  EXPECT_LE(devices_.made()[0].threads, 8);
  ASSERT_EQ(devices_.requests().size(), 1u);
  EXPECT_EQ(devices_.requests()[0], "set=1\nprivate_key=" + kPrivHex +
                                        "\nreplace_peers=true\npublic_key=" + kPubHex +
                                        "\nendpoint=185.0.0.1:51820\nreplace_allowed_ips=true\n"
                                        "persistent_keepalive_interval=25\n"
                                        "allowed_ip=0.0.0.0/0\nallowed_ip=::/0\n\n");
  std::ifstream in(name_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "utun4");

  devices_.get_answer("private_key=secret\npublic_key=" + kPubHex +
                      "\nlast_handshake_time_sec=1700000000\nerrno=0");
  // Only the peer key and its time reach the summary; the private key in the answer is left out.
  // Nothing made a socket for utun5, so connecting fails and there is no summary.
  EXPECT_EQ(latest_handshakes("utun4"), kPubHex + "\t1700000000\n");
  EXPECT_FALSE(latest_handshakes("utun5"));

  tools_.clear();
  down("de-fra-1");
  EXPECT_EQ(as_set(tools_.calls()), kDownCalls);
  expect_nothing_left();
}

TEST_F(UpDown, ASecondUpReplacesTheFirstTunnel) {
  ASSERT_TRUE(up("de-fra-1", config(), dir_.path() / "names"));
  tools_.clear();
  ASSERT_TRUE(up("de-fra-1", config(), dir_.path() / "names"));
  const Calls calls = tools_.calls();
  // up begins with down for the same name, so the five deletes come before the new tunnel's first
  // read. Splitting by count works because the watcher waits two seconds before its first tool
  // run.
  ASSERT_GE(calls.size(), kDownCalls.size());
  EXPECT_EQ(as_set(Calls(calls.begin(), calls.begin() + static_cast<long>(kDownCalls.size()))),
            kDownCalls);
  expect_up_calls(Calls(calls.begin() + static_cast<long>(kDownCalls.size()), calls.end()));
  EXPECT_EQ(devices_.alive(), 1);
}

// One way to make up fail and what must follow. `phases` counts whole phases: the other runs of a
// phase go ahead when one of them fails, but the next phase is not started.
struct FailingStep {
  const char* what;
  std::function<void(UpDown&)> arrange;
  std::string error;
  size_t phases;   // how many of kUpPhases ran
  Deletes undone;  // what down ran afterwards
};

const FailingStep kFailingSteps[] = {
    {"refused config",
     [](UpDown& t) { t.devices_.set_answer("errno=1\n"); },
     "WireGuard refused the config (errno 1)",
     2,
     {}},
    {"address",
     [](UpDown& t) { t.tools_.fail("ifconfig utun4 inet ", "ifconfig: File exists"); },
     "ifconfig: File exists",
     2,
     {}},
    {"mtu",
     [](UpDown& t) { t.tools_.fail("ifconfig utun4 mtu", "ifconfig: bad mtu"); },
     "ifconfig: bad mtu",
     2,
     {}},
    {"up",
     [](UpDown& t) { t.tools_.fail("ifconfig utun4 up", "ifconfig: no"); },
     "ifconfig: no",
     2,
     {}},
    // The routes that were added go again.
    {"second route",
     [](UpDown& t) { t.tools_.fail("route -q -n add -inet 128.0.0.0/1", "route: File exists"); },
     "route: File exists",
     3,
     {"route -q -n delete -inet 0.0.0.0/1 -interface utun4",
      "route -q -n delete -inet6 ::/1 -interface utun4",
      "route -q -n delete -inet6 8000::/1 -interface utun4",
      "route -q -n delete -inet 185.0.0.1/32"}},
    {"name file", [](UpDown& t) { fs::create_directories(t.name_file() / "in the way"); },
     "Is a directory", 3, kDownCalls},
};

class FailingSteps : public UpDown, public ::testing::WithParamInterface<size_t> {};

TEST_P(FailingSteps, LeaveNothing) {
  const FailingStep& c = kFailingSteps[GetParam()];
  c.arrange(*this);
  auto r = up("de-fra-1", config(), dir_.path() / "names");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.error);
  // The calls after the expected phases are what the clean-up ran; it happens inside up, before
  // the error is returned.
  EXPECT_EQ(as_set(after_phases(tools_.calls(), kUpPhases, c.phases)), c.undone);
  if (std::string(c.what) == "name file") fs::remove_all(name_file());  // not ours: left alone
  expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(EachStep, FailingSteps,
                         ::testing::Range(size_t{0}, std::size(kFailingSteps)));

// Walks through the stops in the order up reaches them: the text, the interface list, the free
// name, the device. Each step first repairs the answer that failed before it.
TEST_F(UpDown, FailuresBeforeTheDeviceRunNothingMore) {
  EXPECT_EQ(up("de-fra-1", "PrivateKey = short\n", dir_.path()).error(),
            "a key in the config is not a WireGuard key");
  EXPECT_EQ(tools_.calls(), Calls{});
  tools_.fail("ifconfig -l", "ifconfig: failed");
  EXPECT_EQ(up("de-fra-1", config(), dir_.path()).error(), "ifconfig: failed");
  std::string all;
  for (int n = 4; n <= 255; ++n) all += "utun" + std::to_string(n) + " ";
  tools_.answer_out("ifconfig -l", all);
  EXPECT_EQ(up("de-fra-1", config(), dir_.path()).error(), "no free utun interface");
  tools_.answer_out("ifconfig -l", "lo0\n");
  devices_.fail_create("cannot open /dev/net/tun");
  EXPECT_EQ(up("de-fra-1", config(), dir_.path()).error(),
            "could not create the tunnel: cannot open /dev/net/tun");
  // Only reads: the names and the default route, once for each attempt.
  const Calls calls = tools_.calls();
  // These are the three attempts that got past the text. The default route is read beside the
  // names, so it is asked for even when the list fails.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ifconfig -l"), 3);
  for (const std::string& call : calls) {
    EXPECT_TRUE(call == "ifconfig -l" || call == "route -n get default" || call == "ifconfig en0")
        << call;
  }
  expect_nothing_left();
}

TEST_F(UpDown, Ipv6EndpointHasNoServerRouteAndNoGatewayNoneEither) {
  tools_.fail("route -n get default", "route: writing to routing socket: not in table");
  ASSERT_TRUE(up("de-fra-1", config("[2001:db8::1]:51820", "10.0.0.0/8"), dir_.path()));
  const Phases phases = {
      {"ifconfig -l", "route -n get default"},
      {"ifconfig utun4 inet 10.64.1.2/32 10.64.1.2 alias", "ifconfig utun4 inet6 fd00::2/128 alias",
       "ifconfig utun4 mtu 1420", "ifconfig utun4 up"},
      {"route -q -n add -inet 10.0.0.0/8 -interface utun4"}};
  EXPECT_EQ(after_phases(tools_.calls(), phases, phases.size()), Calls{});
  tools_.clear();
  down("de-fra-1");
  EXPECT_EQ(tools_.calls(), Calls{"route -q -n delete -inet 10.0.0.0/8 -interface utun4"});
}

TEST_F(UpDown, NoGatewayAtStartAddsNoServerRoute) {
  tools_.answer_out("route -n get default", "   route to: default\n  interface: en0\n");
  tools_.answer_out("ifconfig en0", "en0: flags=<UP> mtu 1300\n");
  ASSERT_TRUE(up("de-fra-1", config("185.0.0.1:51820", "10.0.0.0/8"), dir_.path()));
  const Calls calls = tools_.calls();
  // 1300 - 80 is 1220, which is raised to the floor of 1280.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ifconfig utun4 mtu 1280"), calls.end());
  for (const auto& c : calls) EXPECT_EQ(c.find("185.0.0.1"), std::string::npos) << c;
}

// Runs watch_gateway on its own thread with a short interval and changes what the tools answer:
// same gateway, new gateway, none, a failing add, and last a stop. `route` starts as up leaves it
// after adding the server route.
TEST(Watcher, FollowsTheGatewayAndStopsForGood) {
  testing::FakeTools tools;
  tools.answer_out("route -n get default", "    gateway: 10.0.0.1\n  interface: en0\n");
  auto route = std::make_shared<EndpointRoute>();
  route->destination = "185.0.0.1/32";
  auto stop = std::make_shared<StopFlag>();
  std::thread watcher(watch_gateway, "185.0.0.1", std::optional<std::string>("10.0.0.1"), route,
                      stop, std::chrono::milliseconds(5));
  auto seen = [&](const std::string& call) {
    return testing::eventually([&] {
      auto calls = tools.calls();
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  };
  // The watcher holds the lock from before its delete until the outcome is recorded, so this waits
  // for a change in progress and does not read half of one.
  auto destination = [&] {
    NamedLock hold(route->lock);
    return route->destination;
  };
  ASSERT_TRUE(seen("route -n get default"));
  // Time for more rounds: the gateway equals the one given as already seen, so no route may be
  // touched.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& c : tools.calls()) EXPECT_EQ(c.find("route -q"), std::string::npos) << c;

  tools.answer_out("route -n get default", "    gateway: 10.0.0.9\n  interface: en1\n");
  ASSERT_TRUE(seen("route -q -n add -inet 185.0.0.1/32 10.0.0.9"));
  EXPECT_EQ(destination(), "185.0.0.1/32");

  tools.fail("route -n get default", "route: not in table");
  tools.clear();
  ASSERT_TRUE(seen("route -q -n delete -inet 185.0.0.1/32"));
  EXPECT_TRUE(testing::eventually([&] { return !destination(); }));

  tools.fail("route -q -n add", "route: unreachable");
  tools.answer_out("route -n get default", "    gateway: 10.0.0.1\n  interface: en0\n");
  ASSERT_TRUE(seen("route -q -n add -inet 185.0.0.1/32 10.0.0.1"));
  EXPECT_FALSE(destination());  // a failed add is not recorded, and not retried at once

  {
    // Stopped while it waits for the lock: it must not touch the route afterwards.
    NamedLock hold(route->lock);
    tools.clear();
    tools.answer_out("route -n get default", "    gateway: 10.0.0.7\n  interface: en0\n");
    ASSERT_TRUE(seen("route -n get default"));
    // Time for the watcher to get from its read to the lock held here. After the release it must
    // find the stop flag set and return without a delete or add; clearing the calls last leaves
    // only what runs after the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop->set();
    tools.clear();
  }
  watcher.join();
  for (const auto& c : tools.calls()) EXPECT_EQ(c.find("route -q"), std::string::npos) << c;
}

}  // namespace
}  // namespace vexo::utun

namespace vexo::utun {
namespace {

TEST_F(UpDown, ControlSocketAnswers) {
  auto device = devices_.factory()("utun7", 2);
  ASSERT_TRUE(device);
  devices_.get_answer("listen_port=51820\nerrno=0");
  auto pairs = uapi("utun7", "get=1\n\n");
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(*pairs, (Pairs{{"listen_port", "51820"}, {"errno", "0"}}));
  devices_.get_answer("protocol_version=1\nnot a pair");  // no errno at all: fine
  EXPECT_EQ(*uapi("utun7", "get=1\n\n"), (Pairs{{"protocol_version", "1"}}));
  devices_.set_answer("errno=-22\nerrno=0");  // the first errno decides
  EXPECT_EQ(uapi("utun7", "set=1\n\n").error(), "WireGuard refused the config (errno -22)");
  EXPECT_EQ(uapi("utun8", "get=1\n\n").error(),
            "WireGuard control socket: No such file or directory");
  EXPECT_EQ(uapi("../utun7", "get=1\n\n").error(),
            "WireGuard control socket: not an interface name");
  // Two gets and one set: the call for utun8 found no socket, and the bad name was refused before
  // one was opened.
  EXPECT_EQ(devices_.requests().size(), 3u);
}

}  // namespace
}  // namespace vexo::utun
