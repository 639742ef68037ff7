/*
 * Checks the root state with fake clients, tray, clipboard and clock, without any QML. Each
 * fixture test opens the app, answers the recorded daemon or update calls by hand and moves the
 * fake time forward, so the order of answers and timers is exactly what the test writes. The cases
 * cover start-up choices, update checks, the single automatic connect, screen replacement, the
 * new-number notice and the delayed quit.
 */
#include "ui/root/vexo_app.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui {
namespace {

using std::chrono::milliseconds;

constexpr Time kNow = 1'800'000'000;

TEST(StartupChoice, Table) {
  TunnelView signedIn{"disconnected"};
  signedIn.accountNumber = "VEXO 1234 5678 9012 3456";
  signedIn.paidUntil = kNow;
  TunnelView simulated = signedIn;
  simulated.simulated = true;
  EXPECT_EQ(startupChoice(std::nullopt), StartupChoice{});
  // The simulated status carries an account number too, yet test mode leaves the initial account
  // empty.
  EXPECT_EQ(startupChoice(simulated), (StartupChoice{true, std::nullopt}));
  EXPECT_EQ(startupChoice(signedIn),
            (StartupChoice{false, Account{"VEXO 1234 5678 9012 3456", kNow, false}}));
}

// Update checks are stored unanswered, so a test can complete them late, out of order or with an
// error. open() builds the app and starts it, and without an argument it starts signed out.
struct AppTest : ::testing::Test, testing::FakeUi {
  AppTest() : FakeUi(kNow) {}
  void open(std::optional<Account> initial = std::nullopt) {
    AppInputs in;
    in.data.protocols = {"wireguard"};
    in.checkUpdate = [this](Done<std::optional<AppUpdate>> d) { updateChecks.push_back(d); };
    in.initialAccount = std::move(initial);
    app = std::make_unique<VexoApp>(std::move(in), clients, runtime, [] { return HomeDialogs{}; });
    app->start();
  }
  std::vector<Done<std::optional<AppUpdate>>> updateChecks;
  std::unique_ptr<VexoApp> app;
};

const Account kFirst{"VEXO 1111 1111 1111 1111", kNow + 86'400 * 30, false};
const Account kSecond{"VEXO 2222 2222 2222 2222", kNow + 86'400 * 30, false};

TEST_F(AppTest, SignedOutStartShowsTheSignedOutTrayAndChecksForUpdates) {
  open();
  EXPECT_FALSE(app->home());
  EXPECT_TRUE(app->intro());
  EXPECT_EQ(tray.shown, std::vector<TrayStatus>{signedOutTray()});
  ASSERT_EQ(updateChecks.size(), 1u);
  // One full period of the update timer adds one check to the one made at start.
  timers.advance(std::chrono::hours(12));
  EXPECT_EQ(updateChecks.size(), 2u);
  AppUpdate u;
  u.version = "2.0";
  updateChecks[1](std::optional<AppUpdate>(u));
  // The older check is answered last and with an error, which must not wipe the offer that is
  // already stored.
  updateChecks[0](Err(UiError::general("offline")));
  EXPECT_EQ(app->update()->version, "2.0") << "a failed check keeps the last answer";
}

TEST_F(AppTest, SignInAndOutSkipTheIntroAndConnectAutomaticallyOnce) {
  open();
  app->signedIn(kFirst);
  ASSERT_TRUE(app->home());
  EXPECT_FALSE(app->intro());
  TunnelView v{"disconnected"};
  v.autoConnect = true;
  v.accountNumber = kFirst.number;
  v.paidUntil = kFirst.paidUntil;
  daemon.reply(v);
  // Advancing by zero runs the timers that are already due, without letting time pass.
  timers.advance(milliseconds(0));
  EXPECT_EQ(daemon.calls.back(), "connect wireguard");
  daemon.replyAll(v);

  app->signedOut();
  EXPECT_FALSE(app->home());
  // The number is the same as before, but sign-out left no home screen, so a new one is built;
  // only the flag kept by the app stops another connect.
  app->signedIn(kFirst);
  daemon.replyAll(v);
  timers.advance(milliseconds(0));
  EXPECT_NE(daemon.calls.back(), "connect wireguard") << "once per run";
}

TEST_F(AppTest, ANewNumberReplacesTheScreenAndKeepsTheTray) {
  open(kFirst);
  HomeScreen* first = app->home();
  TunnelView v{"connected"};
  v.accountNumber = kFirst.number;
  // Sixty days against the thirty of kFirst: the number matches and only the time differs, so
  // show() updates the account in place.
  v.paidUntil = kNow + 86'400 * 60;
  daemon.reply(v);
  EXPECT_EQ(app->home(), first) << "a new paid-until time keeps the screen";
  EXPECT_EQ(app->account()->paidUntil, kNow + 86'400 * 60);

  app->accountChanged(kSecond);
  ASSERT_NE(app->home(), first);
  v.accountNumber = kSecond.number;
  daemon.replyAll(v);
  // Taken while the old screen is still waiting for its disposal, to prove that its end does not
  // change the tray.
  const TrayStatus current = tray.shown.back();
  timers.advance(VexoApp::kDisposeAfter);  // the old screen goes after the cross-fade
  EXPECT_EQ(tray.shown.back(), current);
  ASSERT_TRUE(tray.onToggle);
  // The toggle must reach the new screen, which has read a connected tunnel and so asks to
  // disconnect.
  tray.onToggle();
  EXPECT_EQ(daemon.calls.back(), "disconnect");
}

TEST_F(AppTest, TheNewNumberStaysUntilAcknowledgedWhateverScreenFollows) {
  open(kFirst);
  Account later = kFirst;
  // One more day under the same number stands for a payment.
  later.paidUntil += 86'400;
  app->home()->accountChanged(later);
  EXPECT_FALSE(app->newNumber()) << "a payment is no new number";

  app->home()->accountChanged(kSecond);  // the account page's rotation
  EXPECT_EQ(app->newNumber(), kSecond.number);
  timers.advance(VexoApp::kDisposeAfter);  // the screen that asked for it is gone
  EXPECT_EQ(app->newNumber(), kSecond.number);
  TunnelView signedOut{"disconnected"};
  // The status has no account number, so the home screen signs out; the notice belongs to the app
  // and survives that.
  daemon.replyAll(signedOut);  // the new screen reads no account: the sign-in screen
  ASSERT_FALSE(app->home());
  EXPECT_EQ(app->newNumber(), kSecond.number);
  EXPECT_TRUE(clipboard.empty());

  app->copyNewNumberAndClose();
  EXPECT_FALSE(app->newNumber());
  EXPECT_EQ(clipboard, std::vector<std::string>{kSecond.number});
}

TEST_F(AppTest, QuitsAfterAnInstalledUpdate) {
  open();
  app->quitAfterInstall();
  // One millisecond short of the 1500 ms delay nothing may have quit; the next one completes it.
  timers.advance(milliseconds(1499));
  EXPECT_EQ(tray.quits, 0);
  timers.advance(milliseconds(1));
  EXPECT_EQ(tray.quits, 1);
}

}  // namespace
}  // namespace vexo::ui
