/*
 * Answers each call in memory by running `done` before the call returns. Device lists and raised
 * device limits are kept in two maps keyed by account number, while the paid time lives only in
 * the Account value that the caller passes in and gets back. A purchase goes from createInvoice,
 * which writes days, plan and lifetime into the invoice, to completeTestPayment, which reads them
 * back and changes either the limit or the time.
 */
#include "ui/clients/test_account_client.h"

#include <algorithm>
#include <array>

namespace vexo::ui {

namespace {

constexpr int64_t kDay = 86'400;
constexpr int64_t kTrialSeconds = 30 * kDay;

// Both lists have 16 entries, which divides 256, so a byte modulo the size picks each word equally
// often. A size such as 10 would favour the first words.
constexpr std::array<const char*, 16> kAdjectives = {
    "Calm",   "Quiet",  "Swift",  "Brave", "Bright",  "Gentle", "Lucky", "Clever",
    "Steady", "Silver", "Hidden", "Rapid", "Patient", "Bold",   "Sunny", "Misty"};
constexpr std::array<const char*, 16> kAnimals = {
    "Otter", "Falcon", "Lynx", "Heron",  "Badger", "Fox",   "Marten", "Owl",
    "Seal",  "Wren",   "Ibex", "Puffin", "Hare",   "Raven", "Moose",  "Gecko"};

}  // namespace

// Amounts are whole cents: 1099 for three months is 10.99.
PlanList TestAccountClient::priceList() {
  PlanList p;
  p.options = {{"1m", 1, 399}, {"3m", 3, 1099}, {"6m", 6, 1999}, {"12m", 12, 3599}};
  p.lifetimePriceCents = 14900;
  p.lifetimeCap = 500;
  p.lifetimeLeft = 500;
  p.methods = {"test"};
  p.baseDevices = 5;
  p.packDevices = 5;
  p.packPriceCents = 199;
  p.extraDevicePriceCents = 350;
  p.dedicatedIpPriceCents = 0;
  return p;
}

std::string TestAccountClient::newNumber() {
  std::string number = "VEXO";
  for (int i = 0; i < 16; ++i) {
    // Puts a space before digits 0, 4, 8 and 12, so the result is 24 characters long.
    if (i % 4 == 0) number += ' ';
    uint8_t b = random_.byte();
    while (b >= 250) b = random_.byte();  // rejection keeps every digit equally likely
    // 249 gives 9 and 10 gives 0. Without the redraw, 250 to 255 would give 0 to 5 an extra chance
    // each.
    number += static_cast<char>('0' + b % 10);
  }
  return number;
}

int TestAccountClient::extraDeviceCount(const std::string& plan) {
  static constexpr std::string_view kPrefix = "extra:";
  if (plan.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  const std::string_view digits = std::string_view(plan).substr(kPrefix.size());
  if (digits.empty()) return 0;
  int count = 0;
  for (char c : digits) {
    // A sign or anything else is not a count: a payment never lowers the limit.
    if (c < '0' || c > '9') return 0;
    // Capping at each step keeps the product small, so a digit string of any length cannot
    // overflow: "extra:250" goes 2, 25, 100.
    count = std::min(kMaxExtraPerPayment, count * 10 + (c - '0'));
  }
  return count;
}

// The 30 days count from the moment of the call, so signing in again with the same number starts
// them afresh.
Account TestAccountClient::make(const std::string& number) const {
  return {number, timeNow(now_) + kTrialSeconds, true};
}

std::string TestAccountClient::deviceName() {
  // The two draws are separate statements, so the adjective takes the first byte and a seeded
  // source repeats the same names.
  const char* adjective = kAdjectives[random_.byte() % kAdjectives.size()];
  const char* animal = kAnimals[random_.byte() % kAnimals.size()];
  return std::string(adjective) + " " + animal;
}

int TestAccountClient::limitOf(const std::string& number) const {
  // Uses find rather than [], so that asking for a limit stores nothing.
  const auto it = maxDevices_.find(number);
  return it == maxDevices_.end() ? kDefaultMaxDevices : it->second;
}

// Takes any text as a number, without checking its form.
void TestAccountClient::signIn(const std::string& number, Done<Account> done) {
  done(make(number));
}

void TestAccountClient::createAccountNumber(Done<Account> done) {
  done(make(newNumber()));
}

// Both maps stay as they are, so signing in again with the number finds its devices and limit.
void TestAccountClient::signOut(Done<void> done) {
  done(Ok());
}

void TestAccountClient::deleteAccount(const Account& account, Done<void> done) {
  devices_.erase(account.number);
  done(Ok());
}

void TestAccountClient::refreshAccount(const Account& account, Done<Account> done) {
  done(account);
}

void TestAccountClient::devices(const Account& account, Done<std::vector<Device>> done) {
  // This device is made on the first request and stored, so later requests show the same name and
  // time.
  auto it = devices_.find(account.number);
  if (it == devices_.end()) {
    Device self{"this", deviceName(), timeNow(now_), true};
    it = devices_.emplace(account.number, std::vector<Device>{self}).first;
  }
  done(it->second);
}

void TestAccountClient::maxDevices(const Account& account, Done<int> done) {
  done(limitOf(account.number));
}

void TestAccountClient::removeDevice(const Account& account, const std::string& id,
                                     Done<void> done) {
  const auto it = devices_.find(account.number);
  if (it != devices_.end()) {
    // An unknown id or account still counts as success, and the user's own device stays in the
    // list.
    std::erase_if(it->second, [&](const Device& d) { return d.id == id && !d.thisDevice; });
  }
  done(Ok());
}

void TestAccountClient::dedicatedIps(Done<std::vector<DedicatedIp>> done) {
  done(std::vector<DedicatedIp>{});
}

void TestAccountClient::plans(Done<PlanList> done) {
  done(priceList());
}

void TestAccountClient::createInvoice(int days, bool lifetime, const std::string& plan,
                                      Done<Invoice> done) {
  Invoice invoice;
  invoice.id = "test-" + std::to_string(random_.u32());
  invoice.days = days;
  invoice.plan = plan;
  invoice.lifetime = lifetime;
  invoice.state = "pending";
  invoice.test = true;
  done(std::move(invoice));
}

// Invoices are not stored, so there is nothing newer to answer with.
void TestAccountClient::checkInvoice(const Invoice& invoice, Done<Invoice> done) {
  done(invoice);
}

// The plan id is looked at before the time: a device plan must return early, or with 0 days it
// would still move an expired account's paidUntil up to now.
void TestAccountClient::completeTestPayment(const Account& account, const Invoice& invoice,
                                            Done<Account> done) {
  const std::string& plan = invoice.plan;
  if (plan == "devices5") {
    // Raises the limit to at least 10 instead of adding: 5 becomes 10, 12 stays 12, and a second
    // purchase changes nothing.
    maxDevices_[account.number] = std::max(limitOf(account.number), 10);
    return done(account);
  }
  if (plan.starts_with("extra:")) {
    const int limit = limitOf(account.number);
    // The added count is held to the room left below INT32_MAX, so the sum cannot overflow. An
    // unreadable count adds 0.
    maxDevices_[account.number] = limit + std::min(extraDeviceCount(plan), INT32_MAX - limit);
    return done(account);
  }
  if (plan == "extra-renew" || plan.starts_with("dedicated-ip")) return done(account);

  Time until;
  if (invoice.lifetime) {
    // Built from local time, so that it reads as the year 9999 when shown in local time.
    until = fromLocal({9999, 12, 31, 23, 59, 59});
  } else {
    // Negative days add nothing, and the upper bound keeps days * kDay within kLatestTime.
    const int64_t days = std::clamp<int64_t>(invoice.days, 0, kLatestTime / kDay);
    // Time still left is kept, and an expired account counts from now: 10 days left plus 92 gives
    // 102, while 100 days overdue plus 31 gives 31.
    until = std::min(std::max(account.paidUntil, timeNow(now_)) + days * kDay, kLatestTime);
  }
  done(Account{account.number, until, true});
}

void TestAccountClient::rotateNumber(const Account& account, Done<Account> done) {
  const std::string number = newNumber();
  if (auto it = devices_.find(account.number); it != devices_.end()) {
    // The list is moved out before the old entry is erased, since the erase destroys it. The old
    // number then falls back to the defaults.
    devices_[number] = std::move(it->second);
    devices_.erase(account.number);
  }
  if (auto it = maxDevices_.find(account.number); it != maxDevices_.end()) {
    maxDevices_[number] = it->second;
    maxDevices_.erase(account.number);
  }
  done(Account{number, account.paidUntil, true});
}

}  // namespace vexo::ui
