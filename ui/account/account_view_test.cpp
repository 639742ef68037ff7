/*
 * Checks AccountView with a fake client, scheduler and clock behind it, so no window or daemon is
 * involved. The tests call the view's methods directly, feed in the client's reply themselves, and
 * use QSignalSpy to count how often changed() announces new property values.
 */
#include "ui/account/account_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "testing/fake_clock.h"
#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"

namespace vexo::ui::views {
namespace {

using testing::FakeAccountClient;

struct AccountViewTest : ::testing::Test {
  // The second value lies 40 * 86400 = 3,456,000 s, or 40 days, after the time the fake clock
  // starts at.
  Account account{"VEXO 1234 5678 9012 3456", 1'800'000'000 + 40 * 86400, false};
  FakeAccountClient client;
  testing::FakeScheduler timers;
  vexo::testing::FakeClock clock{1'800'000'000};
  std::vector<std::string> clipboard;
  UiRuntime runtime{
      timers, clock, {}, [this](const std::string& t) { clipboard.push_back(t); }, {}};
};

TEST_F(AccountViewTest, TheQuestionAndTheNewNumberReachTheirPropertiesAndTheSignal) {
  AccountView view(account, AccountPageDeps{client, runtime, {}, {}, {}});
  QSignalSpy changed(&view, &AccountView::changed);
  view.askNewNumber();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(view.asksNewNumber());
  EXPECT_FALSE(view.asksDelete());

  view.answer(true);
  EXPECT_FALSE(view.asksNewNumber());
  Account fresh = account;
  fresh.number = "VEXO 9999 8888 7777 6666";
  // Forgets the signals from the question and its answer, so the count below comes from the
  // client's reply alone.
  changed.clear();
  FakeAccountClient::answer(client.accountAnswers, Outcome<Account>(fresh));
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(view.number().toStdString(), "VEXO 9999 8888 7777 6666");
}

TEST_F(AccountViewTest, TheNumberIsMaskedUntilShown) {
  AccountView view(account, AccountPageDeps{client, runtime, {}, {}, {}});
  QSignalSpy changed(&view, &AccountView::changed);
  EXPECT_FALSE(view.numberShown());
  EXPECT_NE(view.number(), "VEXO 1234 5678 9012 3456");
  view.toggleNumber();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(view.numberShown());
  EXPECT_EQ(view.number(), "VEXO 1234 5678 9012 3456");
}

}  // namespace
}  // namespace vexo::ui::views
