/*
 * Checks the offer rows as plain values and the purchase controller as a sequence of events. The
 * fixture's fake client keeps each request waiting until a test answers it, and the fake scheduler
 * moves only when a test advances it, so overlaps and late answers can be staged exactly. A
 * typical test opens a dialog, answers the plan request, pays, answers the invoice request and
 * then steps 5 seconds per check. Results are read from the controller's getters, from the
 * recorded pay page addresses and from the accounts handed to the finish callback.
 */
#include "ui/purchase/purchase.h"

#include <gtest/gtest.h>

#include "testing/german_locale.h"
#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"

namespace vexo::ui {
namespace {

using testing::FakeAccountClient;
using testing::FakeScheduler;

// Against the 500 cents of the first option, 1350 for 3 months is 450 a month, a saving of 10%,
// and 4800 for 12 months is 400, a saving of 20%. Base and pack add up to a full limit of 10
// devices.
PlanList samplePlans() {
  PlanList p;
  p.options = {{"1m", 1, 500}, {"3m", 3, 1350}, {"12m", 12, 4800}};
  p.lifetimePriceCents = 19900;
  p.lifetimeCap = 100;
  p.lifetimeLeft = 7;
  p.methods = {"oxapay"};
  p.baseDevices = 5;
  p.packDevices = 5;
  p.packPriceCents = 300;
  p.extraDevicePriceCents = 75;
  p.dedicatedIpPriceCents = 499;
  p.dedicatedIpCountries = {"de"};
  return p;
}

// Shows both price forms: monthly prices keep two decimals even when whole ("€4.00"), while row
// prices drop them ("€48").
TEST(PurchaseOffers, TimeOffersWithMonthlyPriceSavingAndLifetime) {
  const std::vector<Offer> expected = {
      {"1m", "1 month", "Added to the time you have left.", "€5", true},
      {"3m", "3 months", "€4.50 a month, save 10%", "€13.50", true},
      {"12m", "1 year", "€4.00 a month, save 20%", "€48", true},
      {"lifetime", "Lifetime", "Paid once. 7 of 100 left.", "€199", true},
  };
  EXPECT_EQ(timeOffers(samplePlans()), expected);
}

// German number formatting writes a decimal comma, so this fails if the price text ever follows
// the process locale.
TEST(PurchaseOffers, MonthlyPricesIgnoreAGermanLocale) {
  vexo::testing::GermanLocale german;
  if (!german.available()) GTEST_SKIP() << "localedef cannot build de_DE here";
  const std::vector<Offer> offers = timeOffers(samplePlans());
  // Asserted rather than expected, because the next lines index into the list.
  ASSERT_EQ(offers.size(), 4u);
  EXPECT_EQ(offers[1].text, "€4.50 a month, save 10%");
  EXPECT_EQ(offers[1].price, "€13.50");
}

// The first option supplies the base and the second is the one under test. 1990 cents over 2
// months is 995 against a base of 1000, exactly half a percent, which lands on the rounding edge.
TEST(PurchaseOffers, SavingIsRoundedHalfAwayFromZeroAndShownFromOnePercent) {
  struct Case {
    int base, months, price;
    std::string text;
  };
  const Case cases[] = {
      {1000, 2, 1990, "€9.95 a month, save 1%"},  // 0.5 % rounds up
      {1000, 2, 1992, "€9.96 a month"},           // 0.4 % is not shown
      {1000, 2, 2000, "€10.00 a month"},          // no cheaper than the first option
      {1000, 2, 2400, "€12.00 a month"},          // dearer: a negative saving is not shown
      {0, 2, 2400, "€12.00 a month"},             // a free first option: no saving at all
  };
  for (const Case& c : cases) {
    PlanList p;
    p.options = {{"1m", 1, c.base}, {"x", c.months, c.price}};
    EXPECT_EQ(timeOffers(p)[1].text, c.text) << c.price;
  }
}

// Only the number left changes. The total of 100 still appears in the text, and back() relies on
// the lifetime row coming last.
TEST(PurchaseOffers, SoldOutLifetimeIsDisabled) {
  PlanList p = samplePlans();
  p.lifetimeLeft = 0;
  const Offer lifetime = timeOffers(p).back();
  EXPECT_EQ(lifetime.text, "Sold out. All 100 were taken.");
  EXPECT_FALSE(lifetime.enabled);
}

// The limits sit around the full limit of 10: below it the single device is disabled, at it the
// device can be bought, and above it the renewal row appears. 11 and 12 check the singular and
// plural wording and that the renewal price grows with the count, from 75 to 150 cents.
TEST(PurchaseOffers, DeviceOffersByCurrentLimit) {
  struct Case {
    int limit;
    std::vector<Offer> offers;
  };
  const Case cases[] = {
      {5,
       {{"devices5", "+5 devices", "Up to 10 devices for 30 days. Buy again to add 30 more.", "€3",
         true},
        {"extra:1", "1 more device", "After the +5 devices.", "€0.75", false}}},
      {10,
       {{"devices5", "+5 devices, 30 more days", "Keeps your 10 devices for 30 more days.", "€3",
         true},
        {"extra:1", "1 more device", "Device 11, for 30 days.", "€0.75", true}}},
      {11,
       {{"devices5", "+5 devices, 30 more days", "Keeps your 10 devices for 30 more days.", "€3",
         true},
        {"extra:1", "1 more device", "Device 12. Ends with your other extra devices.", "€0.75",
         true},
        {"extra-renew", "Renew 1 extra device", "30 more days for all of them.", "€0.75", true}}},
      {12,
       {{"devices5", "+5 devices, 30 more days", "Keeps your 10 devices for 30 more days.", "€3",
         true},
        {"extra:1", "1 more device", "Device 13. Ends with your other extra devices.", "€0.75",
         true},
        {"extra-renew", "Renew 2 extra devices", "30 more days for all of them.", "€1.50", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceOffers(samplePlans(), c.limit), c.offers) << c.limit;
}

// The controller keeps references to the client and the timers. They are fixture members, so they
// outlive the dialogs that tests hold in local variables.
class PurchaseTest : public ::testing::Test {
 protected:
  // Returns a dialog that is still loading; its plan request waits in the fake client until
  // loadPlans() or a direct answer.
  std::unique_ptr<PurchaseController> open(PurchaseMode mode, std::optional<int> devices = {}) {
    auto c = std::make_unique<PurchaseController>(
        mode, account, client, timers, [this](const std::string& url) { opened.push_back(url); },
        [this](std::optional<Account> a) { results.push_back(std::move(a)); }, devices);
    return c;
  }
  // Needs a waiting plan request, so it comes after open().
  void loadPlans(PlanList p = samplePlans()) {
    FakeAccountClient::answer(client.planAnswers, Outcome<PlanList>(std::move(p)));
  }
  // By default a real invoice with a pay page. The state is what a check reads: "pending" keeps
  // polling, "paid" refreshes the account and "expired" returns to the offers.
  static Invoice invoice(std::string state, bool test = false,
                         std::optional<std::string> url = "https://pay.example/i1") {
    return Invoice{"i1", 30, "1m", false, std::move(state), std::move(url), test};
  }

  Account account{"VEXO 1234 5678 9012 3456", 1000, false};
  FakeAccountClient client;
  FakeScheduler timers;
  std::vector<std::string> opened;
  // One entry for each time a dialog finishes; an empty optional means it closed without an
  // account.
  std::vector<std::optional<Account>> results;
};

// Follows the selected id to the days sent. "lifetime" matches no plan option and so keeps the
// one-month default of 30 days, while add-ons send 0. "extra:1" needs a limit of 10, since its row
// is disabled below that.
TEST_F(PurchaseTest, DaysAndLifetimeSentForEachChoice) {
  struct Case {
    PurchaseMode mode;
    std::optional<int> devices;
    std::string choice;
    std::string call;
  };
  const Case cases[] = {
      {PurchaseMode::time, {}, "1m", "createInvoice 30 1m"},
      {PurchaseMode::time, {}, "3m", "createInvoice 90 3m"},
      {PurchaseMode::time, {}, "12m", "createInvoice 365 12m"},
      {PurchaseMode::time, {}, "lifetime", "createInvoice 30 lifetime lifetime"},
      {PurchaseMode::devices, 10, "extra:1", "createInvoice 0 extra:1"},
      {PurchaseMode::devices, 5, "devices5", "createInvoice 0 devices5"},
      {PurchaseMode::dedicatedIp, {}, "dedicated-ip", "createInvoice 0 dedicated-ip"},
  };
  for (const Case& c : cases) {
    client.calls.clear();
    auto dialog = open(c.mode, c.devices);
    loadPlans();
    dialog->choose(c.choice);
    EXPECT_EQ(dialog->selected(), c.choice);
    dialog->pay();
    // The first call is the plan request made by the constructor, the second the invoice request.
    ASSERT_EQ(client.calls.size(), 2u);
    EXPECT_EQ(client.calls[1], c.call);
    // Drops the request left unanswered, so that the next case starts with none waiting.
    client.invoiceAnswers.clear();
  }
}

// Three dialogs cover three reasons for a disabled pay button: no payment method, a product that
// is off sale and a price list that failed to load.
TEST_F(PurchaseTest, NotesAndPayButtonFollowTheLoadedPrices) {
  auto dialog = open(PurchaseMode::time);
  EXPECT_TRUE(dialog->loading());
  EXPECT_FALSE(dialog->payEnabled());
  PlanList p = samplePlans();
  p.methods.clear();
  loadPlans(p);
  EXPECT_EQ(dialog->payNote().text, "Paying opens at launch. Your account number already works.");
  EXPECT_FALSE(dialog->payEnabled());

  auto ip = open(PurchaseMode::dedicatedIp);
  p = samplePlans();
  // The price of 499 stays, so the missing countries alone take the product off sale.
  p.dedicatedIpCountries.clear();
  loadPlans(p);
  ASSERT_TRUE(ip->offersNote());
  EXPECT_EQ(ip->offersNote()->text, "Dedicated IPs are not on sale right now.");
  EXPECT_TRUE(ip->offers().empty());
  EXPECT_FALSE(ip->payEnabled());

  auto failed = open(PurchaseMode::time);
  FakeAccountClient::answer(client.planAnswers,
                            Outcome<PlanList>(Err(UiError::accountRefused("no route"))));
  // The reason "no route" is shown as a sentence, with a capital and a full stop.
  EXPECT_EQ(failed->offersNote()->text, "Prices could not be loaded. No route.");
  EXPECT_FALSE(failed->payEnabled());
}

// A limit of 5 is below the full 10, so the single device row is disabled and the preselected pack
// stays.
TEST_F(PurchaseTest, DisabledOfferCannotBeChosen) {
  auto dialog = open(PurchaseMode::devices, 5);
  loadPlans();
  dialog->choose("extra:1");
  EXPECT_EQ(dialog->selected(), "devices5");
}

// Walks through a whole real payment and checks that overlapping ticks, the refresh and a late
// close() still produce one result.
TEST_F(PurchaseTest, PaidInvoiceRefreshesAndClosesOnceEvenWhenTicksOverlap) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  EXPECT_EQ(dialog->payLabel(), "Starting payment");
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  EXPECT_FALSE(dialog->busy());
  EXPECT_EQ(opened, std::vector<std::string>{"https://pay.example/i1"});
  EXPECT_EQ(dialog->title(), "Pay with crypto");

  timers.advance(std::chrono::seconds(5));
  EXPECT_EQ(client.invoiceAnswers.size(), 1u);
  // Ticks while the first check still waits start no second check.
  timers.advance(std::chrono::seconds(20));
  // Four more periods have passed, yet the unanswered first check is still the only one.
  EXPECT_EQ(client.invoiceAnswers.size(), 1u);
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("paid")));
  // The poll ends as soon as the invoice is paid, before the account answer arrives.
  EXPECT_EQ(timers.armed(), 0u);
  Account refreshed = account;
  refreshed.paidUntil = 9999;
  FakeAccountClient::answer(client.accountAnswers, Outcome<Account>(refreshed));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], refreshed);
  EXPECT_TRUE(dialog->closed());
  // Closing a finished dialog must not report a second time.
  dialog->close();
  EXPECT_EQ(results.size(), 1u);
}

// Neither a failed check nor a pending one may stop the poll or show an error.
TEST_F(PurchaseTest, FailedAndPendingChecksKeepChecking) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  timers.advance(std::chrono::seconds(5));
  FakeAccountClient::answer(client.invoiceAnswers,
                            Outcome<Invoice>(Err(UiError::accountRefused("timed out"))));
  timers.advance(std::chrono::seconds(5));
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  timers.advance(std::chrono::seconds(5));
  // A third check is waiting, which proves that the failed one released the guard against parallel
  // checks.
  EXPECT_EQ(client.invoiceAnswers.size(), 1u);
  EXPECT_FALSE(dialog->error());
  EXPECT_TRUE(dialog->waiting());
}

TEST_F(PurchaseTest, ExpiredInvoiceGoesBackToTheOffersWithTheChoiceKept) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  // Not the preselected "1m", so a selection that was reset would show.
  dialog->choose("12m");
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  timers.advance(std::chrono::seconds(5));
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("expired")));
  EXPECT_FALSE(dialog->invoice());
  EXPECT_EQ(dialog->selected(), "12m");
  EXPECT_EQ(dialog->error(), "That payment ran out of time before it arrived. Start a new one.");
  EXPECT_EQ(timers.armed(), 0u);
  EXPECT_TRUE(results.empty());
}

// The payment went through but the new account could not be read. The dialog stays open with the
// error, and closing it then reports no account.
TEST_F(PurchaseTest, FailedRefreshAfterPaymentShowsTheErrorAndCanBeClosed) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  timers.advance(std::chrono::seconds(5));
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("paid")));
  FakeAccountClient::answer(client.accountAnswers,
                            Outcome<Account>(Err(UiError::accountRefused("service is down"))));
  EXPECT_EQ(dialog->error(), "Service is down.");
  EXPECT_FALSE(dialog->closed());
  dialog->close();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
}

TEST_F(PurchaseTest, RefusedInvoiceKeepsTheOffers) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers,
                            Outcome<Invoice>(Err(UiError::accountRefused("no payment method"))));
  EXPECT_EQ(dialog->error(), "No payment method.");
  EXPECT_FALSE(dialog->busy());
  EXPECT_FALSE(dialog->invoice());
  // Paying is possible again because the refusal cleared the busy state and left no invoice.
  EXPECT_TRUE(dialog->payEnabled());
}

// Without a pay page, neither the automatic opening after pay() nor the button's call may reach
// the browser callback.
TEST_F(PurchaseTest, InvoiceWithoutPayPageOpensNothing) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers,
                            Outcome<Invoice>(invoice("pending", false, std::nullopt)));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(dialog->payPageEnabled());
  dialog->openPayPage();
  EXPECT_TRUE(opened.empty());
}

// A test invoice arms no timer; simulate() alone completes it, and the account in its answer is
// passed on as the result.
TEST_F(PurchaseTest, TestInvoiceIsPaidBySimulation) {
  auto dialog = open(PurchaseMode::devices, 10);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers,
                            Outcome<Invoice>(invoice("pending", true, std::nullopt)));
  EXPECT_EQ(timers.armed(), 0u);
  EXPECT_EQ(dialog->invoiceNotes().at(0).icon, PurchaseNote::Icon::flask);
  dialog->simulate();
  // The add-on wording, shown while the simulated payment is under way.
  EXPECT_EQ(dialog->simulateLabel(), "Adding it");
  EXPECT_FALSE(dialog->simulateEnabled());
  FakeAccountClient::answer(client.accountAnswers, Outcome<Account>(account));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], account);
}

TEST_F(PurchaseTest, AnswersAfterTheDialogIsGoneAreDropped) {
  auto dialog = open(PurchaseMode::time);
  loadPlans();
  dialog->pay();
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("pending")));
  timers.advance(std::chrono::seconds(5));
  // Destroyed while a check is still waiting for its answer. This must also stop the poll.
  dialog.reset();
  EXPECT_EQ(timers.armed(), 0u);
  FakeAccountClient::answer(client.invoiceAnswers, Outcome<Invoice>(invoice("paid")));
  // The late "paid" answer must not start an account refresh on the destroyed controller.
  EXPECT_TRUE(client.accountAnswers.empty());
  EXPECT_TRUE(results.empty());
}

TEST_F(PurchaseTest, ClientThatThrowsDoesNotLeaveTheDialogBusy) {
  // Only two methods do anything: plans() answers inside the call, so the prices are there once
  // the constructor returns, and createInvoice() throws before answering.
  class ThrowingClient final : public AccountClient {
   public:
    void signIn(const std::string&, Done<Account>) override {}
    void createAccountNumber(Done<Account>) override {}
    void signOut(Done<void>) override {}
    void deleteAccount(const Account&, Done<void>) override {}
    void refreshAccount(const Account&, Done<Account>) override {}
    void devices(const Account&, Done<std::vector<Device>>) override {}
    void maxDevices(const Account&, Done<int>) override {}
    void removeDevice(const Account&, const std::string&, Done<void>) override {}
    void dedicatedIps(Done<std::vector<DedicatedIp>>) override {}
    void plans(Done<PlanList> d) override { d(samplePlans()); }
    void createInvoice(int, bool, const std::string&, Done<Invoice>) override {
      throw std::runtime_error("the bridge is gone");
    }
    void checkInvoice(const Invoice&, Done<Invoice>) override {}
    void completeTestPayment(const Account&, const Invoice&, Done<Account>) override {}
    void rotateNumber(const Account&, Done<Account>) override {}
  } throwing;
  // The page opener and the finish callback are both empty, which the controller accepts.
  PurchaseController dialog(PurchaseMode::time, account, throwing, timers, {}, {});
  dialog.pay();
  EXPECT_FALSE(dialog.busy());
  EXPECT_EQ(dialog.error(), "The bridge is gone.");
}

}  // namespace
}  // namespace vexo::ui
