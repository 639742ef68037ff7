/*
 * Tests the number grouping, the sign-in form and the intro's timing without a window or a real
 * account service. The fake client keeps each request's callback in accountAnswers, so a test
 * decides when and how a request ends and can check the busy state in between. The callbacks given
 * to the form only record what they receive.
 */
#include "ui/sign_in/sign_in.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_account_client.h"

namespace vexo::ui {
namespace {

using testing::FakeAccountClient;

TEST(GroupDigits, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"VEXO-1234 5678-9012 3456 7", "VEXO 1234 5678 9012 3456"},
      {"abc", ""},
      {"VEXO 12345678", "VEXO 1234 5678"},  // the blank between two groups deleted
      {"1", "VEXO 1"},
      {"٣12", "VEXO 12"},  // only ASCII digits count
  };
  for (const auto& [in, out] : cases) {
    const GroupedDigits g = groupDigits(in);
    EXPECT_EQ(g.text, out) << in;
    EXPECT_EQ(g.cursor, g.text.size());
  }
}

// The form keeps references to data and accounts. body is declared last and so destroyed first,
// while both still exist.
struct Form : ::testing::Test {
  Form() {
    data.formatNumber = [this](const std::string& t) -> Result<std::string, UiError> {
      // Recorded before the check, so an empty list proves that submit() was never reached with a
      // formatter call.
      formatted.push_back(t);
      // A full number is "VEXO ", 16 digits and 3 blanks, 24 characters in all; 15 digits make
      // only 23 and are refused.
      if (t.size() < 24) return Err(UiError::general("an account number has 16 digits"));
      return t;
    };
    body = std::make_unique<SignInBody>(
        data, accounts, [this](const Account& a) { signedIn.push_back(a); },
        [this](const Account& a, std::function<void()> saved) {
          // Keeps the continuation instead of running it, so a test can look at the form before
          // the number counts as saved.
          dialogs.push_back(a);
          savedIt = std::move(saved);
        });
  }
  HomeData data;
  FakeAccountClient accounts;
  std::vector<std::string> formatted;
  std::vector<Account> signedIn;
  std::vector<Account> dialogs;
  std::function<void()> savedIt;
  std::unique_ptr<SignInBody> body;
};

const Account kAccount{"VEXO 1234 5678 9012 3456", 1'800'000'000, false};

TEST_F(Form, AShortNumberIsRefusedByTheFormatterAndNotSent) {
  // Fifteen digits, one too few for the fixture's formatter.
  body->edit("123456789012345");
  body->submit();
  EXPECT_EQ(body->error(), "An account number has 16 digits.");
  EXPECT_TRUE(accounts.calls.empty());
  body->edit("1234567890123456");
  EXPECT_FALSE(body->error()) << "typing clears the error";
}

TEST_F(Form, EnterWithBlanksOrWhileBusyDoesNothing) {
  body->enter();
  EXPECT_TRUE(formatted.empty());
  EXPECT_FALSE(body->signInEnabled());
  body->edit("1234567890123456");
  body->enter();
  // The first request is still unanswered, so this second Enter must add no call.
  body->enter();
  EXPECT_EQ(accounts.calls, std::vector<std::string>{"signIn VEXO 1234 5678 9012 3456"});
  EXPECT_TRUE(body->busy());
  EXPECT_FALSE(body->signInEnabled());
  accounts.accountAnswers.front()(kAccount);
  EXPECT_FALSE(body->busy());
  EXPECT_EQ(signedIn, std::vector<Account>{kAccount});
}

TEST_F(Form, RefusalShowsItsSentenceAndTheNextSubmitClearsIt) {
  body->edit("1234567890123456");
  body->submit();
  accounts.accountAnswers.front()(Err(UiError::accountRefused("no such account")));
  // Removed once answered, so that front() is the next request's callback.
  accounts.accountAnswers.pop_front();
  EXPECT_EQ(body->error(), "No such account.");
  body->submit();
  // The second request has no answer yet; the error went when submit() began.
  EXPECT_FALSE(body->error());
}

TEST_F(Form, ServiceNeededInstallsAndRepeatsTheLastAction) {
  int installs = 0;
  std::function<void(Result<void, UiError>)> installed;
  // Only counts and keeps the callback, so each install stays open until the test calls
  // `installed`.
  InstallAction install = [&](std::function<void(Result<void, UiError>)> d) {
    ++installs;
    installed = std::move(d);
  };
  body->create();
  accounts.accountAnswers.front()(Err(UiError::serviceNeeded(install)));
  accounts.accountAnswers.pop_front();
  ASSERT_TRUE(body->serviceNeeded());
  // A needed service shows as its own state and not as an error.
  EXPECT_FALSE(body->error());

  body->setUpService();
  installed(Err(UiError::setupCancelled()));
  EXPECT_TRUE(body->serviceNeeded()) << "cancelled: the note stays";
  EXPECT_FALSE(body->error());
  EXPECT_FALSE(body->busy());

  body->setUpService();
  // The prefix "Exception: " must not reach the user, and the rest becomes a sentence.
  installed(Err(UiError::general("Exception: the script failed")));
  EXPECT_EQ(body->error(), "The script failed.");

  body->setUpService();
  installed(Ok());
  EXPECT_FALSE(body->serviceNeeded());
  EXPECT_EQ(accounts.calls.back(), "create") << "created again without a further click";
  accounts.accountAnswers.front()(kAccount);
  EXPECT_EQ(dialogs, std::vector<Account>{kAccount});
  EXPECT_TRUE(signedIn.empty()) << "home only after \"I saved it\"";
  savedIt();
  EXPECT_EQ(signedIn, std::vector<Account>{kAccount});
  // One install each for the cancelled, the failed and the successful try.
  EXPECT_EQ(installs, 3);
}

TEST_F(Form, AnswersAfterTheFormIsGoneAreDropped) {
  body->edit("1234567890123456");
  body->submit();
  // Copied out so that it can be called after the form is destroyed. The presence check must then
  // return before any member is touched.
  Done<Account> late = accounts.accountAnswers.front();
  body.reset();
  late(kAccount);
  EXPECT_TRUE(signedIn.empty());
}

TEST(StandardEase, EndsAndShape) {
  // Exact equality holds because both ends return early, without the bisection.
  EXPECT_EQ(standardEase(0), 0);
  EXPECT_EQ(standardEase(1), 1);
  // The curve is already at about 0.83 here.
  EXPECT_GT(standardEase(0.3), 0.7) << "a fast start that settles";
  EXPECT_LT(standardEase(0.3), standardEase(0.5));
}

TEST(Intro, WindowsAndSkip) {
  EXPECT_EQ(intro::letter(0, 0.02), 0);
  // Letter 3 ends at 0.30 + 3 * 0.07 = 0.51.
  EXPECT_EQ(intro::letter(3, 0.51), 1);
  EXPECT_EQ(intro::wordmark(0.42), 0);
  EXPECT_EQ(intro::formItem(4, 0.98), 1);
  // Item 4 starts only at 0.64 + 4 * 0.05 = 0.84, so at 0.8 it hasn't moved.
  EXPECT_LT(intro::formItem(4, 0.8), 1);
  EXPECT_TRUE(intro::skips(true, 0.4));
  // 0.95 is past the limit of 0.9, so the intro simply runs out.
  EXPECT_FALSE(intro::skips(true, 0.95));
  EXPECT_FALSE(intro::skips(false, 0.4));
}

}  // namespace
}  // namespace vexo::ui
