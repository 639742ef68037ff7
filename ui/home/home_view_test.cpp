/*
 * Drives a real `HomeScreen` and `HomeView` with fake daemon, timers and clients, and checks what
 * QML would read. Each screen test feeds in a daemon reply or calls the screen or view, then looks
 * at the view's properties, its signals or the pages it made. The fixture wires the two together
 * in the order the view needs and detaches them at the end.
 */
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

// A paid-up status thirty days from running out, so tests differ only in the state and the fields
// they set themselves.
TunnelView status(const std::string& state) {
  TunnelView v{state};
  v.accountNumber = "VEXO 1234 5678 9012 3456";
  v.paidUntil = kNow + 30 * 86400;
  return v;
}

struct HomeViewTest : ::testing::Test, testing::FakeUi {
  // The view comes first because the screen takes its dialog callbacks; it is attached before
  // `start` so that no change is missed.
  HomeViewTest() : FakeUi(kNow) {
    screen = std::make_unique<HomeScreen>(
        testing::homeInputs(Account{"VEXO 1234 5678 9012 3456", kNow + 30 * 86400, false}),
        view.dialogs(), clients, runtime);
    view.attach(screen.get());
    screen->start();
  }
  // Members are destroyed in reverse order, so the screen goes before the view. Without this call
  // the view's destructor would reach into a dead screen.
  ~HomeViewTest() override { view.detach(); }

  HomeView view{clients, runtime};
  std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeViewTest, AStatusFromTheDaemonReachesTheTitleAndTheSignal) {
  QSignalSpy changed(&view, &HomeView::changed);
  daemon.reply(status("connected"));
  // At least one signal is enough, as the number of changes per reply is not part of the contract.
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

// Returns nullopt for a missing row, so comparing with false passes only when the row exists and
// is off.
std::optional<bool> rowOn(const QVariantList& rows, SettingKey key) {
  for (const QVariant& row : rows) {
    const QVariantMap r = row.toMap();
    if (r.value("key").toInt() == static_cast<int>(key)) return r.value("on").toBool();
  }
  return std::nullopt;
}

TEST_F(HomeViewTest, TheWideSettingsPageFollowsTheScreensStatusAndUpdate) {
  daemon.reply(status("disconnected"));
  SettingsView* settings = view.wideSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(rowOn(settings->connection(), SettingKey::autoConnect), false);
  EXPECT_EQ(settings->timerLabel().toStdString(), "Never");
  QSignalSpy changed(settings, &SettingsView::changed);

  settings->change(static_cast<int>(SettingKey::autoConnect), true);
  TunnelView accepted = status("disconnected");
  accepted.autoConnect = true;
  accepted.disconnectAfter = std::chrono::minutes(30);
  daemon.reply(accepted);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(rowOn(settings->connection(), SettingKey::autoConnect), true);
  EXPECT_NE(settings->timerLabel().toStdString(), "Never");

  changed.clear();
  timers.advance(std::chrono::milliseconds(1000));
  // The same status is sent a second time, after clearing the spy, to show that only real
  // differences signal.
  daemon.reply(accepted);
  EXPECT_EQ(changed.count(), 0) << "an unchanged status leaves the rows alone";

  EXPECT_FALSE(settings->hasUpdate());
  AppUpdate update;
  update.version = "2.0.0";
  screen->setUpdate(update);
  EXPECT_TRUE(settings->hasUpdate());
  EXPECT_EQ(settings->updateTitle().toStdString(), "VEXO 2.0.0 is out");
}

TEST_F(HomeViewTest, EveryAccountPageFollowsTheScreensAccount) {
  daemon.reply(status("disconnected"));
  QList<AccountView*> pushed;
  // Catches the page on its way to QML, since a pushed page is reachable only through this signal.
  QObject::connect(&view, &HomeView::pushPage, &view, [&](QObject* page, const QString&) {
    pushed.append(qobject_cast<AccountView*>(page));
  });
  screen->openAccount();
  ASSERT_EQ(pushed.size(), 1);
  ASSERT_TRUE(pushed.front());
  const QList<AccountView*> pages{view.wideAccount(), pushed.front()};
  Account expired = screen->account();
  expired.paidUntil = kNow - 86400;
  screen->setAccount(expired);
  for (AccountView* page : pages) EXPECT_EQ(page->figure().toStdString(), "Expired");

  Account paid = expired;
  // Forty days and one minute must read as "40": the odd minute is not rounded up to another day.
  paid.paidUntil = kNow + 40 * 86400 + 60;
  screen->setAccount(paid);  // a payment the root view reported
  for (AccountView* page : pages) EXPECT_EQ(page->figure().toStdString(), "40");
}

TEST_F(HomeViewTest, TheTitleMovesOnlyFromAnotherShownTitleWithMotion) {
  struct Case {
    const char* shown;
    const char* next;
    bool reduced;
    bool moves;
  };
  // An empty shown title means nothing to move from, and reduced motion turns off a move that
  // would otherwise happen.
  const Case cases[] = {
      {"", "Not connected", false, false},
      {"Not connected", "Connecting", false, true},
      {"Not connected", "Connecting", true, false},
  };
  for (const Case& c : cases) {
    Motion::setReducedForTesting(c.reduced);
    EXPECT_EQ(view.titleMoves(c.shown, c.next), c.moves) << c.shown << " -> " << c.next;
  }
  // The override is static and would carry over into later tests. The loop uses EXPECT rather than
  // ASSERT, so a failed case still gets here.
  Motion::setReducedForTesting(std::nullopt);
}

}  // namespace
}  // namespace vexo::ui::views
