/*
 * Checks that the form's state comes out through SignInView, by driving the view and then reading
 * its properties and a spy on changed.
 */
#include "ui/sign_in/sign_in_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/testing/fake_account_client.h"

namespace vexo::ui::views {
namespace {

TEST(SignInViewTest, TheFormsStateReachesItsPropertiesAndTheSignal) {
  HomeData data;
  data.formatNumber = [](const std::string& t) -> Result<std::string, UiError> {
    // A full number in its grouped form has 4 + 4 * 5 = 24 characters, as in "VEXO 1234 5678 9012
    // 3456"; 15 digits give 23 and are refused.
    if (t.size() < 24) return Err(UiError::general("an account number has 16 digits"));
    return t;
  };
  testing::FakeAccountClient accounts;
  std::vector<Account> signedIn;
  SignInView view(data, accounts, false, [&](const Account& a) { signedIn.push_back(a); }, {});
  QSignalSpy changed(&view, &SignInView::changed);

  EXPECT_FALSE(view.helpOpen());
  view.toggleHelp();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(view.helpOpen());

  changed.clear();
  view.edit("123456789012345");
  view.submit();
  EXPECT_GE(changed.count(), 1);
  // The message comes out with a capital and a full stop.
  EXPECT_EQ(view.error().toStdString(), "An account number has 16 digits.");

  view.edit("1234567890123456");
  EXPECT_TRUE(view.error().isEmpty());
  EXPECT_EQ(view.text().toStdString(), "VEXO 1234 5678 9012 3456");
  EXPECT_TRUE(view.signInEnabled());
}

}  // namespace
}  // namespace vexo::ui::views
