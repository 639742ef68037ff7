/*
 * Runs a whole service against a test driver and a fake clock, and checks its answers, its state
 * and the driver's call counters. Requests go in through handle or apply, while tunnel work runs
 * on other threads, so the tests wait for a state or a counter instead of assuming one. Gates hold
 * a bring-up or a tear-down in the middle so that the states in between can be checked. The health
 * tests move time one sleep at a time. The last groups cover shutdown, the restart marker and the
 * end of the process when a thread throws under a lock.
 */
#include "daemon/service/service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "app/core/base/files.h"
#include "daemon/selfupdate/selfupdate.h"
#include "daemon/testing/test_driver.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "vexo/build_settings.h"

namespace vexo {
namespace {

using namespace std::chrono_literals;
using service::Service;
using testing::eventually;
using testing::FakeClock;
using testing::Gate;
using testing::TempDir;
using testing::TestDriver;
using Kind = TunnelState::Kind;
using R = ipc::Request;

/// A service on a test driver and a fake clock; the health thread only when asked for.
struct Fixture {
  // The hook runs after the clock and the health switch are set, so it can override either, and
  // before the service is created, since the options are read then.
  explicit Fixture(bool health = false,
                   const std::function<void(service::Options&)>& adjust = nullptr) {
    service::Options options;
    options.clock = clock;
    options.start_health = health;
    if (adjust) adjust(options);
    svc.emplace(Service::create(driver, options));
  }
  ipc::Response send(R::Command command) { return svc->handle(ipc::Request{std::move(command)}); }
  // An answer that is no error comes back as a text with its name, so a failed comparison shows
  // what arrived instead.
  std::string error_of(R::Command command) {
    auto answer = send(std::move(command));
    const auto* e = answer.get<ipc::Response::Error>();
    return e ? e->message : "(no error: " + std::string(answer.name()) + ")";
  }
  bool reaches(Kind kind) {
    return eventually([&] { return svc->state().is(kind); });
  }
  // Void because ASSERT_TRUE returns from the function it stands in. A failure here ends this
  // helper but not the test that called it.
  void connect_and_wait() {
    ASSERT_TRUE(send(R::Connect{}).get<ipc::Status>());
    ASSERT_TRUE(reaches(Kind::Connected));
  }
  /// Holds every bring-up at `gate` until the test opens it.
  void hold_bring_ups(Gate& gate) {
    // The gate is captured by reference, so a test has to open it and see the bring-up through
    // before the gate goes out of scope.
    driver->on_bring_up = [&gate](Protocol) {
      gate.wait();
      return vexo::driver::Outcome{};
    };
  }
  /// One step of the fake clock for a thread that sleeps in a loop: once it sleeps, step, and
  /// wait until it sleeps again.
  void tick() {
    ASSERT_TRUE(clock->wait_for_sleeper());
    // The count is read before the step. Waiting for one sleep more then proves that the thread
    // has finished its round, so the effects of a health check can be read as soon as tick
    // returns.
    const uint64_t before = clock->sleeps();
    ASSERT_TRUE(clock->step());
    ASSERT_TRUE(clock->wait_for_sleeps(before + 1));
  }

  std::shared_ptr<TestDriver> driver = std::make_shared<TestDriver>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::optional<Service> svc;
};

/// A driver whose location list fails, for the status path.
struct ThrowingLocations : testing::TestDriver {
  // The last death test relies on this throwing while status() holds the state lock.
  std::vector<ipc::Location> locations() const override { throw std::runtime_error("fault"); }
};

// Compares the whole Status, so each field not set here is expected to have its default value. A
// new field that starts out different has to be added to this list.
TEST(Service, FreshStatus) {
  Fixture f;
  ipc::Status want;
  want.state = TunnelState::disconnected();
  want.simulated = true;
  want.locations = {ipc::Location{"se-sto", "Sweden", "Stockholm", "se"}};
  want.block_ads_available = true;
  want.version = build::kVersion;  // the build's, as the update check uses
  want.warn_threats = true;
  want.warn_threats_available = true;
  want.always_require_available = true;
  EXPECT_EQ(f.svc->status(), want);
}

// Feeds events straight into the state machine, with a new service for each case. Traffic counts
// as blocked in each state between or after tunnels, Error included, but not when plainly
// disconnected or connected.
TEST(Service, BlockingFollowsTheState) {
  Fixture f;
  struct Case {
    std::vector<TunnelEvent> events;
    bool blocking;
  } cases[] = {
      {{}, false},
      {{TunnelEvent::connect()}, true},
      {{TunnelEvent::connect(), TunnelEvent::up()}, false},
      {{TunnelEvent::connect(), TunnelEvent::up(), TunnelEvent::disconnect()}, true},
      {{TunnelEvent::connect(), TunnelEvent::up(), TunnelEvent::reconnect()}, true},
      {{TunnelEvent::connect(), TunnelEvent::fail("no")}, true},
  };
  for (const auto& c : cases) {
    Fixture g;
    for (const auto& e : c.events) ASSERT_TRUE(g.svc->apply(e));
    EXPECT_EQ(g.svc->status().blocking, c.blocking) << g.svc->state().diagnostic_name();
  }
}

TEST(Service, ConnectThenDisconnect) {
  Fixture f;
  auto answer = f.send(R::Connect{Protocol::OpenVPN});
  ASSERT_TRUE(answer.get<ipc::Status>());
  EXPECT_EQ(f.svc->status().protocol, Protocol::OpenVPN);
  ASSERT_TRUE(f.reaches(Kind::Connected));
  // Nothing moves the fake clock in this test, so the connect time has to be exactly its start
  // value.
  const auto since = f.svc->status().connected_since;
  EXPECT_EQ(since, FakeClock::kStart);
  ASSERT_TRUE(f.send(R::Disconnect{}).get<ipc::Status>());
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
  EXPECT_EQ(f.driver->tear_downs, 1);
  EXPECT_EQ(f.svc->status().connected_since, std::nullopt);
}

// Takes one connect and one disconnect through two gates, so that each state on the way can be
// held and the refusals in it checked.
TEST(Service, RefusalsWhileBusy) {
  Fixture f;
  Gate gate;
  f.hold_bring_ups(gate);
  EXPECT_EQ(f.error_of(R::Disconnect{}), "nothing to disconnect (Disconnected)");
  ASSERT_TRUE(f.send(R::Connect{}).get<ipc::Status>());
  EXPECT_EQ(f.error_of(R::Connect{}), "already connected or busy");  // Connecting
  // Makes sure the bring-up is already inside the driver; otherwise the disconnect could overtake
  // it and the case meant here would not occur.
  ASSERT_TRUE(gate.wait_for_waiter());
  // A disconnect during the bring-up waits for it, then tears the tunnel down.
  Gate teardown;
  f.driver->on_tear_down = [&] { teardown.wait(); };
  const auto answer = f.send(R::Disconnect{});
  const auto* st = answer.get<ipc::Status>();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->state.is(Kind::Disconnecting));
  EXPECT_EQ(f.error_of(R::Connect{}), "already connected or busy");
  EXPECT_EQ(f.error_of(R::Disconnect{}), "nothing to disconnect (Disconnecting)");
  gate.open();
  // The tear-down can start only after the bring-up has returned, so by now its Up event has been
  // handled and the state check below comes late enough to notice it.
  ASSERT_TRUE(teardown.wait_for_waiter());
  EXPECT_TRUE(f.svc->state().is(Kind::Disconnecting));  // the late Up was refused
  teardown.open();
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
}

// The gate keeps the accepted connect in Connecting until all eight threads have their answer. One
// acceptance and seven refusals make eight, so no thread got any other answer, and the single
// bring-up shows that no refused request reached the driver.
TEST(Service, OfTwoSimultaneousConnectsOneIsAccepted) {
  Fixture f;
  Gate gate;
  f.hold_bring_ups(gate);
  std::atomic<int> accepted{0}, busy{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto answer = f.send(R::Connect{});
      if (answer.get<ipc::Status>()) ++accepted;
      if (auto e = answer.get<ipc::Response::Error>();
          e && e->message == "already connected or busy") {
        ++busy;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(busy, 7);
  gate.open();
  ASSERT_TRUE(f.reaches(Kind::Connected));
  EXPECT_EQ(f.driver->bring_ups, 1);
}

TEST(Service, FailedBringUpIsErrorAndDisconnectFromErrorIsImmediate) {
  Fixture f;
  f.driver->on_bring_up = [](Protocol) {
    return driver::Outcome(Err(std::string("sign in to connect")));
  };
  ASSERT_TRUE(f.send(R::Connect{}).get<ipc::Status>());
  ASSERT_TRUE(f.reaches(Kind::Error));
  EXPECT_EQ(f.svc->state().message(), "sign in to connect");
  const auto answer = f.send(R::Disconnect{});
  const auto* st = answer.get<ipc::Status>();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->state.is(Kind::Disconnected));
  // Read without waiting: from Error the tunnel has to be torn down before the request is
  // answered, unlike a disconnect from Connected, which answers Disconnecting first.
  EXPECT_EQ(f.driver->tear_downs, 1);
  // Connecting again from Error is accepted.
  Fixture g;
  g.driver->on_bring_up = f.driver->on_bring_up;
  ASSERT_TRUE(g.send(R::Connect{}).get<ipc::Status>());
  ASSERT_TRUE(g.reaches(Kind::Error));
  EXPECT_TRUE(g.send(R::Connect{}).get<ipc::Status>());
}

TEST(Service, TimerCountsFromTheAcceptedConnect) {
  // The health thread is off and it is what enforces the timer, so moving 120 s past a 60 s
  // deadline leaves the tunnel up and only the computed time is tested.
  Fixture f;
  f.connect_and_wait();
  ASSERT_TRUE(f.send(R::SetDisconnectAfter{1}).get<ipc::Status>());
  EXPECT_EQ(f.svc->status().disconnect_at, FakeClock::kStart + 60);
  f.clock->advance(120s);  // a later change does not move the base
  ASSERT_TRUE(f.send(R::SetDisconnectAfter{10080}).get<ipc::Status>());
  EXPECT_EQ(f.svc->status().disconnect_at, FakeClock::kStart + 10080 * 60);
  ASSERT_TRUE(f.send(R::SetDisconnectAfter{std::nullopt}).get<ipc::Status>());
  EXPECT_EQ(f.svc->status().disconnect_at, std::nullopt);
  // The nearest values outside the range on both sides: 7 days are 7 * 24 * 60 = 10080 minutes.
  for (uint32_t bad : {0u, 10081u}) {
    EXPECT_EQ(f.error_of(R::SetDisconnectAfter{bad}), "the timer is 1 minute to 7 days");
  }
  ASSERT_TRUE(f.send(R::SetDisconnectAfter{1}).get<ipc::Status>());
  ASSERT_TRUE(f.send(R::Disconnect{}).get<ipc::Status>());
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
  // Ending the connection clears the computed end time but keeps the setting for the next connect.
  EXPECT_EQ(f.svc->status().disconnect_at, std::nullopt);
  EXPECT_EQ(f.svc->status().disconnect_after, 1u);
}

// The repeat at 10 s keeps the first time. The one at 30 s gets a new time, so 30 s is already too
// old. It also shows that the repeat at 10 s did not extend the period, since only 20 s have
// passed from there. A different site replaces the entry at once.
TEST(Service, StoppedSiteKeepsItsFirstTimeFor30Seconds) {
  Fixture f;
  auto advance = [&](int seconds) { f.clock->advance(std::chrono::seconds(seconds)); };
  f.svc->stopped_site("ads.example");
  EXPECT_EQ(f.svc->status().stopped, (ipc::StoppedSite{"ads.example", FakeClock::kStart}));
  advance(10);
  f.svc->stopped_site("ads.example");
  EXPECT_EQ(f.svc->status().stopped->at, FakeClock::kStart);
  advance(20);
  f.svc->stopped_site("ads.example");
  EXPECT_EQ(f.svc->status().stopped->at, FakeClock::kStart + 30);
  f.svc->stopped_site("other.example");
  EXPECT_EQ(f.svc->status().stopped, (ipc::StoppedSite{"other.example", FakeClock::kStart + 30}));
}

// A capital letter is enough for a refusal, and a refusal by the driver reaches the caller as its
// text. Allowing some other site leaves the stopped entry alone; only allowing the very site it
// names clears it.
TEST(Service, AllowSite) {
  Fixture f;
  f.svc->stopped_site("ads.example");
  EXPECT_EQ(f.error_of(R::AllowSite{"Ads.example"}), "not a site name");
  EXPECT_EQ(f.error_of(R::AllowSite{"refused.example"}), "this server has no unfiltered resolver");
  ASSERT_TRUE(f.send(R::AllowSite{"other.example"}).get<ipc::Status>());
  EXPECT_TRUE(f.svc->status().stopped);
  ASSERT_TRUE(f.send(R::AllowSite{"ads.example"}).get<ipc::Status>());
  EXPECT_FALSE(f.svc->status().stopped);
}

TEST(Service, SettingChangesReconnectOnlyWhileConnected) {
  Fixture f;
  ASSERT_TRUE(f.send(R::SetBlockAds{true}).get<ipc::Status>());
  EXPECT_TRUE(f.svc->state().is(Kind::Disconnected));
  EXPECT_EQ(f.error_of(R::SelectLocation{"xx"}), "no location xx");
  f.connect_and_wait();
  // allow_lan needs no new tunnel on this driver.
  ASSERT_TRUE(f.send(R::SetAllowLan{true}).get<ipc::Status>());
  // That nothing happens cannot be waited for, so this gives an unwanted reconnect real time to
  // show up before the counter is read.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(f.driver->drops, 0);
  ASSERT_TRUE(f.send(R::SelectLocation{"se-sto"}).get<ipc::Status>());
  // The first attempt has no wait: the tunnel is replaced at once.
  ASSERT_TRUE(eventually([&] { return f.driver->drops == 1; }));
  ASSERT_TRUE(f.reaches(Kind::Connected));
  // One bring-up for the connect and one for the replacement; the allow_lan change added none.
  EXPECT_EQ(f.driver->bring_ups, 2);
  EXPECT_EQ(f.svc->status().location, "se-sto");
}

TEST(Service, AlwaysRequireIdlesOnlyWhileDisconnected) {
  Fixture f;
  ASSERT_TRUE(f.send(R::SetAlwaysRequire{true}).get<ipc::Status>());
  EXPECT_EQ(f.driver->idles, 1);
  f.connect_and_wait();
  ASSERT_TRUE(f.send(R::SetAlwaysRequire{false}).get<ipc::Status>());
  EXPECT_EQ(f.driver->idles, 1);
  // Switched on a driver already in use: the refusal that follows shows that the service asks the
  // driver on each such request and does not remember the answer from its start.
  f.driver->offers_always_require = false;
  EXPECT_EQ(f.error_of(R::SetAlwaysRequire{true}), "this device has no kill switch");
}

TEST(Service, CommandsOfNeighboursAnswerClearly) {
  Fixture f;
  // No account was given to this service, so each of these requests has to end in the same clear
  // text instead of a crash. The setting after the loop shows that other commands still work.
  for (R::Command c : std::vector<R::Command>{
           R::SignIn{"1"}, R::CreateAccount{}, R::SignOut{}, R::AccountInfo{}, R::RemoveDevice{"k"},
           R::DeleteAccount{}, R::RotateNumber{}, R::CreateInvoice{"p"}, R::InvoiceStatus{"i"}}) {
    EXPECT_EQ(f.error_of(c), "accounts are not available in this build");
  }
  EXPECT_TRUE(f.send(R::SetAutoConnect{true}).get<ipc::Status>()->auto_connect);
}

TEST(Service, BrowserWarningsMakeTheAuthorityInItsFolderAndDropIt) {
  TempDir dir;
  service::Options options;
  options.start_health = false;
  options.warnings_dir = dir.path() / "ca";
  Service svc = Service::create(std::make_shared<TestDriver>(), options);
  auto on = svc.handle(ipc::Request{R::SetBrowserWarnings{true}});
  ASSERT_TRUE(on.get<ipc::Status>());
  EXPECT_EQ(on.get<ipc::Status>()->warning_certificate, (dir.path() / "ca" / "ca.pem").string());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ca" / "ca.key"));
  auto off = svc.handle(ipc::Request{R::SetBrowserWarnings{false}});
  ASSERT_TRUE(off.get<ipc::Status>());
  EXPECT_EQ(off.get<ipc::Status>()->warning_certificate, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ca" / "ca.key"));
  // A folder that cannot be made is the request's error.
  std::ofstream(dir.path() / "file") << "x";
  service::Options bad = options;
  // The path leads through a regular file, so creating the folder fails whatever rights the test
  // runs with.
  bad.warnings_dir = dir.path() / "file" / "ca";
  Service refused = Service::create(std::make_shared<TestDriver>(), bad);
  auto answer = refused.handle(ipc::Request{R::SetBrowserWarnings{true}});
  ASSERT_TRUE(answer.get<ipc::Response::Error>());
  EXPECT_TRUE(answer.get<ipc::Response::Error>()->message.starts_with("cannot create "));
}

// ---------------------------------------------------------------------------------------------
// Background work on the fake clock.

TEST(ServiceHealth, ThreeUnhealthyChecksInARowStartOneReconnect) {
  // Each check is one 5 s sleep of the health thread. Two bad checks, a good one and two bad ones
  // make five checks without a drop; only the sixth is the third bad one in a row.
  Fixture f(/*health=*/true);
  f.connect_and_wait();
  f.driver->is_healthy = false;
  auto check = [&] { f.tick(); };  // one health check
  // unhealthy, unhealthy, healthy: the count starts over.
  check();
  check();
  f.driver->is_healthy = true;
  check();
  f.driver->is_healthy = false;
  check();
  check();
  EXPECT_EQ(f.driver->health_checks, 5);
  EXPECT_EQ(f.driver->drops, 0);
  check();  // the third in a row
  ASSERT_TRUE(eventually([&] { return f.driver->drops == 1; }));
  ASSERT_TRUE(f.reaches(Kind::Connected));
  // Six checks of 5 s each: the time counts from the new tunnel, not from the first connect.
  EXPECT_EQ(f.svc->status().connected_since, FakeClock::kStart + 30);
  // Two more checks stay below three, so no second drop may follow if the count started over with
  // the reconnect.
  check();
  check();
  EXPECT_EQ(f.driver->drops, 1);
}

TEST(ServiceHealth, DisconnectTimerEndsTheTunnel) {
  Fixture f(/*health=*/true);
  f.connect_and_wait();
  ASSERT_TRUE(f.send(R::SetDisconnectAfter{1}).get<ipc::Status>());
  // Eleven steps of 5 s reach 55 s, still short of the one-minute timer; the twelfth brings the
  // clock to exactly 60 s.
  for (int i = 1; i < 12; ++i) f.tick();
  EXPECT_TRUE(f.svc->state().is(Kind::Connected));
  ASSERT_TRUE(f.clock->step());  // 60 s after the connect
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
  EXPECT_EQ(f.driver->tear_downs, 1);
}

TEST(ServiceReconnect, BacksOffAndEndsOnDisconnect) {
  Fixture f;
  f.connect_and_wait();
  std::mutex m;
  std::vector<int64_t> attempts;  // fake-clock milliseconds of every bring-up
  // Every attempt fails, so the loop goes on until the disconnect, and each attempt leaves the
  // fake time at which it was made.
  f.driver->on_bring_up = [&](Protocol) {
    std::lock_guard lock(m);
    attempts.push_back(f.clock->elapsed().count());
    return driver::Outcome(Err(std::string("the server did not answer")));
  };
  ASSERT_TRUE(f.svc->apply(TunnelEvent::reconnect()));
  std::atomic<bool> done{false};
  // reconnect returns only when its loop ends, so it needs a thread of its own while the test
  // moves the clock. The event applied before it puts the service into the state the loop works
  // in.
  std::thread loop([&] {
    f.svc->reconnect(5s);
    done = true;
  });
  // Takes the mutex itself, so it must not be called where the test already holds m.
  auto attempts_made = [&] {
    std::lock_guard lock(m);
    return attempts.size();
  };
  while (attempts_made() < 6) ASSERT_TRUE(f.clock->step());
  {
    std::lock_guard lock(m);
    // The first attempt comes at once, then the waits are 5, 10, 20, 30 and 30 s: they double from
    // the 5 s passed in and stop growing at 30, where doubling would give 40.
    EXPECT_EQ(attempts, (std::vector<int64_t>{0, 5000, 15000, 35000, 65000, 95000}));
  }
  // A disconnect during the wait ends the loop at its next 50 ms look.
  ASSERT_TRUE(f.clock->step());
  ASSERT_TRUE(f.clock->wait_for_sleeper());  // asleep again: it cannot wake before the next step
  const auto asked = f.clock->elapsed();
  f.driver->on_tear_down = [] {};
  ASSERT_TRUE(f.send(R::Disconnect{}).get<ipc::Status>());
  ASSERT_TRUE(f.clock->step());
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  loop.join();
  EXPECT_LE(f.clock->elapsed() - asked, 50ms);
  EXPECT_EQ(attempts_made(), 6u);
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
}

TEST(ServiceShutdown, WaitsForABringUpAndStartsNoTunnelWorkAfter) {
  Fixture f;
  Gate gate;
  f.hold_bring_ups(gate);
  ASSERT_TRUE(f.send(R::Connect{}).get<ipc::Status>());
  ASSERT_TRUE(gate.wait_for_waiter());
  std::atomic<bool> finished{false};
  // On a thread of its own, because shutdown blocks for as long as the gate holds the bring-up.
  std::thread stopper([&] {
    f.svc->shutdown();
    finished = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(finished);  // held by the bring-up
  EXPECT_EQ(f.driver->shutdowns, 0);
  gate.open();
  stopper.join();
  EXPECT_EQ(f.driver->shutdowns, 1);
  // Nothing builds or removes a tunnel any more.
  EXPECT_EQ(f.error_of(R::SetAlwaysRequire{true}), "the VEXO service is stopping");
  (void)f.send(R::Disconnect{});
  // The answer to the disconnect does not matter here; the pause gives a tear-down started by
  // mistake time to be counted.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(f.driver->tear_downs, 0);
}

TEST(ServiceShutdown, AWaitThatRunsOutStillShutsTheDriverDown) {
  // Shortens the wait for running tunnel work to 20 ms, so shutdown gives up while the gate is
  // still closed.
  Fixture f(false, [](service::Options& o) { o.timing.stop_waits_for_ops = 20ms; });
  Gate gate;
  f.hold_bring_ups(gate);
  ASSERT_TRUE(f.send(R::Connect{}).get<ipc::Status>());
  ASSERT_TRUE(gate.wait_for_waiter());
  f.svc->shutdown();  // returns with the bring-up still held
  EXPECT_EQ(f.driver->shutdowns, 1);
  // The held thread still uses the gate, so it is released and awaited before the test ends. Its
  // late Up is still accepted, although the driver has been shut down.
  gate.open();
  ASSERT_TRUE(f.reaches(Kind::Connected));
}

// ---------------------------------------------------------------------------------------------
// The restart marker, outside simulation: present exactly while a connect is in force.

struct MarkerDir {
  testing::TempDir dir;
};

// MarkerDir comes first among the bases so that the folder exists when the Fixture constructor
// runs the hook that reads its path; for the same reason the folder is removed after the service
// is gone.
struct MarkerFixture : MarkerDir, Fixture {
  MarkerFixture() : Fixture(false, [this](service::Options& o) { o.marker_dir = dir.path(); }) {
    // Changed only after the service was created, so the service starts with a driver that still
    // counts as simulated.
    driver->is_simulated = false;
  }
  /// The marker's text, or "(none)".
  std::string marker() const {
    // Any failure to read gives "(none)", not just a missing file.
    auto text = files::read_file(dir.path() / selfupdate::kWasConnected, 4096);
    return text ? *text : "(none)";
  }
};

TEST(ServiceMarkers, WrittenByConnectRemovedByDisconnectAndShutdown) {
  MarkerFixture f;
  EXPECT_EQ(f.marker(), "(none)");
  ASSERT_TRUE(f.send(R::Connect{Protocol::OpenVPN}).get<ipc::Status>());
  // Read without waiting for Connected: the marker has to be there once the connect is answered,
  // and likewise gone once the disconnect is answered, before the tunnel is down.
  EXPECT_EQ(f.marker(), "OpenVPN");
  ASSERT_TRUE(f.reaches(Kind::Connected));
  ASSERT_TRUE(f.send(R::Disconnect{}).get<ipc::Status>());
  EXPECT_EQ(f.marker(), "(none)");
  ASSERT_TRUE(f.reaches(Kind::Disconnected));
  f.connect_and_wait();
  EXPECT_EQ(f.marker(), "WireGuard");
  f.svc->shutdown();
  EXPECT_EQ(f.marker(), "(none)");

  // After the stop hook no connect writes it again; a simulated driver never writes it.
  MarkerFixture stopped;
  stopped.svc->shutdown();
  // The connect is still answered with a status after shutdown; only the marker is withheld.
  ASSERT_TRUE(stopped.send(R::Connect{}).get<ipc::Status>());
  EXPECT_EQ(stopped.marker(), "(none)");
  MarkerFixture simulated;
  simulated.driver->is_simulated = true;
  simulated.connect_and_wait();
  EXPECT_EQ(simulated.marker(), "(none)");
}

TEST(ServiceMarkers, ADisconnectRightAfterTheConnectLeavesNone) {
  MarkerFixture f;
  for (int i = 0; i < 50; ++i) {
    std::thread connecting([&] { (void)f.send(R::Connect{}); });
    // Lets the disconnect in as soon as the state has changed, perhaps before the connect request
    // has returned. A marker written after its removal would then stay behind. The order differs
    // by chance, hence the fifty rounds.
    ASSERT_TRUE(eventually([&] { return !f.svc->state().is(Kind::Disconnected); }));
    (void)f.send(R::Disconnect{});
    // Joined before the marker is read, so a late write by the connect cannot slip past the check.
    connecting.join();
    ASSERT_TRUE(f.reaches(Kind::Disconnected));
    ASSERT_EQ(f.marker(), "(none)") << "round " << i;
  }
}

// A thread that fails while holding a lock leaves its data half-changed: the process ends, naming
// the lock.
TEST(ServiceDeathTest, PoisonedLocksEndTheProcessWithTheirName) {
  // In this style the child process runs the test binary anew instead of continuing from a fork,
  // which matters because the code under test starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fault happens on the bring-up's thread, so the sleep keeps the process alive until it ends
  // itself. If it does not, the statement runs to its end and the expectation fails.
  EXPECT_EXIT(
      {
        Fixture f;
        f.driver->on_bring_up = [](Protocol) -> driver::Outcome {
          throw std::runtime_error("driver fault");
        };
        (void)f.send(R::Connect{});
        std::this_thread::sleep_for(5s);
      },
      ::testing::ExitedWithCode(101), "vexo-daemon: ops lock");
  // Here the fault happens on the calling thread, inside status(), so no sleep is needed.
  EXPECT_EXIT(
      {
        auto throwing = std::make_shared<ThrowingLocations>();
        service::Options o;
        o.start_health = false;
        (void)Service::create(throwing, o).status();
      },
      ::testing::ExitedWithCode(101), "vexo-daemon: state lock");
}

}  // namespace
}  // namespace vexo
