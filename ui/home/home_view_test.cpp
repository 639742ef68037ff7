#include "ui/home/home_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"
#include "ui/theme/motion.h"

namespace vexo::ui::views {
namespace {

constexpr Time kNow = 1'800'000'000;

TunnelView status(const std::string& state) {
  TunnelView v{state};
  v.accountNumber = "VEXO 1234 5678 9012 3456";
  v.paidUntil = kNow + 30 * 86400;
  return v;
}

struct HomeViewTest : ::testing::Test {
  HomeViewTest() {
    screen = std::make_unique<HomeScreen>(
        testing::homeInputs(Account{"VEXO 1234 5678 9012 3456", kNow + 30 * 86400, false}),
        view.dialogs(), clients, runtime);
    view.attach(screen.get());
    screen->start();
  }
  ~HomeViewTest() override { view.detach(); }

  FixedClock clock{kNow};
  testing::FakeScheduler timers;
  testing::HeldDaemonClient daemon;
  testing::FakeAccountClient accounts;
  testing::FakeServiceManager services;
  testing::RecordingTray tray;
  testing::FixedOpenAtLogin login;
  UiClients clients{daemon, accounts, services, login, tray};
  UiRuntime runtime{timers, clock, {}, {}, {}};
  HomeView view{clients, runtime};
  std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeViewTest, AStatusFromTheDaemonReachesTheTitleAndTheSignal) {
  QSignalSpy changed(&view, &HomeView::changed);
  daemon.reply(status("connected"));
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(view.title().toStdString(), "Connected");
  EXPECT_TRUE(view.powerEnabled());

  changed.clear();
  timers.advance(std::chrono::milliseconds(1000));
  daemon.reply(status("disconnected"));
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(view.title().toStdString(), "Not connected");
}

TEST_F(HomeViewTest, TheSidebarsChoiceReachesThePage) {
  daemon.reply(status("disconnected"));
  QSignalSpy changed(&view, &HomeView::changed);
  EXPECT_EQ(view.page(), HomeView::HomePage);
  view.selectPage(HomeView::AccountPage);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(view.page(), HomeView::AccountPage);
  view.selectPage(HomeView::SettingsPage);
  EXPECT_EQ(view.page(), HomeView::SettingsPage);
}

TEST_F(HomeViewTest, TheTitleMovesOnlyFromAnotherShownTitleWithMotion) {
  struct Case {
    const char* shown;
    const char* next;
    bool reduced;
    bool moves;
  };
  const Case cases[] = {
      {"", "Not connected", false, false},
      {"Not connected", "Connecting", false, true},
      {"Not connected", "Connecting", true, false},
  };
  for (const Case& c : cases) {
    Motion::setReducedForTesting(c.reduced);
    EXPECT_EQ(view.titleMoves(c.shown, c.next), c.moves) << c.shown << " -> " << c.next;
  }
  Motion::setReducedForTesting(std::nullopt);
}

}  // namespace
}  // namespace vexo::ui::views
