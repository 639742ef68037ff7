/*
 * Drives a real HomeScreen with fake clients, a fake scheduler and a settable clock, and checks
 * its state, the calls it sends and the tray. Daemon and exposure answers are held until a test
 * gives them, so a test decides their order and can let them arrive late; service results are set
 * before the call. A typical test calls open(), answers the first read with read(), then
 * alternates tick() and read(). Timers and clock move separately, which lets the age limits be
 * tested to the second.
 */
#include "ui/home/home_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui {
namespace {

using std::chrono::milliseconds;
using testing::FakeAccountClient;
using testing::FakeScheduler;
using testing::FakeServiceManager;
using testing::HeldDaemonClient;
using testing::RecordingTray;

constexpr Time kNow = 1'800'000'000;
constexpr Time kDay = 86'400;

// The number and paid-until time equal those open() uses by default, so followAccount() finds
// nothing to report. Without a number, each view would count as a sign-out.
TunnelView state(const std::string& s) {
  TunnelView v{s};
  v.accountNumber = "VEXO 1234 5678 9012 3456";
  v.paidUntil = kNow + 30 * kDay;
  return v;
}

UiError down() {
  return UiError::serviceDown();
}

class HomeScreenTest : public ::testing::Test, protected testing::FakeUi {
 protected:
  HomeScreenTest() : FakeUi(kNow) {}

  /// Builds and starts the screen; the first status read and the service check wait.
  void open(Time paidUntil = kNow + 30 * kDay, bool test = false) {
    // The default account matches state(); a test passes another paid-until time to open an
    // expired screen.
    HomeInputs in = testing::homeInputs(Account{"VEXO 1234 5678 9012 3456", paidUntil, test});
    in.mayAutoConnect = mayAutoConnect;
    in.onAutoConnectTried = [this] { ++autoTried; };
    // The answers are kept rather than given, so a test can count the checks and answer one after
    // the state has changed.
    in.whoami = [this](Done<WhoAmI> d) { whoamiCalls.push_back(std::move(d)); };
    in.onSignedOut = [this] { ++signedOut; };
    // Only recorded and not handed back through setAccount(). A screen opened as expired therefore
    // stays expired, although the views from state() carry a later paid-until time.
    in.onAccount = [this](const Account& a) { accountsSeen.push_back(a); };
    // The dialogs that are not set here stay empty functions, which the screen treats as not
    // available.
    HomeDialogs dialogs;
    dialogs.showDangerWarning = [this](const std::string& site, std::function<void(bool)> done) {
      dangerSites.push_back(site);
      dangerAnswer = std::move(done);
    };
    dialogs.showLocationPicker = [this](std::vector<CountryInfo>, std::vector<LocationInfo>,
                                        std::optional<std::string>,
                                        std::function<void(std::optional<std::string>)> done) {
      pickerAnswer = std::move(done);
    };
    // On a second open() the assignment destroys the earlier screen before start() runs, so the
    // old one gives the tray back first and the new one then takes it.
    screen = std::make_unique<HomeScreen>(std::move(in), std::move(dialogs), clients, runtime);
    screen->start();
  }

  /// Answers the waiting read with `r`.
  void read(Outcome<TunnelView> r) {
    // A failed ASSERT leaves only this helper, not the test. It keeps reply() from being called
    // with no answer waiting.
    ASSERT_FALSE(daemon.pending.empty());
    daemon.reply(std::move(r));
  }
  // Moves the timers by one poll interval but not the clock: a test that needs time to pass for
  // ages or durations calls clock.advance() itself.
  void tick() { timers.advance(milliseconds(1000)); }

  bool mayAutoConnect = false;
  int autoTried = 0;
  int signedOut = 0;
  std::vector<Account> accountsSeen;
  std::vector<Done<WhoAmI>> whoamiCalls;
  std::vector<std::string> dangerSites;
  std::function<void(bool)> dangerAnswer;
  std::function<void(std::optional<std::string>)> pickerAnswer;
  // Declared last and so destroyed first, while the counters and lists that its callbacks write to
  // still exist.
  std::unique_ptr<HomeScreen> screen;
};

// One row of the look table: what the daemon and the service check report, and the texts and
// button look that must follow.
struct LookCase {
  const char* name;
  std::optional<TunnelView> view;  // none: the read failed with ServiceDown
  std::optional<ServiceSetup> setup;
  bool expired;
  bool exposure;
  HomeLook look;
};

TEST_F(HomeScreenTest, LookTable) {
  using P = PowerState;
  // Takes the view by value and changes the copy, so a row can state its difference from state()
  // in place.
  auto with = [](TunnelView v, auto f) {
    f(v);
    return std::optional<TunnelView>(v);
  };
  auto kill = [](TunnelView& v) { v.killSwitch = true; };
  auto failedKill = [](TunnelView& v) {
    v.killSwitch = true;
    v.error = "the server did not answer";
  };
  auto failed = [](TunnelView& v) { v.error = "the server did not answer"; };
  auto always = [](TunnelView& v) {
    v.killSwitch = true;
    v.alwaysRequire = true;
  };
  // The first three rows fix the order of the tests in look(): expiry replaces "Not connected", a
  // running tunnel keeps its look, and an outage outranks expiry.
  const LookCase cases[] = {
      {"expired, disconnected",
       state("disconnected"),
       ServiceSetup::installed,
       true,
       false,
       {"Time ran out", "Add time to connect again.", P::unavailable}},
      {"expired, connected",
       state("connected"),
       ServiceSetup::installed,
       true,
       false,
       {"Connected", "", P::on}},
      {"expired, service down",
       std::nullopt,
       ServiceSetup::installed,
       true,
       false,
       {"Service not running",
        "The VEXO service is installed but not answering. Restarting it usually helps.",
        P::unavailable}},
      {"down, missing",
       std::nullopt,
       ServiceSetup::missing,
       false,
       false,
       {"Set up VEXO",
        "VEXO runs a small background service for the tunnel. Your Mac asks for your password "
        "once.",
        P::unavailable}},
      {"down, outdated",
       std::nullopt,
       ServiceSetup::outdated,
       false,
       false,
       {"Update VEXO",
        "This app carries a newer VEXO service. Your Mac asks for your password to install it.",
        P::unavailable}},
      {"down, unsupported",
       std::nullopt,
       ServiceSetup::unsupported,
       false,
       false,
       {"Service not running", "Start the VEXO service on this device to connect.",
        P::unavailable}},
      {"connecting, kill switch",
       with(state("connecting"), kill),
       {},
       false,
       false,
       {"Connecting", "Nothing leaves this device until the tunnel is up.", P::pending}},
      {"connecting",
       state("connecting"),
       {},
       false,
       false,
       {"Connecting", "Setting up the tunnel.", P::pending}},
      {"reconnecting, kill switch",
       with(state("reconnecting"), kill),
       {},
       false,
       false,
       {"Reconnecting", "The tunnel dropped. Nothing leaves this device while VEXO rebuilds it.",
        P::pending}},
      {"reconnecting",
       state("reconnecting"),
       {},
       false,
       false,
       {"Reconnecting", "The tunnel dropped. VEXO is rebuilding it.", P::pending}},
      {"disconnecting, kill switch",
       with(state("disconnecting"), kill),
       {},
       false,
       false,
       {"Disconnecting", "Traffic stays blocked until the tunnel is down.", P::pending}},
      {"disconnecting",
       state("disconnecting"),
       {},
       false,
       false,
       {"Disconnecting", "Closing the tunnel.", P::pending}},
      {"error, kill switch",
       with(state("error"), failedKill),
       {},
       false,
       false,
       {"Connection failed",
        "The server did not answer. Nothing leaves this device until you turn it off.", P::failed}},
      {"error",
       with(state("error"), failed),
       {},
       false,
       false,
       {"Connection failed", "The server did not answer.", P::failed}},
      {"always require",
       with(state("disconnected"), always),
       {},
       false,
       false,
       {"Not connected", "No internet until you connect. Always require VEXO is on.", P::off}},
      {"disconnected",
       state("disconnected"),
       {},
       false,
       false,
       {"Not connected", "Press to connect.", P::off}},
      {"exposed",
       state("disconnected"),
       {},
       false,
       true,
       {"Not connected", "Websites can see your real IP and location.", P::off}},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before open(), because start() already asks for the set-up.
    services.setup = c.setup.value_or(ServiceSetup::installed);
    // Answers left from the previous row belong to the previous screen; read() would give its view
    // to that one instead of the new screen.
    daemon.pending.clear();
    whoamiCalls.clear();
    open(c.expired ? kNow - 1 : kNow + 30 * kDay);
    if (c.view) {
      read(*c.view);
    } else {
      read(Err(down()));
    }
    if (c.exposure) {
      // A plain "disconnected" view starts exactly one exposure check, and the list was emptied
      // for this row.
      ASSERT_EQ(whoamiCalls.size(), 1u);
      whoamiCalls[0](WhoAmI{"203.0.113.5", "Sweden", "se"});
    }
    EXPECT_EQ(screen->look(), c.look);
  }
  services.setup = ServiceSetup::installed;
  // No read is answered here, which leaves the screen without a view and without an outage.
  open();
  EXPECT_EQ(screen->look(),
            (HomeLook{"Checking", "Looking for the VEXO service.", P::unavailable}));
}

TEST_F(HomeScreenTest, PowerTable) {
  using K = PowerAction::Kind;
  // Each row holds the state, whether the account has expired and the expected button. The last
  // row must stay last, as the steps after the loop go on with its connectable screen.
  const std::tuple<const char*, bool, PowerAction> cases[] = {
      {"connecting", false, {"Cancel", K::disconnect}},
      {"reconnecting", false, {"Cancel", K::disconnect}},
      {"disconnected", true, {"Add time to connect", K::none}},
      {"connected", true, {"Disconnect", K::disconnect}},
      {"disconnecting", false, {"Disconnecting", K::none}},
      {"error", false, {"Turn off", K::disconnect}},
      {"disconnected", false, {"Connect", K::connect}},
  };
  for (const auto& [s, expired, power] : cases) {
    SCOPED_TRACE(s);
    daemon.pending.clear();
    open(expired ? kNow - 1 : kNow + kDay);
    // Holds for the expired rows too: without a view there is no state to act on, whatever the
    // account says.
    EXPECT_EQ(screen->power().action, K::none) << "no view yet";
    read(state(s));
    EXPECT_EQ(screen->power(), power);
  }
  // While an action runs, or while the service is down, nothing can be pressed.
  screen->connect();
  EXPECT_TRUE(screen->busy());
  EXPECT_EQ(screen->power(), (PowerAction{"Connect", K::none}));
  // The answer ends the action and starts an outage, so the button passes from one reason for
  // being disabled to the other.
  daemon.replyAll(Err(down()));
  EXPECT_EQ(screen->power(), (PowerAction{"Connect", K::none}));
}

TEST_F(HomeScreenTest, ARefusalKeepsTheViewAndStaysUntilTheNextAction) {
  open();
  read(state("disconnected"));
  screen->connect();
  // The protocol is the first one in the fake home data, picked by protocol().
  ASSERT_EQ(daemon.calls.back(), "connect wireguard");
  read(Err(UiError::daemonRefused("no server is selected")));
  // The daemon's words come out as a sentence, with a capital and a full stop.
  EXPECT_EQ(screen->error(), "No server is selected.");
  EXPECT_EQ(screen->view()->state, "disconnected");
  EXPECT_FALSE(screen->busy());
  tick();
  // A good read does not clear the error; only the next action does, below, before its own answer
  // has come.
  read(state("disconnected"));
  EXPECT_EQ(screen->error(), "No server is selected.");
  screen->disconnect();
  EXPECT_FALSE(screen->error());
}

TEST_F(HomeScreenTest, TheServiceCheckRunsOncePerOutage) {
  open();
  // This check comes from start(), before any read has failed.
  ASSERT_EQ(services.calls, std::vector<std::string>{"check"});
  read(Err(down()));
  tick();
  read(Err(down()));
  // Two failed reads in a row add one check, not two: the second finds the outage already known.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"check", "check"}));
  EXPECT_FALSE(screen->view());
  tick();
  read(state("disconnected"));
  EXPECT_FALSE(screen->serviceDown());
  tick();
  // The good read in between ended the outage, so this failure begins a new one and brings the
  // third check.
  read(Err(down()));
  EXPECT_EQ(services.calls.size(), 3u);
}

TEST_F(HomeScreenTest, PollsOneReadAtATimeAndNotWhileBusy) {
  open();
  tick();
  tick();
  // The read that start() sent is still waiting, so both ticks are skipped.
  EXPECT_EQ(daemon.pending.size(), 1u) << "a slow read is not joined by more";
  read(state("disconnected"));
  tick();
  EXPECT_EQ(daemon.pending.size(), 1u);
  read(state("disconnected"));
  screen->connect();
  tick();
  tick();
  // A poll would have left "status" as the last call.
  EXPECT_EQ(daemon.calls.back(), "connect wireguard") << "no poll while an action runs";
}

TEST_F(HomeScreenTest, OnlyTheLatestRequestsAnswerIsShown) {
  open();
  // The first read is still out when the user connects; its late answer must not show.
  screen->connect();
  // Replies go to the oldest waiting call first: this one answers the read, request 1, while the
  // connect is request 2.
  daemon.reply(state("disconnected"));
  EXPECT_FALSE(screen->view());
  daemon.reply(state("connecting"));
  EXPECT_EQ(screen->view()->state, "connecting");
}

TEST_F(HomeScreenTest, OverlappingActionsStayBusyUntilTheLastEnds) {
  open();
  read(state("connected"));
  screen->setAllowLan(true);
  screen->disconnect();
  // This answer is outdated, since the disconnect has a newer number, but it still lowers the
  // count of running actions from two to one.
  daemon.reply(state("connected"));
  EXPECT_TRUE(screen->busy());
  daemon.reply(state("disconnecting"));
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(screen->view()->state, "disconnecting");
}

TEST_F(HomeScreenTest, AnActionWhoseClientThrowsEndsBusy) {
  open();
  read(state("disconnected"));
  // The operation throws without ever calling its callback, so only the catch in run() can end the
  // action.
  screen->act([](Done<TunnelView>) { throw std::runtime_error("the tool could not start"); });
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(screen->error(), "The tool could not start.");
}

TEST_F(HomeScreenTest, StoppedSites) {
  open();
  TunnelView v = state("connected");
  v.stoppedSite = "old.example";
  // One second past the limit of 60.
  v.stoppedAt = kNow - 61;
  read(v);
  EXPECT_TRUE(dangerSites.empty()) << "older than a minute";
  v.stoppedAt = kNow - 61;
  // The stop keeps its time while the clock moves on; it was settled at the first read and is not
  // looked at again.
  clock.advance(std::chrono::seconds(5));
  tick();
  read(v);
  EXPECT_TRUE(dangerSites.empty()) << "the same stop never shows later";

  v.stoppedSite = "bad.example";
  v.stoppedAt = kNow;
  // With a certificate set the screen returns early, so neither a dialog nor the time of this stop
  // is recorded.
  v.warningCertificate = "/var/lib/vexo/warnings/ca.pem";
  tick();
  read(v);
  EXPECT_TRUE(dangerSites.empty()) << "the browser shows its own warning page";

  v.warningCertificate.reset();
  // The clock stands at kNow + 5, which makes this stop three seconds old and well within the
  // limit.
  v.stoppedAt = kNow + 2;
  tick();
  read(v);
  ASSERT_EQ(dangerSites, std::vector<std::string>{"bad.example"});
  EXPECT_EQ(tray.fronts, 1);
  // The same stop is reported again while its dialog is open, and no second dialog may appear.
  tick();
  read(v);
  EXPECT_EQ(dangerSites.size(), 1u);
  dangerAnswer(true);
  EXPECT_EQ(daemon.calls.back(), "allowSite bad.example");
  // The refusal is deliberate: the address must open even when the daemon did not accept the site.
  daemon.reply(Err(UiError::daemonRefused("no tunnel")));
  EXPECT_EQ(opened, std::vector<std::string>{"https://bad.example"});
}

TEST_F(HomeScreenTest, ExposureChecks) {
  open();
  TunnelView always = state("disconnected");
  // An account that always requires the tunnel is not exposed while disconnected, so applyView()
  // must not ask.
  always.alwaysRequire = true;
  always.killSwitch = true;
  read(always);
  EXPECT_TRUE(whoamiCalls.empty()) << "nothing leaves the device: no check";

  tick();
  read(state("disconnected"));
  ASSERT_EQ(whoamiCalls.size(), 1u);
  tick();
  read(state("disconnected"));
  EXPECT_EQ(whoamiCalls.size(), 1u) << "one check in flight";
  whoamiCalls[0](WhoAmI{"203.0.113.5", "Sweden", "se"});
  ASSERT_TRUE(screen->exposure());
  // The answer was stored at kNow. The tick does not move the clock, so its age is exactly 59
  // seconds and the next step makes it exactly 60.
  clock.advance(std::chrono::seconds(59));
  tick();
  read(state("disconnected"));
  EXPECT_EQ(whoamiCalls.size(), 1u) << "fresh for a minute";
  clock.advance(std::chrono::seconds(1));
  tick();
  read(state("disconnected"));
  ASSERT_EQ(whoamiCalls.size(), 2u);
  tick();
  // Arrives while the second check is still out: it clears the stored exposure, and the late
  // answer must not bring it back.
  read(state("connecting"));
  EXPECT_FALSE(screen->exposure());
  whoamiCalls[1](WhoAmI{"203.0.113.6", {}, {}});
  EXPECT_FALSE(screen->exposure()) << "an answer after the tunnel started is dropped";
}

TEST_F(HomeScreenTest, FollowsTheAccountInTheDaemon) {
  open();
  TunnelView v = state("disconnected");
  // Ten days more than the screen's own account has, so the new time is reported once for this one
  // read.
  v.paidUntil = kNow + 40 * kDay;
  read(v);
  ASSERT_EQ(accountsSeen.size(), 1u);
  EXPECT_EQ(accountsSeen[0], (Account{"VEXO 1234 5678 9012 3456", kNow + 40 * kDay, false}));
  // A daemon without an account number means that the account was signed out elsewhere.
  v.accountNumber.reset();
  tick();
  read(v);
  EXPECT_EQ(signedOut, 1);
  // The number is still missing; only the simulated flag keeps the count at one.
  v.simulated = true;
  tick();
  read(v);
  EXPECT_EQ(signedOut, 1) << "a simulated daemon holds no account";
}

TEST_F(HomeScreenTest, AutomaticConnectOnceAndNotWhenExpired) {
  mayAutoConnect = true;
  open();
  TunnelView v = state("disconnected");
  v.autoConnect = true;
  read(v);
  EXPECT_EQ(autoTried, 1);
  // The connect waits on a zero-delay timer, so it is sent only when the scheduler runs.
  timers.advance(milliseconds(0));
  EXPECT_EQ(daemon.calls.back(), "connect wireguard");
  daemon.reply(state("connecting"));
  tick();
  // The view again asks for an automatic connect while disconnected, yet the one try has been
  // used.
  read(v);
  EXPECT_EQ(autoTried, 1);

  daemon.pending.clear();
  // The screen's own account decides. The view's later paid-until time does not make it
  // connectable.
  open(kNow - 1);
  read(v);
  timers.advance(milliseconds(0));
  EXPECT_EQ(daemon.calls.back(), "status") << "no time left: no connect";
}

TEST_F(HomeScreenTest, ReconnectsAfterAServiceUpdate) {
  open();
  read(state("connected"));
  // The service fake answers within the call, so the install, the check, the refresh and the
  // loop's first read have all been made when it returns.
  screen->installService();
  EXPECT_EQ(services.calls.back(), "check");
  // The refresh after the install, then the reconnect loop's own reads.
  ASSERT_EQ(daemon.pending.size(), 2u);
  daemon.reply(state("disconnecting"));
  // "disconnecting" keeps the loop waiting, as does the outage further down.
  daemon.reply(state("disconnecting"));
  timers.advance(milliseconds(500));
  daemon.reply(Err(down()));
  // This completes a full second, so a poll can wait beside the loop's read. Both see
  // "disconnected", but only the loop connects, hence the count of one.
  timers.advance(milliseconds(500));
  daemon.replyAll(state("disconnected"));
  EXPECT_EQ(std::count(daemon.calls.begin(), daemon.calls.end(), "connect wireguard"), 1);

  daemon.pending.clear();
  open();
  read(state("connected"));
  screen->installService();
  // Forgets the connect of the first half, so the count below covers this screen alone.
  daemon.calls.clear();
  daemon.replyAll(state("connected"));
  timers.advance(milliseconds(2000));
  daemon.replyAll(state("connected"));
  EXPECT_EQ(std::count(daemon.calls.begin(), daemon.calls.end(), "connect wireguard"), 0)
      << "back connected: nothing to do";
}

TEST_F(HomeScreenTest, InstallFailuresShowExceptCancel) {
  open();
  read(Err(down()));
  // Cancelling the password prompt is the user's choice and no failure, so no error may show.
  services.installAnswer = Outcome<void>(Err(UiError::setupCancelled()));
  screen->installService();
  EXPECT_FALSE(screen->serviceError());
  EXPECT_FALSE(screen->installing());
  // The leading "Exception:" is dropped from what the user sees.
  services.installAnswer = Outcome<void>(Err(UiError::general("Exception: the script failed")));
  screen->installService();
  EXPECT_EQ(screen->serviceError(), "The script failed.");
}

TEST_F(HomeScreenTest, AServiceErrorClearsOnTheFirstGoodStatusAfterTheOutage) {
  open();
  read(Err(down()));
  services.installAnswer =
      Outcome<void>(Err(UiError::general("The app's resources folder is unknown")));
  screen->installService();
  // Reads that fail during the outage must leave the message alone; only a good one shows that it
  // is out of date.
  daemon.replyAll(Err(down()));
  tick();
  daemon.replyAll(Err(down()));
  EXPECT_EQ(screen->serviceError(), "The app's resources folder is unknown.");
  tick();
  daemon.replyAll(state("disconnected"));
  EXPECT_FALSE(screen->serviceError()) << "the daemon is back";
}

TEST_F(HomeScreenTest, AServiceErrorWhileTheDaemonAnswersStaysThroughItsReads) {
  open();
  // The service never went down here. applyView() clears the message only when it ends an outage,
  // so these good reads keep it.
  read(state("disconnected"));
  services.uninstallAnswer = Outcome<void>(Err(UiError::general("Exception: the script failed")));
  screen->removeService();
  daemon.replyAll(state("disconnected"));
  tick();
  daemon.replyAll(state("disconnected"));
  EXPECT_EQ(screen->serviceError(), "The script failed.");
}

TEST_F(HomeScreenTest, RemovingTheServiceTrustsTheCertificateAgainWhenCancelled) {
  open();
  TunnelView v = state("disconnected");
  v.warningCertificate = "/var/lib/vexo/warnings/ca.pem";
  read(v);
  // Drops the check that start() made, leaving only the calls of the removal.
  services.calls.clear();
  services.uninstallAnswer = Outcome<void>(Err(UiError::setupCancelled()));
  screen->removeService();
  // The certificate loses its trust before the uninstall and regains it after the cancel. No
  // "check" follows, because the screen stops at a cancelled removal.
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"untrust /var/lib/vexo/warnings/ca.pem", "uninstall",
                                      "trust /var/lib/vexo/warnings/ca.pem"}));
  EXPECT_FALSE(screen->serviceError());
}

TEST_F(HomeScreenTest, SignOutDisconnectsFirstAndIgnoresItsFailure) {
  open();
  read(state("connected"));
  screen->signOut();
  EXPECT_EQ(daemon.calls.back(), "disconnect");
  // The sign-out must go on although the daemon refused to disconnect.
  read(Err(UiError::daemonRefused("busy")));
  ASSERT_EQ(accounts.calls.back(), "signOut");
  accounts.voidAnswers.front()(Ok());
  EXPECT_EQ(signedOut, 1);
  // signOut() dropped the poll timer, so the tick finds nothing to run.
  tick();
  EXPECT_TRUE(daemon.pending.empty()) << "no polls after sign-out";
}

TEST_F(HomeScreenTest, WideSettingsGoThroughActions) {
  open();
  read(state("connected"));
  screen->change(SettingKey::blockAds, true);
  EXPECT_EQ(daemon.calls.back(), "setBlockAds true");
  EXPECT_TRUE(screen->busy());
  // This key yields no operation and so adds nothing to the running count; the single reply below
  // is enough to end busy().
  screen->change(SettingKey::openAtLogin, true);
  EXPECT_EQ(daemon.calls.back(), "setBlockAds true") << "the login item has its own control";
  daemon.reply(state("connected"));
  EXPECT_FALSE(screen->busy());
}

TEST_F(HomeScreenTest, PickingALocation) {
  open();
  TunnelView v = state("disconnected");
  v.locations = {{"se-sto", "Sweden", "Stockholm", "se"}, {"se-got", "Sweden", "Gothenburg", "se"}};
  v.locationId = "se-sto";
  read(v);
  screen->pickLocation();
  // The picker returns the location it was opened with, so the last call is still the read.
  pickerAnswer(std::string("se-sto"));
  EXPECT_EQ(daemon.calls.back(), "status") << "the same location: nothing sent";
  screen->pickLocation();
  pickerAnswer(std::string("se-got"));
  EXPECT_EQ(daemon.calls.back(), "selectLocation se-got");
}

TEST_F(HomeScreenTest, TrayFollowsTheScreen) {
  open();
  read(state("disconnected"));
  ASSERT_FALSE(tray.shown.empty());
  EXPECT_EQ(tray.shown.back(), (TrayStatus{"disconnected", "Not connected", {}, "Connect"}));
  // The next read brings an equal status, and the comparison in syncTray() must hold it back.
  const size_t sent = tray.shown.size();
  tick();
  read(state("disconnected"));
  EXPECT_EQ(tray.shown.size(), sent) << "sent only on change";

  // The tray's action item runs the power button's action.
  tray.onToggle();
  EXPECT_EQ(daemon.calls.back(), "connect wireguard");
  // The action redraws the tray before the daemon has answered.
  EXPECT_EQ(tray.shown.back().action, std::nullopt) << "busy: no action item";
  TunnelView c = state("connected");
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  c.connectedSince = kNow - 3725;
  daemon.reply(c);
  // While connected the detail is always set, so with no country or host it is an empty text; the
  // disconnected status above has none at all.
  EXPECT_EQ(tray.shown.back(), (TrayStatus{"connected", "Connected, 01:02:05", "", "Disconnect"}));
  c.country = "Sweden";
  // The brackets and the port must not reach the tray, which shows the bare IPv6 address.
  c.endpoint = "[2001:db8::1]:51820";
  clock.advance(std::chrono::seconds(1));
  tick();
  read(c);
  EXPECT_EQ(tray.shown.back(),
            (TrayStatus{"connected", "Connected, 01:02:06", "Sweden, 2001:db8::1", "Disconnect"}));
  tick();
  // The outage removes the view, and the tray must not go on saying "connected".
  read(Err(down()));
  EXPECT_EQ(tray.shown.back().state, "disconnected");
}

TEST_F(HomeScreenTest, AReplacedScreenLeavesTheNewScreensTrayAlone) {
  open();
  read(state("disconnected"));
  // Kept alive past the second open(), which would otherwise destroy it before the new screen
  // takes the tray.
  std::unique_ptr<HomeScreen> old = std::move(screen);
  daemon.pending.clear();
  open();
  read(state("connected"));
  const TrayStatus current = tray.shown.back();
  // The old destructor finds the new screen as the handler's owner and must change neither the
  // handler nor the status.
  old.reset();
  EXPECT_EQ(tray.shown.back(), current);
  ASSERT_TRUE(tray.onToggle);
  tray.onToggle();
  EXPECT_EQ(daemon.calls.back(), "disconnect");

  // This screen does hold the tray, so its disposal clears the handler and shows the signed-out
  // status.
  screen.reset();
  EXPECT_FALSE(tray.onToggle);
  EXPECT_EQ(tray.shown.back(), signedOutTray());
}

// Covers the padding, each carry, hours beyond two digits and a negative duration, which reads as
// zero.
TEST(ClockText, Table) {
  const std::pair<int64_t, const char*> cases[] = {
      {5, "00:00:05"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {-3, "00:00:00"}};
  for (const auto& [s, text] : cases) EXPECT_EQ(clockText(s), text);
}

}  // namespace
}  // namespace vexo::ui
