/*
 * Drives AccountPage with a fake client, scheduler and clock, so that each answer and each passing
 * moment comes from the test. Requests wait in the fake client's queues until a test answers them;
 * since the page asks for one thing after another, the answers must be given in that same order.
 * The fixture records what the page reports outward: sign-outs, accounts, copied texts and
 * purchases. Tests then compare the page's texts and the client's call list with what is expected.
 */
#include "ui/account/account_page.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "ui/models/utc_zone.h"
#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"

namespace vexo::ui {
namespace {

using testing::FakeAccountClient;
using testing::FakeScheduler;

constexpr Time kNow = 1'800'000'000;  // 15 January 2027, 08:00 UTC
constexpr int64_t kHour = 3600;

class AccountPageTest : public ::testing::Test {
 protected:
  // Writes the time into the fixture's `account` too, so a test can compare page->account() with
  // it. The devices request is already waiting when this returns.
  std::unique_ptr<AccountPage> open(Time paidUntil = kNow + 40 * 86400) {
    account.paidUntil = paidUntil;
    return std::make_unique<AccountPage>(
        account, AccountPageDeps{client, runtime, [this] { signedOut++; },
                                 [this](const Account& a) { reported.push_back(a); },
                                 [this](PurchaseMode m, const Account&, std::optional<int> d,
                                        PurchaseController::Finished f) {
                                   // No dialog opens: the test ends the purchase itself by calling
                                   // purchaseDone, even after the page is gone.
                                   purchases.push_back({m, d});
                                   purchaseDone = std::move(f);
                                 }});
  }
  // The limit can be answered only second, because the page asks for it while handling the device
  // list.
  void answerDevices(std::vector<Device> list, int limit) {
    FakeAccountClient::answer(client.deviceAnswers, Outcome<std::vector<Device>>(std::move(list)));
    FakeAccountClient::answer(client.limitAnswers, Outcome<int>(limit));
  }
  // Needs answerDevices() first: the page asks for the addresses on the limit's answer, and for
  // the plans on that of the addresses.
  void answerIps(std::vector<DedicatedIp> ips, PlanList plans) {
    FakeAccountClient::answer(client.ipAnswers, Outcome<std::vector<DedicatedIp>>(std::move(ips)));
    FakeAccountClient::answer(client.planAnswers, Outcome<PlanList>(std::move(plans)));
  }

  Account account{"VEXO 1234 5678 9012 3456", 0, false};
  FakeAccountClient client;
  FakeScheduler timers;
  vexo::testing::FakeClock clock{kNow};
  int signedOut = 0;
  std::vector<Account> reported;
  std::vector<std::string> clipboard;
  // Built from `timers` and `clock`, so it has to be declared after them.
  UiRuntime runtime{
      timers, clock, {}, [this](const std::string& t) { clipboard.push_back(t); }, {}};
  std::vector<std::pair<PurchaseMode, std::optional<int>>> purchases;
  PurchaseController::Finished purchaseDone;
};

TEST_F(AccountPageTest, TimeCardCountsWholeDaysTowardZero) {
  struct Case {
    Time paidUntil;
    TimeCard card;
  };
  // 36 hours are 129600 / 86400 = 1, hence "day". 12 hours either way give 0, and only the row 25
  // hours back reaches -1. The last row is caught by lifetime() before any division.
  const Case cases[] = {
      {kNow + 36 * kHour, {"1", "day", "Paid until 16 January 2027", false, true}},
      {kNow + 12 * kHour, {"0", "days", "Paid until 15 January 2027", false, true}},
      {kNow - 12 * kHour, {"0", "days", "Paid until 14 January 2027", false, true}},
      {kNow - 25 * kHour, {"Expired", "", "Ran out on 14 January 2027", true, true}},
      {253'402'000'000, {"Lifetime", "", "Paid once, for as long as VEXO runs.", false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.paidUntil)->timeCard(), c.card) << c.paidUntil;
}

TEST_F(AccountPageTest, NumberIsMaskedShownAndCopiedInFull) {
  auto page = open();
  EXPECT_EQ(page->numberText(), "VEXO 1234 •••• •••• 3456");
  EXPECT_EQ(page->eyeTooltip(), "Show");
  // Copied while still masked: the clipboard must get the full number all the same.
  page->copyNumber();
  EXPECT_EQ(clipboard, std::vector<std::string>{"VEXO 1234 5678 9012 3456"});
  EXPECT_EQ(page->copyTooltip(), "Copied");
  // One millisecond short of the two seconds, then exactly on them.
  timers.advance(std::chrono::milliseconds(1999));
  EXPECT_TRUE(page->copied());
  timers.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(page->copyTooltip(), "Copy");
  page->toggleNumber();
  EXPECT_EQ(page->numberText(), "VEXO 1234 5678 9012 3456");
  EXPECT_EQ(page->eyeTooltip(), "Hide");
}

TEST_F(AccountPageTest, NewNumberIsShownInFullAndReported) {
  auto page = open();
  page->askNewNumber();
  EXPECT_EQ(page->question(), AccountQuestion::newNumber);
  page->answer(false);  // "Cancel" or a click outside
  // The one call is the constructor's "devices"; cancelling sent nothing.
  EXPECT_EQ(client.calls.size(), 1u);

  page->askNewNumber();
  page->answer(true);
  EXPECT_EQ(client.calls.back(), "rotateNumber VEXO 1234 5678 9012 3456");
  Account fresh = account;
  fresh.number = "VEXO 9999 8888 7777 6666";
  FakeAccountClient::answer(client.accountAnswers, Outcome<Account>(fresh));
  // Nothing toggled the number, so seeing it in full shows that the replacement itself unmasked
  // it.
  EXPECT_EQ(page->numberText(), "VEXO 9999 8888 7777 6666");
  EXPECT_EQ(reported, std::vector<Account>{fresh});
  // The root view shows the dialog: it outlives this page, which the new number replaces.
  EXPECT_TRUE(clipboard.empty());
}

TEST_F(AccountPageTest, FollowsANewPaidUntilTimeOfItsOwnNumberOnly) {
  auto page = open(kNow - 25 * kHour);
  ASSERT_EQ(page->timeCard().figure, "Expired");
  int changes = 0;
  // Set after open(), so the count covers follow() alone.
  page->changed = [&] { ++changes; };
  Account paid = page->account();
  paid.paidUntil = kNow + 40 * 86'400;
  page->follow(paid);
  EXPECT_EQ(page->timeCard().figure, "40");
  EXPECT_EQ(changes, 1);
  page->follow(paid);
  EXPECT_EQ(changes, 1) << "an unchanged account tells of nothing";
  Account other = paid;
  other.number = "VEXO 9999 8888 7777 6666";
  other.paidUntil = kNow;
  // The differing number is refused before the time is looked at, so the page keeps its 40 days.
  page->follow(other);
  EXPECT_EQ(page->account(), paid);
}

TEST_F(AccountPageTest, FailedNewNumberKeepsTheOldOne) {
  auto page = open();
  page->askNewNumber();
  page->answer(true);
  FakeAccountClient::answer(client.accountAnswers,
                            Outcome<Account>(Err(UiError::serviceNeeded({}))));
  // Nobody is told of a failed replacement; the error shows on the page and the account stays
  // equal to the fixture's.
  EXPECT_EQ(page->numberError(), "VEXO needs its background service on this device to sign in.");
  EXPECT_EQ(page->account(), account);
  EXPECT_TRUE(reported.empty());
}

TEST_F(AccountPageTest, DevicesLoadCountRemoveAndReload) {
  auto page = open();
  // No limit has been read yet, so more devices cannot be offered.
  EXPECT_FALSE(page->moreDevices());
  const std::vector<Device> two = {{"this", "This laptop", kNow, true}, {"k2", "Phone", {}, false}};
  answerDevices(two, 5);
  EXPECT_EQ(page->deviceCount(), "2 of 5");
  EXPECT_TRUE(page->moreDevices());
  // The exact order matters: each request is made only in the answer to the one before.
  EXPECT_EQ(client.calls, (std::vector<std::string>{"devices", "maxDevices", "dedicatedIps"}));

  page->removeDevice("k2");
  FakeAccountClient::answer(client.voidAnswers, Outcome<void>(Ok()));
  // The removal's success starts the whole chain again from the device list.
  EXPECT_EQ(client.calls.back(), "devices");
  answerDevices({two[0]}, 5);
  EXPECT_EQ(page->deviceCount(), "1 of 5");

  // A failed removal shows nothing and reads nothing again.
  const size_t before = client.calls.size();
  page->removeDevice("this");
  FakeAccountClient::answer(client.voidAnswers, Outcome<void>(Err(UiError::accountRefused("no"))));
  // The one added call is removeDevice itself, with no "devices" after it.
  EXPECT_EQ(client.calls.size(), before + 1);
}

TEST_F(AccountPageTest, DevicesErrorClearsOnTheNextSuccessfulLoad) {
  auto page = open();
  FakeAccountClient::answer(client.deviceAnswers,
                            Outcome<std::vector<Device>>(Err(UiError::accountRefused("offline"))));
  // The limit succeeds although the list failed. That is enough for buyDevices() to pass on 5
  // below, but not for a count.
  FakeAccountClient::answer(client.limitAnswers, Outcome<int>(5));
  EXPECT_EQ(page->devicesError(), "Offline.");
  EXPECT_FALSE(page->deviceCount());

  page->buyDevices();
  ASSERT_EQ(purchases.size(), 1u);
  EXPECT_EQ(purchases[0].second, 5);
  purchaseDone(account);
  answerDevices({}, 5);
  EXPECT_FALSE(page->devicesError());
  // A loaded but empty list counts as 0, unlike one that was never read.
  EXPECT_EQ(page->deviceCount(), "0 of 5");
}

TEST_F(AccountPageTest, DedicatedIpCardRules) {
  PlanList selling;
  selling.dedicatedIpPriceCents = 499;
  selling.dedicatedIpCountries = {"de"};
  struct Case {
    std::vector<DedicatedIp> ips;
    PlanList plans;
    std::optional<DedicatedIpCard> card;
  };
  // In order: nothing owned and nothing sold gives no card; nothing owned but sold gives the
  // offer; a running address can be renewed; one ending exactly at kNow has ended, and without a
  // sale there is no button.
  const Case cases[] = {
      {{}, PlanList{}, std::nullopt},
      {{},
       selling,
       DedicatedIpCard{
           "An exit address only you use, €4.99 for 30 days.", {}, "Get a dedicated IP"}},
      {{{"203.0.113.7", kNow + 86400}},
       selling,
       DedicatedIpCard{
           std::nullopt, {{"203.0.113.7", "Until 16 Jan 2027", false}}, "Renew for 30 days"}},
      {{{"203.0.113.7", kNow}},
       PlanList{},
       DedicatedIpCard{
           std::nullopt, {{"203.0.113.7", "Ended, kept until 14 Feb 2027", true}}, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Assigned in place, because the page holds a reference to this object; requests left over
    // from the previous case would otherwise be answered first.
    client = FakeAccountClient{};
    auto page = open();
    answerDevices({}, 5);
    // The devices are in but neither addresses nor plans, so there is no card yet.
    EXPECT_FALSE(page->dedicatedIpCard());
    answerIps(c.ips, c.plans);
    EXPECT_EQ(page->dedicatedIpCard(), c.card);
  }
}

TEST_F(AccountPageTest, AddTimeReplacesTheAccountWhilePageIsShown) {
  auto page = open();
  page->addTime();
  Account paid = account;
  paid.paidUntil += 30 * 86400;
  purchaseDone(paid);
  EXPECT_EQ(page->account(), paid);
  EXPECT_EQ(reported, std::vector<Account>{paid});

  page->addTime();
  page.reset();
  // The callback outlived the page; its presence watch keeps it from touching freed members or
  // reporting a second time.
  purchaseDone(paid);  // the page is gone: nothing happens
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(AccountPageTest, DeleteAsksThenSignsOutOrShowsTheError) {
  auto page = open();
  page->askDelete();
  page->answer(false);
  EXPECT_EQ(signedOut, 0);
  page->askDelete();
  page->answer(true);
  FakeAccountClient::answer(client.voidAnswers,
                            Outcome<void>(Err(UiError::accountRefused("the account is busy"))));
  EXPECT_EQ(page->deleteError(), "The account is busy.");
  EXPECT_EQ(signedOut, 0);
  // Each answer clears the question, so deletion has to be asked for again before it can be
  // confirmed.
  page->askDelete();
  page->answer(true);
  FakeAccountClient::answer(client.voidAnswers, Outcome<void>(Ok()));
  EXPECT_EQ(signedOut, 1);
}

TEST_F(AccountPageTest, AnswersAfterThePageIsGoneChangeNothing) {
  auto page = open();
  page.reset();
  FakeAccountClient::answer(client.deviceAnswers, Outcome<std::vector<Device>>({}));
  // The chain stops at its first link: no limit was asked for, and so no addresses either.
  EXPECT_TRUE(client.limitAnswers.empty());
  EXPECT_TRUE(client.ipAnswers.empty());
}

}  // namespace
}  // namespace vexo::ui
