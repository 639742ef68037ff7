/*
 * Runs the start-up against a scripted bridge and fake platform parts. The fixture's start() goes
 * through startUp and begin in one call, and the tests then look at the view it made, the bridge's
 * counters and the tray. Time moves by the fake scheduler, so the delay before quitting is tested
 * without waiting.
 */
#include "ui/app/startup.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "ui/quick/quick_test.h"
#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui::app {
namespace {

class FakeBridge final : public StartupBridge {
 public:
  // When set, init fails with this text; otherwise it succeeds.
  std::optional<std::string> initError;
  Outcome<TunnelView> status = TunnelView{"disconnected"};
  std::optional<UpdateOffer> offer;
  int accountClients = 0;
  // Installations asked for but not yet answered; a test finishes one by calling its entry.
  std::vector<Done<std::string>> installs;

  void init(std::function<void(Result<void, std::string>)> done) override {
    if (initError) return done(Err(*initError));
    done(Ok());
  }
  std::string coreVersion() override { return "1.4.0"; }
  std::vector<std::string> protocols() override { return {"wireguard"}; }
  std::vector<CountryInfo> countries() override { return {{"se", "Sweden"}}; }
  Result<std::string, std::string> formatAccountNumber(const std::string& t) override {
    // Gives the refusal path an input: "123" is refused, "1234" comes back unchanged.
    if (t.size() < 4) return Err(std::string("too short"));
    return t;
  }
  std::unique_ptr<DaemonClient> daemonClient() override {
    auto d = std::make_unique<testing::FakeDaemonClient>();
    for (int i = 0; i < 8; ++i) d->answers.push_back(status);  // the home screen reads it again
    return d;
  }
  std::unique_ptr<AccountClient> accountClient(ServiceManager&) override {
    // Counted so a test can tell that the test mode never asked the bridge for a client.
    ++accountClients;
    return std::make_unique<testing::FakeAccountClient>();
  }
  void whoami(Done<WhoAmI> d) override { d(Err(UiError::general("offline"))); }
  void checkUpdate(Done<std::optional<UpdateOffer>> d) override { d(offer); }
  void installUpdate(Done<std::string> d) override { installs.push_back(std::move(d)); }
};

struct StartUp : ::testing::Test {
  StartUp() : clock(1'800'000'000), random(1) {}
  // Returns null when init failed. The local is filled through a reference, which works because
  // FakeBridge::init answers inside the call.
  std::unique_ptr<UiApp> start() {
    std::unique_ptr<UiApp> app;
    startUp(bridge, platform(), [&app](Result<std::unique_ptr<UiApp>, std::string> r) {
      if (r) app = std::move(r.value());
    });
    if (app) app->begin();
    return app;
  }
  Platform platform() {
    return Platform{tray, services, login, UiRuntime{timers, clock, {}, {}, {}}, random};
  }
  FakeBridge bridge;
  testing::RecordingTray tray;
  testing::FakeServiceManager services;
  testing::FixedOpenAtLogin login;
  testing::FakeScheduler timers;
  vexo::testing::FakeClock clock;
  SeededRandom random;
};

TEST_F(StartUp, ALibraryThatFailsItsCheckShowsNothing) {
  bridge.initError = "the library's interface is abc, the app's is def";
  std::optional<std::string> error;
  startUp(bridge, platform(), [&error](Result<std::unique_ptr<UiApp>, std::string> r) {
    // A failed assertion leaves just this lambda; `error` then stays empty and the comparison
    // below fails too.
    ASSERT_FALSE(r);
    error = r.error();
  });
  EXPECT_EQ(error, "the library's interface is abc, the app's is def");
}

TEST_F(StartUp, ChoosesTheAccountClientAndTheFirstScreen) {
  TunnelView simulated{"disconnected"};
  simulated.simulated = true;
  simulated.accountNumber = "VEXO 1111 2222 3333 4444";
  TunnelView signedIn{"disconnected"};
  signedIn.accountNumber = "VEXO 1111 2222 3333 4444";
  // Later than the fixture's clock of 1'800'000'000, so the paid time has not run out.
  signedIn.paidUntil = 1'900'000'000;
  const std::tuple<const char*, Outcome<TunnelView>, bool, bool> cases[] = {
      {"simulated, signed in: sign-in with the test mode", simulated, true, false},
      {"no service: the service's client, sign-in", Err(UiError::serviceDown()), false, false},
      {"real daemon, signed in: home", signedIn, false, true},
  };
  for (const auto& [name, status, test, home] : cases) {
    SCOPED_TRACE(name);
    bridge.status = status;
    // The bridge is shared by the three cases, so the count starts again for each.
    bridge.accountClients = 0;
    std::unique_ptr<UiApp> app = start();
    ASSERT_TRUE(app && app->view());
    EXPECT_EQ(app->testMode(), test);
    // The test mode makes its own client, hence 0; the case without a service still takes the
    // bridge's client, hence 1.
    EXPECT_EQ(bridge.accountClients, test ? 0 : 1);
    EXPECT_EQ(app->view()->home() != nullptr, home);
    EXPECT_EQ(app->view()->signIn() != nullptr, !home);
  }
}

TEST_F(StartUp, AnInstalledUpdateQuitsTheAppAfterOneAndAHalfSeconds) {
  bridge.offer = UpdateOffer{"2.0.0", "https://vexo.example/2.0.0", std::nullopt, true};
  std::unique_ptr<UiApp> app = start();
  const std::optional<AppUpdate>& update = app->view()->app().update();
  // The action is present because the offer's last field, installable, is true.
  ASSERT_TRUE(update && update->install);
  update->install([](Outcome<std::string>) {});
  // Success starts the delay: at 1499 ms nothing has quit, and 1 ms more reaches 1500.
  bridge.installs[0](std::string("installed"));
  timers.advance(std::chrono::milliseconds(1499));
  EXPECT_EQ(tray.quits, 0);
  timers.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(tray.quits, 1);
}

TEST(AppUpdate, AnOfferTheAppCannotInstallHasNoInstallAction) {
  EXPECT_FALSE(appUpdate(std::nullopt, {}));
  // A real action is passed in, so its absence from the result comes from installable being false.
  const auto u = appUpdate(UpdateOffer{"2.0.0", "https://x.example", "notes", false},
                           [](Done<std::string>) {});
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->install);
  EXPECT_EQ(u->notes, "notes");
}

}  // namespace
}  // namespace vexo::ui::app
