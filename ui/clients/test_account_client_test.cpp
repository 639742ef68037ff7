/*
 * Runs the test client against a clock standing at kNow and a seeded or scripted random source, so
 * each expected value can be written down exactly. The helpers of the fixture pass a capturing
 * callback and read the answer at once, which works because the client answers before its call
 * returns.
 */
#include "ui/clients/test_account_client.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/fake_clock.h"
#include "ui/models/utc_zone.h"
#include "ui/testing/fakes.h"

namespace vexo::ui {
namespace {

// Expected times below are written as distances from this moment.
constexpr Time kNow = 1'800'000'000;

/// Gives the listed bytes, then zeros.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The zeros after the list are accepted as digits, so newNumber's redraw loop ends even when the
  // script runs out.
  uint8_t byte() override { return next_ < bytes_.size() ? bytes_[next_++] : 0; }

 private:
  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};

// The caller names T, and the type of the call is deduced. The outcome is read right after the
// call, so this suits only operations that answer before returning.
template <class T, class Call>
T get(Call call) {
  testing::Captured<T> c;
  call(c.done());
  // ASSERT_TRUE would not compile here, as it needs a function returning void.
  EXPECT_TRUE(c.outcome && c.outcome->ok());
  return std::move(*c.outcome).value();
}

// GoogleTest builds a new fixture for each test, so each starts with empty maps and the same seed.
// The client holds references to clock and random, so it must stay declared after them.
struct TestMode : ::testing::Test {
  vexo::testing::FakeClock clock{kNow};
  SeededRandom random{7};
  TestAccountClient client{clock, random};

  Account signedIn(const std::string& n = "VEXO 1111 2222 3333 4444") {
    return get<Account>([&](auto d) { client.signIn(n, d); });
  }
  // Takes the whole purchase path, invoice first and payment second. Device plans can leave days
  // at 0, as they add no time.
  Account pay(const Account& a, const std::string& plan, int days = 0, bool lifetime = false) {
    const Invoice inv =
        get<Invoice>([&](auto d) { client.createInvoice(days, lifetime, plan, d); });
    return get<Account>([&](auto d) { client.completeTestPayment(a, inv, d); });
  }
  int limit(const Account& a) {
    return get<int>([&](auto d) { client.maxDevices(a, d); });
  }
  std::vector<Device> devices(const Account& a) {
    return get<std::vector<Device>>([&](auto d) { client.devices(a, d); });
  }
};

TEST_F(TestMode, NumbersHaveTheDisplayFormAndUseRejection) {
  const std::regex form("VEXO [0-9]{4} [0-9]{4} [0-9]{4} [0-9]{4}");
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(client.newNumber(), form));

  // 250 to 255 are drawn again; the rest give b modulo 10.
  ScriptedRandom scripted({250, 255, 9, 249, 10, 123, 0, 1, 2, 3, 4, 5, 6, 7, 8, 19, 29, 39});
  TestAccountClient c(clock, scripted);
  // 250 and 255 are skipped; 9, 249, 10, 123 give 9903; the bytes 0 to 7 stand for themselves; 8,
  // 19, 29, 39 give 8999.
  EXPECT_EQ(c.newNumber(), "VEXO 9903 0123 4567 8999");
}

TEST_F(TestMode, DigitsAreEvenlyDrawn) {
  std::array<int, 10> counts{};
  for (int i = 0; i < 2000; ++i) {
    // substr(5) cuts off "VEXO " and leaves 16 digits and three spaces.
    for (char ch : client.newNumber().substr(5)) {
      if (ch != ' ') ++counts[static_cast<size_t>(ch - '0')];
    }
  }
  // 2,000 numbers of 16 digits are 32,000 digits, so each digit is expected 3,200 times. The fixed
  // seed makes the counts repeatable.
  for (int n : counts) EXPECT_NEAR(n, 3200, 300);
}

TEST_F(TestMode, SignInMakesATestAccountWithThirtyDays) {
  const Account a = signedIn("whatever");
  EXPECT_EQ(a.number, "whatever");
  // 30 days of 86,400 seconds.
  EXPECT_EQ(a.paidUntil, kNow + 2'592'000);
  EXPECT_TRUE(a.test);
}

TEST_F(TestMode, DeviceLimitsByPlan) {
  // Each case pays its plans in order and gives the limit after the last. "extra:7" then
  // "devices5" gives 12, because 5 + 7 is already above 10.
  const struct {
    std::vector<std::string> plans;
    int limit;
  } cases[] = {
      {{"extra:3"}, 8},
      {{"devices5"}, 10},
      {{"extra:7", "devices5"}, 12},
      {{"extra:abc"}, 5},
      {{"extra:"}, 5},
      {{"extra:-3"}, 5},  // a negative count never lowers the limit
      {{"extra:+3"}, 5},
      {{"extra:99999999999999999999"}, 5 + TestAccountClient::kMaxExtraPerPayment},
      {{"extra-renew", "dedicated-ip:de"}, 5},
  };
  for (const auto& c : cases) {
    // A new client per case, since all cases use the number "VEXO 1" and a stored limit would
    // carry over.
    TestAccountClient fresh(clock, random);
    const Account a{"VEXO 1", kNow, true};
    for (const auto& plan : c.plans) {
      testing::Captured<Invoice> inv;
      fresh.createInvoice(0, false, plan, inv.done());
      testing::Captured<Account> paid;
      fresh.completeTestPayment(a, **inv.outcome, paid.done());
      // Device plans hand the account back unchanged, paid time included.
      EXPECT_EQ(**paid.outcome, a) << plan;
    }
    testing::Captured<int> n;
    fresh.maxDevices(a, n.done());
    EXPECT_EQ(**n.outcome, c.limit) << c.plans.back();
  }
}

TEST_F(TestMode, TimeAndLifetimePurchases) {
  const Account past{"VEXO 1", kNow - 100 * 86'400, true};
  EXPECT_EQ(pay(past, "1m", 31).paidUntil, kNow + 31 * 86'400);
  const Account future{"VEXO 1", kNow + 10 * 86'400, true};
  EXPECT_EQ(pay(future, "3m", 92).paidUntil, kNow + 102 * 86'400);
  // The invoice's lifetime flag decides here; the plan id only has to match none of the device
  // plans.
  const Account life = pay(future, "lifetime", 0, true);
  EXPECT_TRUE(life.lifetime());
  EXPECT_EQ(localDateTime(life.paidUntil).year, 9999);
  EXPECT_TRUE(life.test);
}

TEST_F(TestMode, InvoicesStayPendingUntilPaid) {
  const Invoice inv = get<Invoice>([&](auto d) { client.createInvoice(31, false, "1m", d); });
  EXPECT_TRUE(inv.id.starts_with("test-"));
  EXPECT_EQ(inv.state, "pending");
  EXPECT_TRUE(inv.test);
  EXPECT_FALSE(inv.payUrl);
  // Asking about an invoice does not move it on from pending.
  EXPECT_EQ(get<Invoice>([&](auto d) { client.checkInvoice(inv, d); }), inv);
}

TEST_F(TestMode, OwnDeviceIsMadeOnceAndNeverRemoved) {
  const Account a = signedIn();
  const auto first = devices(a);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, "this");
  EXPECT_TRUE(first[0].thisDevice);
  EXPECT_EQ(first[0].addedAt, kNow);
  EXPECT_TRUE(std::regex_match(first[0].name, std::regex("[A-Z][a-z]+ [A-Z][a-z]+")));
  // A second draw would have moved the random source on, so equal lists show that the device was
  // stored.
  EXPECT_EQ(devices(a), first);

  // "this" is kept because it is the user's own device, and "unknown" matches nothing; both answer
  // with success.
  for (const char* id : {"this", "unknown"}) {
    testing::Captured<void> removed;
    client.removeDevice(a, id, removed.done());
    EXPECT_TRUE(removed.outcome && removed.outcome->ok());
  }
  EXPECT_EQ(devices(a), first);
}

TEST_F(TestMode, RotationMovesDevicesAndLimit) {
  const Account a = signedIn();
  // Asked before the rotation, so that there is a stored list to move.
  const auto own = devices(a);
  pay(a, "extra:2");
  const Account b = get<Account>([&](auto d) { client.rotateNumber(a, d); });
  EXPECT_NE(b.number, a.number);
  EXPECT_EQ(b.paidUntil, a.paidUntil);
  EXPECT_TRUE(b.test);
  // The default 5 plus the 2 bought moves to the new number, and the old one is back at the
  // default.
  EXPECT_EQ(limit(b), 7);
  EXPECT_EQ(limit(a), 5);
  EXPECT_EQ(devices(b), own);
}

TEST_F(TestMode, FixedPriceList) {
  const PlanList p = get<PlanList>([&](auto d) { client.plans(d); });
  ASSERT_EQ(p.options.size(), 4u);
  EXPECT_EQ(p.options[1], (PlanOption{"3m", 3, 1099}));
  EXPECT_EQ(p.lifetimePriceCents, 14900);
  EXPECT_TRUE(p.payable());
  // The list prices a dedicated IP at 0.
  EXPECT_FALSE(p.sellsDedicatedIp());
  EXPECT_EQ(p.extraDevicePriceCents, 350);
}

}  // namespace
}  // namespace vexo::ui
