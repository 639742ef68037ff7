/*
 * Drives `WgQuickDriver` against the fakes of a `fakes::Rig`, which stand in for the device, the
 * firewall, the resolver, the clock and the `route` tool. The fakes write their calls to one
 * shared journal, so a test checks order by comparing lines; `take()` hands the lines over and
 * empties the journal, which is why tests call it between phases. Failures are scripted by setting
 * fields of a fake before the call that should meet them. Tests about concurrency run the driver
 * in `std::async`, wait until a fake reports that it was reached, act, and then release it. The
 * last tests check `resolver_for` and `newest_handshake` by themselves, from plain values.
 */
#include "daemon/wireguard/wg_quick_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/base/files.h"
#include "daemon/testing/driver_fakes.h"

namespace vexo::wireguard {
namespace {

using namespace std::chrono_literals;
using fakes::Lines;

// The exact journal pins the order that keeps traffic blocked: rules without a tunnel first, then
// the device, then the rules that name utun4, and routes and resolver after that. A single
// "handshakes" line and no probe mean that the first look already found a handshake.
TEST(WgQuickDriver, ConnectRunsItsStepsInOrderAndDisconnectUndoesThem) {
  fakes::Rig rig;
  rig.bypass = {"192.0.2.0/24"};
  auto d = rig.make({rig.server("de-1")});
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  EXPECT_EQ(rig.journal.take(),
            (Lines{"apply tunnel=- endpoint=198.51.100.1:51820 lan=0", "up de-1",
                   "apply tunnel=utun4 endpoint=198.51.100.1:51820 lan=0", "route -n get default",
                   "route -q -n add -inet 192.0.2.0/24 -gateway 10.200.1.1",
                   "dns apply 10.64.0.1 utun4", "handshakes utun4"}));
  EXPECT_TRUE(d->kill_switch());
  EXPECT_EQ(d->tunnel(), "utun4");
  EXPECT_EQ(d->endpoint(), "198.51.100.1:51820");

  // The run copy: the text without its DNS line, private.
  const auto copy = rig.run_dir() / "de-1.conf";
  auto text = files::read_file(copy, 1 << 16);
  ASSERT_TRUE(text);
  // `write_run_copy` drops the DNS lines because the driver sets the system resolver itself,
  // through "dns apply".
  EXPECT_EQ(text->find("DNS"), std::string::npos);
  EXPECT_NE(text->find("PrivateKey"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that `st_mode` also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // `bring_up` reads the run copy back and hands that text to the device, so the two must be
  // identical.
  EXPECT_EQ(rig.device->texts.at(0), *text);

  d->tear_down();
  // The routes first; then the device stops while the resolver and the kill switch are reset.
  Lines down = rig.journal.take();
  ASSERT_EQ(down.size(), 5u);
  EXPECT_EQ(down[0], "route -q -n delete -inet 192.0.2.0/24");
  // `tear_down_locked` stops the device beside the resolver and kill-switch steps, so "down de-1"
  // may land anywhere after the route line. It is taken out before the rest, whose order is fixed,
  // is compared.
  down.erase(std::find(down.begin(), down.end(), "down de-1"));
  EXPECT_EQ(down,
            (Lines{"route -q -n delete -inet 192.0.2.0/24", "dns restore", "dns clear", "reset"}));
  EXPECT_FALSE(d->kill_switch());
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the run copy holds the private key";
  // Nothing is left to undo: a second tear-down runs no route command and no device stop.
  d->tear_down();
  // `gateway_` and `active_` were emptied by the first tear-down, so their steps find nothing. The
  // resolver and firewall resets don't depend on such a slot and run again.
  EXPECT_EQ(rig.journal.take(), (Lines{"dns restore", "dns clear", "reset"}));
}

// Walks through disconnected, connected and disconnected again. The protections stay at their
// defaults, ads not blocked and threats warned about, so the address is the one on the server
// file's DNS line.
TEST(WgQuickDriver, TheFilteringResolverIsTheAppliedOneOnlyWhileATunnelIsUp) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1")});
  // Without a tunnel the system does not ask it, and it may not be reachable.
  EXPECT_EQ(d->filtering_resolver(), std::nullopt);
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  EXPECT_EQ(d->filtering_resolver(), "10.64.0.1");  // the one "dns apply" was given
  d->tear_down();
  EXPECT_EQ(d->filtering_resolver(), std::nullopt);
}

// One row of the failure table: what to break, then the error, the state and the last journal
// lines that must follow.
struct FailureCase {
  const char* name;
  // Runs before the driver is made, so it can also change the server list the driver is built
  // from.
  std::function<void(fakes::Rig&)> arrange;
  Protocol protocol;
  std::string error;
  bool kill_switch;                   // afterwards
  // Empty also when the device stays up, because `block_locked` stores the interface after a
  // successful application and not before.
  std::optional<std::string> tunnel;  // the interface the kill switch lets through
  bool active;                        // a tunnel stays up
  // Empty means that the journal is not checked for this row.
  Lines tail;                         // the journal's last lines
};

// The rows follow the order in which `bring_up` reaches its steps. Once the first application has
// succeeded, the later failures leave the kill switch closed, so a failed connect lets no traffic
// out around the tunnel.
TEST(WgQuickDriver, EachFailedStepReportsAndLeavesItsState) {
  // `fail_apply` holds the numbers of the firewall applications that fail, counted from 1. In a
  // connect, 1 is the application without a tunnel and 2 the one that names utun4; construction
  // resets the firewall but applies nothing, so it doesn't shift the count.
  const std::vector<FailureCase> cases = {
      {"openvpn",
       [](fakes::Rig&) {},
       Protocol::OpenVPN,
       "OpenVPN is not available yet",
       false,
       std::nullopt,
       false,
       {}},
      {"first kill switch",
       [](fakes::Rig& r) { r.firewall->fail_apply = {1}; },
       Protocol::WireGuard,
       "the kill switch could not be enabled: pf said no",
       false,
       std::nullopt,
       false,
       {"apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}},
      {"no server",
       [](fakes::Rig& r) { r.servers.clear(); },
       Protocol::WireGuard,
       "sign in to connect",
       true,
       std::nullopt,
       false,
       {"apply tunnel=- endpoint=- lan=0"}},
      {"device",
       [](fakes::Rig& r) { r.device->up_error = "could not create the tunnel: no"; },
       Protocol::WireGuard,
       "could not create the tunnel: no",
       true,
       std::nullopt,
       false,
       {"up de-1"}},
      {"second kill switch",
       [](fakes::Rig& r) { r.firewall->fail_apply = {2}; },
       Protocol::WireGuard,
       "pf said no",
       true,
       std::nullopt,
       true,
       {"apply tunnel=utun4 endpoint=198.51.100.1:51820 lan=0"}},
      {"resolver",
       [](fakes::Rig& r) { r.dns->apply_error = "scutil: broken"; },
       Protocol::WireGuard,
       "the system resolver could not be set: scutil: broken",
       true,
       std::nullopt,
       false,
       {"dns apply 10.64.0.1 utun4", "down de-1", "dns restore",
        "apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}},
      {"no handshake",
       [](fakes::Rig& r) { r.device->handshakes = "k\t0\n"; },
       Protocol::WireGuard,
       "the server did not answer",
       true,
       std::nullopt,
       false,
       {"handshakes utun4", "down de-1", "apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per row keeps application counts, scripted failures and run copies from leaking
    // into the next one.
    fakes::Rig rig;
    rig.servers = {rig.server("de-1")};
    c.arrange(rig);
    auto d = rig.make(rig.servers);
    // Drops whatever construction wrote, so that the journal holds this connect alone.
    rig.journal.take();
    auto up = d->bring_up(c.protocol);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error(), c.error);
    EXPECT_EQ(d->kill_switch(), c.kill_switch);
    EXPECT_EQ(d->tunnel(), c.tunnel);
    EXPECT_EQ(rig.device->running(), c.active);
    Lines journal = rig.journal.take();
    // Must stop the test here: with a shorter journal the iterator arithmetic below would start
    // before its beginning.
    ASSERT_GE(journal.size(), c.tail.size());
    EXPECT_EQ(Lines(journal.end() - static_cast<std::ptrdiff_t>(c.tail.size()), journal.end()),
              c.tail);
    // The copy holds the private key and may outlive a failed connect just where the tunnel did,
    // as in the "second kill switch" row.
    if (!c.active) {
      EXPECT_FALSE(std::filesystem::exists(rig.run_dir() / "de-1.conf"));
    }
  }
}

/// The probes a journal shows.
Lines probes(const Lines& journal) {
  Lines out;
  for (const std::string& line : journal) {
    if (line.starts_with("probe ")) out.push_back(line);
  }
  return out;
}

TEST(WgQuickDriver, TheHandshakeWaitPollsEvery250msFor8Seconds) {
  {
    fakes::Rig rig;
    rig.device->handshakes = "k\t0\n";
    auto d = rig.make({rig.server("de-1")});
    ASSERT_FALSE(d->bring_up(Protocol::WireGuard));
    // Looks happen at 0, 250, ... 7750 ms, which is 8000 / 250 = 32. At 8000 ms the loop condition
    // is false, so there is no look at the very end of the wait.
    EXPECT_EQ(rig.device->handshake_reads.load(), 32);
  }
  // A non-zero second field anywhere counts.
  fakes::Rig later;
  // The first peer has 0 seconds, meaning no handshake yet, and the second has one. The two lines
  // also use different separators, a tab and a space.
  later.device->handshakes = "a\t0\nb 1700000000\n";
  auto e = later.make({later.server("de-1")});
  EXPECT_TRUE(e->bring_up(Protocol::WireGuard));
  EXPECT_EQ(later.device->handshake_reads.load(), 1);
}

// A peer without a keepalive starts no handshake until a packet wants to go through, so a quiet
// machine would wait in vain. The rows cover both destinations of the probe and the case that
// needs none.
TEST(WgQuickDriver, AQuietWaitSendsOneProbeThroughTheTunnel) {
  struct Case {
    const char* name;
    std::string handshakes;
    std::string extra;  // more lines of the server file
    Lines probes;
  } cases[] = {
      // No packet needs the tunnel yet: one probe to the resolver of the protections.
      {"to the resolver", "k\t0\n", "", {"probe utun4 10.64.0.1"}},
      // A server without resolvers is probed itself, through the tunnel.
      {"to the server", "k\t0\n", "", {"probe utun4 198.51.100.1"}},
      // A handshake at the first look needs no probe.
      {"none needed", "k\t1700000000\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::Rig rig;
    rig.device->handshakes = c.handshakes;
    std::string path = rig.server("de-1");
    // The file is changed before the driver is made, because `create` loads it and later edits
    // would not be seen.
    if (std::string(c.name) == "to the server") {
      // The same server without its DNS line.
      auto text = files::read_file(path, 1 << 16);
      ASSERT_TRUE(text);
      std::string t = *text;
      // Needs this exact line in the rig's server file: if it were absent, `find` would give
      // `npos` and `erase` would throw.
      t.erase(t.find("DNS = 10.64.0.1\n"), std::string("DNS = 10.64.0.1\n").size());
      // The temporary stream is flushed and closed at the end of this statement, so the driver
      // reads the whole file.
      std::ofstream(path, std::ios::trunc) << t;
    }
    auto d = rig.make({path});
    (void)d->bring_up(Protocol::WireGuard);
    const Lines journal = rig.journal.take();
    // Comparing the whole list also proves that the probe is not repeated, although the first two
    // rows go on polling without a handshake until the wait runs out.
    EXPECT_EQ(probes(journal), c.probes);
    if (!c.probes.empty()) {
      // After the first look, not before it.
      auto first_look = std::find(journal.begin(), journal.end(), "handshakes utun4");
      auto probe = std::find(journal.begin(), journal.end(), c.probes[0]);
      EXPECT_LT(first_look, probe);
    }
  }
}

// Runs with "always require" off and on because the outcome must be the same: `shutdown` clears
// the setting and raises the stop signal, and `idle_locked` then resets the firewall instead of
// blocking.
TEST(WgQuickDriver, ShutdownEndsALongBringUpAndLeavesTheKillSwitchOpen) {
  for (const bool always_require : {false, true}) {
    SCOPED_TRACE(always_require);
    fakes::Rig rig;
    rig.device->handshakes = "k\t0\n";
    rig.clock->hold = true;  // every poll waits on the stop signal, as a real sleep would
    auto d = rig.make({rig.server("de-1")});
    ASSERT_TRUE(d->set_always_require(always_require));
    auto up = std::async(std::launch::async, [&] { return d->bring_up(Protocol::WireGuard); });
    // One handshake read proves that the tunnel is up and the bring-up is inside its wait, so the
    // stop arrives there and not at an earlier step.
    ASSERT_TRUE(rig.device->wait_for_handshake_reads(1));
    // Raises the stop signal, then blocks on the "tunnel work" lock until the bring-up has
    // returned, and tears down after that.
    d->shutdown();
    auto result = up.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the VEXO service is stopping");
    Lines journal = rig.journal.take();
    EXPECT_EQ(journal.back(), "reset");
    // The interrupted bring-up returns without cleaning up and leaves the tunnel to the shutdown.
    // Two lines would mean that both had stopped the device.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "down de-1"), 1);
    EXPECT_FALSE(d->kill_switch());
    EXPECT_FALSE(rig.device->running());
    // Nothing closes the kill switch again after the stop, nor starts a tunnel.
    EXPECT_FALSE(d->bring_up(Protocol::WireGuard));
    EXPECT_TRUE(d->load_servers({}));
    d->idle();
    // `bring_up` returns at its first look at the stop signal, before it applies any rule, and
    // `idle` returns at its own check.
    EXPECT_EQ(rig.journal.take(), Lines{});
  }
}

// The device start can't be interrupted, so the stop is noticed right after it. By then `active_`
// is set, which is how the shutdown finds the new tunnel to take down.
TEST(WgQuickDriver, ShutdownDuringTheDeviceStartTakesTheNewTunnelDown) {
  fakes::Rig rig;
  rig.device->hold_up = true;
  auto d = rig.make({rig.server("de-1")});
  auto up = std::async(std::launch::async, [&] { return d->bring_up(Protocol::WireGuard); });
  ASSERT_TRUE(rig.device->wait_for_up_call());
  // Needs its own thread: `shutdown` waits for the lock that the held bring-up owns, and this
  // thread still has to release the device.
  auto stop = std::async(std::launch::async, [&] { d->shutdown(); });
  // The shutdown waits for the bring-up; let the device finish starting.
  std::this_thread::sleep_for(20ms);
  rig.device->release_up();
  stop.get();
  EXPECT_FALSE(up.get());
  EXPECT_FALSE(rig.device->running());
  Lines journal = rig.journal.take();
  EXPECT_EQ(journal.back(), "reset");
  // `rfind(prefix, 0)` is 0 exactly when the line starts with the prefix. The kill switch must
  // never have let the new tunnel through.
  for (const std::string& line : journal) EXPECT_NE(line.rfind("apply tunnel=utun4", 0), 0u);
}

// `down_active` moves the server out of its slot and frees the "active" lock before it stops the
// device. Holding the lock across the stop would make this test time out.
TEST(WgQuickDriver, StatusGettersDoNotWaitForTheDeviceStop) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1")});
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  rig.device->hold_down = true;
  auto down = std::async(std::launch::async, [&] { d->tear_down(); });
  ASSERT_TRUE(rig.device->wait_for_down_call());
  // Read on another thread, so that a getter that blocks shows up as a timeout and not as a
  // hanging test.
  auto read = std::async(std::launch::async, [&] {
    return std::make_tuple(d->endpoint(), d->country(), d->location(), d->kill_switch());
  });
  const bool answered = read.wait_for(5s) == std::future_status::ready;
  // Released before the result is checked: the futures of `std::async` wait for their threads when
  // destroyed, so leaving early with the device held would hang.
  rig.device->release_down();
  down.get();
  EXPECT_TRUE(answered) << "a getter waited for the device to stop";
}

// The connect and the change both build a policy, and whichever is applied last must carry the
// tunnel as well as the new setting. Building and applying under the "kill switch" lock ensures
// that.
TEST(WgQuickDriver, LanChangeBesideAConnectEndsWithBothInThePolicy) {
  // The connect's tunnel application is held in the firewall while the LAN setting changes.
  for (const bool through_load_servers : {false, true}) {
    SCOPED_TRACE(through_load_servers);
    fakes::Rig rig;
    auto d = rig.make({rig.server("de-1")});
    // The second application is the one that names utun4. It is held while `block` owns the "kill
    // switch" lock, so the change can't slip its own policy in between.
    rig.firewall->hold_apply = 2;
    auto up = std::async(std::launch::async, [&] { return d->bring_up(Protocol::WireGuard); });
    ASSERT_TRUE(rig.firewall->wait_for_held());
    auto change = std::async(std::launch::async, [&] {
      return through_load_servers ? d->load_servers({}) : d->set_allow_lan(true);
    });
    std::this_thread::sleep_for(20ms);
    rig.firewall->release();
    ASSERT_TRUE(change.get());
    ASSERT_TRUE(up.get());
    const std::string last = rig.firewall->last();
    EXPECT_EQ(last.rfind("apply tunnel=utun4 ", 0), 0u) << last;
    // Loading servers leaves the LAN flag as it was, so just the setter's round expects lan=1.
    if (!through_load_servers) {
      EXPECT_NE(last.find("lan=1"), std::string::npos) << last;
    }
    EXPECT_EQ(d->tunnel(), "utun4");
  }
}

TEST(WgQuickDriver, SetAllowLanReappliesOrPutsTheOldValueBack) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1")});
  // The kill switch is open: only the flag changes.
  ASSERT_TRUE(d->set_allow_lan(true));
  // A change while the kill switch is open must not close it.
  EXPECT_EQ(rig.firewall->applies(), 0);
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  rig.journal.take();
  // With the tunnel failing, the kill switch holds without it and the new value stays.
  rig.firewall->fail_apply = {rig.firewall->applies() + 1};
  // Succeeds although the first application fails, because the second, without the tunnel, goes
  // through. Traffic is then blocked under the new setting and not left under the old rules.
  ASSERT_TRUE(d->set_allow_lan(false));
  EXPECT_EQ(rig.journal.take(), (Lines{"apply tunnel=utun4 endpoint=198.51.100.1:51820 lan=0",
                                       "apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}));
  EXPECT_FALSE(d->allow_lan());
  EXPECT_EQ(d->tunnel(), std::nullopt);
  // Both applications failing: the old value comes back and the first error is returned.
  const int n = rig.firewall->applies();
  // Fails the application with the tunnel and also the one without it that follows.
  rig.firewall->fail_apply = {n + 1, n + 2};
  auto r = d->set_allow_lan(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "pf said no");
  // Still the value from before the call, so the flag agrees with the rules that remain in force.
  EXPECT_FALSE(d->allow_lan());
}

TEST(WgQuickDriver, BypassRoutesSkipServerAddressesAndRemoveOnlyWhatWasAdded) {
  {
    fakes::Rig rig;
    // The first is the server's own address (routed by the device), the second is already there.
    rig.bypass = {"198.51.100.1/32", "192.0.2.0/24", "203.0.113.9/32"};
    // A failing add stands for a route that existed before. It isn't recorded in `added`, so the
    // disconnect must leave it alone.
    rig.tools_fail = "route -q -n add -inet 192.0.2.0/24";
    auto d = rig.make({rig.server("de-1")});
    ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
    Lines routes;
    for (const std::string& l : rig.journal.take()) {
      if (l.rfind("route", 0) == 0) routes.push_back(l);
    }
    EXPECT_EQ(routes, (Lines{"route -n get default",
                             "route -q -n add -inet 192.0.2.0/24 -gateway 10.200.1.1",
                             "route -q -n add -inet 203.0.113.9/32 -gateway 10.200.1.1"}));
    d->tear_down();
    EXPECT_EQ(rig.journal.take().front(), "route -q -n delete -inet 203.0.113.9/32");
  }

  // Only server addresses: no route command at all.
  fakes::Rig own;
  // `routed_entries` drops the one entry, and `add_bypass_routes` returns before it asks for the
  // default gateway.
  own.bypass = {"198.51.100.1/32"};
  auto e = own.make({own.server("de-1")});
  ASSERT_TRUE(e->bring_up(Protocol::WireGuard));
  for (const std::string& l : own.journal.take()) EXPECT_NE(l.rfind("route", 0), 0u) << l;
}

TEST(WgQuickDriver, ChoosesTheSelectedServerElseTheFirst) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1")});
  EXPECT_EQ(d->location(), "de-1");
  const auto b = rig.server_file("se-2", "203.0.113.2");
  // The missing file doesn't fail the load. The list becomes the fixed de-1 plus se-2, which gives
  // the two locations below.
  ASSERT_TRUE(d->load_servers({b, rig.dir.path() / "missing.conf"}));
  EXPECT_EQ(d->locations().size(), 2u);
  ASSERT_TRUE(d->select_location("se-2"));
  EXPECT_EQ(d->location(), "se-2");
  EXPECT_EQ(d->endpoint(), "203.0.113.2:51820");
  auto r = d->select_location("xx-9");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no location xx-9");
  // The selected server leaves the list: the first one is the target again.
  ASSERT_TRUE(d->load_servers({}));
  // The fixed server survives an empty load, and `target` falls back to the front of the list when
  // the selected id is not in it.
  EXPECT_EQ(d->location(), "de-1");
  EXPECT_EQ(d->locations().size(), 1u);
}

TEST(WgQuickDriver, WithoutServersNothingIsAvailable) {
  fakes::Rig rig;
  auto d = rig.make({});
  EXPECT_EQ(d->location(), std::nullopt);
  EXPECT_EQ(d->endpoint(), std::nullopt);
  EXPECT_EQ(d->country(), std::nullopt);
  EXPECT_TRUE(d->locations().empty());
  EXPECT_FALSE(d->block_ads_available());
  EXPECT_FALSE(d->warn_threats_available());
  // False is already the value, so this succeeds even without a server; the changes below need a
  // resolver and fail.
  EXPECT_TRUE(d->set_block_ads(false));
  EXPECT_EQ(d->set_block_ads(true).error(), "this server has no blocking resolver");
  EXPECT_EQ(d->set_warn_threats(false).error(), "this server has no unfiltered resolver");
  EXPECT_EQ(d->allow_site("a.example").error(), "this server has no unfiltered resolver");
  EXPECT_FALSE(d->healthy());
}

TEST(WgQuickDriver, WithoutFirewallThereIsNoKillSwitch) {
  fakes::Rig rig;
  rig.with_firewall = false;
  auto d = rig.make({rig.server("de-1")});
  EXPECT_FALSE(d->always_require_available());
  EXPECT_FALSE(d->kill_switch_enabled());
  EXPECT_EQ(d->set_always_require(true).error(), "this device has no kill switch");
  // Without a firewall `block_locked` reports success and does nothing, so both kill-switch steps
  // of the connect pass and the flag stays false.
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  EXPECT_FALSE(d->kill_switch());
  d->tear_down();
}

TEST(WgQuickDriver, IdleFollowsAlwaysRequire) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1")});
  rig.journal.take();
  ASSERT_TRUE(d->set_always_require(true));
  d->idle();
  // Exactly one application: switching the setting on applies nothing by itself, `idle` does.
  EXPECT_EQ(rig.journal.take(), (Lines{"apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}));
  EXPECT_TRUE(d->kill_switch());
  // A failing firewall changes nothing.
  rig.firewall->fail_apply = {rig.firewall->applies() + 1};
  ASSERT_TRUE(d->set_always_require(false));
  ASSERT_TRUE(d->set_always_require(true));
  d->idle();
  // `block_locked` returns on the error before it touches the flag, and `idle_locked` just logs
  // it, so the driver still reports the rules that were applied earlier.
  EXPECT_TRUE(d->kill_switch());
  ASSERT_TRUE(d->set_always_require(false));
  d->idle();
  EXPECT_EQ(rig.journal.take().back(), "reset");
  EXPECT_FALSE(d->kill_switch());
  // The kill switch of an idle, closed driver follows a new server list at once.
  ASSERT_TRUE(d->set_always_require(true));
  d->idle();
  rig.journal.take();
  ASSERT_TRUE(d->load_servers({rig.server_file("aa-1", "203.0.113.4")}));
  // The endpoint is still de-1's: fixed servers come before loaded ones whatever their names, and
  // with nothing selected the first is the target.
  EXPECT_EQ(rig.journal.take(), (Lines{"apply tunnel=- endpoint=198.51.100.1:51820 lan=0"}));
}

TEST(WgQuickDriver, RunCopiesGoAtSignOutAndAtStart) {
  fakes::Rig rig;
  std::filesystem::create_directories(rig.run_dir());
  std::ofstream(rig.run_dir() / "old-1.conf") << "PrivateKey = left by a crash\n";
  std::ofstream(rig.run_dir() / "dns-backup") << "kept\n";
  auto d = rig.make({});
  EXPECT_FALSE(std::filesystem::exists(rig.run_dir() / "old-1.conf"));
  // The start-up cleanup removes regular files that end in .conf and leaves the folder's other
  // files alone.
  EXPECT_TRUE(std::filesystem::exists(rig.run_dir() / "dns-backup"));

  // An account server whose tunnel stays up after its kill-switch application failed.
  ASSERT_TRUE(d->load_servers({rig.server_file("acc-1", "203.0.113.5")}));
  // Lets the connect's first application pass and fails the second. Counting from `applies()`
  // keeps this right whatever was applied before.
  rig.firewall->fail_apply = {rig.firewall->applies() + 2};
  ASSERT_FALSE(d->bring_up(Protocol::WireGuard));
  const auto copy = rig.run_dir() / "acc-1.conf";
  EXPECT_TRUE(std::filesystem::exists(copy));
  // Sign-out empties the list while the tunnel still runs: the copy goes with the tunnel.
  ASSERT_TRUE(d->load_servers({}));
  // The copy belongs to the active server, so an emptied list doesn't delete it.
  EXPECT_TRUE(std::filesystem::exists(copy));
  d->tear_down();
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(WgQuickDriver, ATunnelLeftUpByAFailedConnectGoesBeforeTheNextOne) {
  fakes::Rig rig;
  auto d = rig.make({rig.server("de-1"), rig.server_file("se-2", "203.0.113.2")});
  // Leaves de-1's tunnel running: a failed second application returns without stopping the device.
  rig.firewall->fail_apply = {2};
  ASSERT_FALSE(d->bring_up(Protocol::WireGuard));
  ASSERT_TRUE(rig.device->running());
  ASSERT_TRUE(d->select_location("se-2"));
  rig.journal.take();
  ASSERT_TRUE(d->bring_up(Protocol::WireGuard));
  const Lines journal = rig.journal.take();
  ASSERT_GE(journal.size(), 3u);
  // The first rule already lets the new server through, not the one whose tunnel was left.
  EXPECT_EQ(journal[0], "apply tunnel=- endpoint=203.0.113.2:51820 lan=0");
  // The old tunnel must go before the new copy is written, because the driver remembers one run
  // copy path. Writing se-2's first would overwrite that slot and leave de-1's private key on
  // disk.
  EXPECT_EQ(journal[1], "down de-1");
  EXPECT_EQ(journal[2], "up se-2");
  EXPECT_FALSE(std::filesystem::exists(rig.run_dir() / "de-1.conf"));
}

// The two failures come from different stages: the bad config stops `create` while loading, before
// the resolver or the firewall is touched, and the reset failure comes last, after the driver
// object was built.
TEST(WgQuickDriver, ConstructionFailsOnABadConfigOrFirewall) {
  fakes::Rig rig;
  auto bad = rig.dir.path() / "bad.conf";
  std::ofstream(bad) << "[Peer]\nEndpoint = vpn.example.com:51820\n";
  auto made = rig.try_make({bad});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            "the config needs Endpoint = <ip>:<port> (an IP address, not a hostname)");
  rig.firewall->fail_reset = true;
  auto reset = rig.try_make({rig.server("de-1")});
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), "pf reset failed");
}

struct ResolverCase {
  bool block_ads, warn_threats;
  std::vector<const char*> fields;  // present fields: blocking, ads, plain, default
  std::optional<std::string> chosen;
};

// The addresses end in 1 for blocking, 2 for ads, 3 for plain and 4 for default, so the expected
// value names the field that won. Row two shows that with both protections on, an ads-only
// resolver is passed over for the default one.
TEST(ResolverFor, TheFirstPresentFieldOfTheProtectionsOrderWins) {
  const std::vector<ResolverCase> cases = {
      {true, true, {"blocking", "default"}, "10.0.0.1"},
      {true, true, {"ads", "plain", "default"}, "10.0.0.4"},
      {true, false, {"ads", "blocking", "default"}, "10.0.0.2"},
      {true, false, {"blocking", "default"}, "10.0.0.1"},
      {false, true, {"blocking", "ads", "plain", "default"}, "10.0.0.4"},
      {false, false, {"plain", "default"}, "10.0.0.3"},
      {false, false, {"default"}, "10.0.0.4"},
      {false, false, {}, std::nullopt},
  };
  for (const ResolverCase& c : cases) {
    ServerConf s;
    // Copied into a `std::string` so that `==` below compares the text and not the pointers.
    for (std::string f : c.fields) {
      if (f == "blocking") s.blocking_dns = ip::Address::parse("10.0.0.1");
      if (f == "ads") s.ads_only_dns = ip::Address::parse("10.0.0.2");
      if (f == "plain") s.plain_dns = ip::Address::parse("10.0.0.3");
      if (f == "default") s.default_dns = ip::Address::parse("10.0.0.4");
    }
    auto r = resolver_for(s, c.block_ads, c.warn_threats);
    EXPECT_EQ(r ? std::optional(r->text()) : std::nullopt, c.chosen)
        << c.block_ads << c.warn_threats << c.fields.size();
  }
}

// Zero seconds count as no handshake, so a summary of nothing but zeros gives none.
TEST(NewestHandshake, TheLargestNonZeroSecondField) {
  EXPECT_EQ(newest_handshake(""), std::nullopt);
  EXPECT_EQ(newest_handshake("k\t0\nj\t0\n"), std::nullopt);
  // The largest value is in the middle, so taking the first or the last line would fail.
  EXPECT_EQ(newest_handshake("k\t5\nj\t9\ni\t7"), 9u);
  // A second field that isn't a number skips its line, several spaces count as one separator, and
  // further fields are ignored.
  EXPECT_EQ(newest_handshake("k\tx\nj  12  extra\n"), 12u);
  // Neither a line with a single field nor one with just a tab has a second field to read.
  EXPECT_EQ(newest_handshake("lonely\n\t\n"), std::nullopt);
}

}  // namespace
}  // namespace vexo::wireguard
