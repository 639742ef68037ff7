/*
 * Turns one account's data into the texts and flags of its page, and sends the user's actions to
 * the account client. The constructor starts a chain of reads, devices, then their limit, then
 * dedicated IPs, then plans, each begun in the answer to the one before. Answers are stored in
 * optionals, so a getter can tell "not loaded" from "empty", and notify() tells the view to read
 * again. Client and purchase callbacks ask their presence watch before they touch the page, which
 * may be gone by then.
 */
#include "ui/account/account_page.h"

#include <array>

#include "ui/models/texts.h"

namespace vexo::ui {
namespace {
// Time counts seconds, so this is one day in its unit.
constexpr int64_t kDay = 86'400;
}

std::string shortDate(Time t) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const LocalDateTime d = localDateTime(t);
  // Months count from 1: March is 3 and picks index 2.
  return std::to_string(d.day) + " " + kMonths[static_cast<size_t>(d.month - 1)] + " " +
         std::to_string(d.year);
}

AccountPage::AccountPage(Account account, AccountPageDeps deps)
    : account_(std::move(account)), deps_(std::move(deps)) {
  // `changed` is still unset here, so a notify() during construction reaches nobody; the members,
  // presence_ among them, are already built.
  loadDevices();
}

TimeCard AccountPage::timeCard() const {
  if (account_.lifetime())
    return {"Lifetime", "", "Paid once, for as long as VEXO runs.", false, false};
  // Whole days, the fraction dropped toward zero: 12 hours ago is still 0 days.
  const int64_t days = (account_.paidUntil - timeNow(deps_.runtime.clock)) / kDay;
  // 25 hours ago gives -90000 / 86400 = -1 and reads "Expired".
  if (days < 0) return {"Expired", "", "Ran out on " + longDate(account_.paidUntil), true, true};
  return {std::to_string(days), days == 1 ? "day" : "days",
          "Paid until " + longDate(account_.paidUntil), false, true};
}

std::string AccountPage::numberText() const {
  return numberShown_ ? account_.number : maskedNumber(account_.number);
}

std::optional<std::string> AccountPage::deviceCount() const {
  if (!devices_ || !limit_) return std::nullopt;
  return std::to_string(devices_->size()) + " of " + std::to_string(*limit_);
}

std::optional<DedicatedIpCard> AccountPage::dedicatedIpCard() const {
  // Without the plans it is unknown whether an address can be bought, so the card waits for both
  // reads.
  if (!ips_ || !plans_) return std::nullopt;
  const bool sells = plans_->sellsDedicatedIp();
  if (ips_->empty() && !sells) return std::nullopt;
  DedicatedIpCard card;
  if (ips_->empty()) {
    card.offer =
        "An exit address only you use, " + euros(plans_->dedicatedIpPriceCents) + " for 30 days.";
  }
  const Time now = timeNow(deps_.runtime.clock);
  for (const DedicatedIp& ip : *ips_) {
    // An address that ends exactly now counts as ended. It stays listed with a date 30 days on:
    // one ended on 15 January is kept until 14 February.
    if (now < ip.until) {
      card.lines.push_back({ip.address, "Until " + shortDate(ip.until), false});
    } else {
      card.lines.push_back(
          {ip.address, "Ended, kept until " + shortDate(ip.until + 30 * kDay), true});
    }
  }
  if (sells) card.button = ips_->empty() ? "Get a dedicated IP" : "Renew for 30 days";
  return card;
}

void AccountPage::toggleNumber() {
  numberShown_ = !numberShown_;
  notify();
}

void AccountPage::copyNumber() {
  if (deps_.runtime.copy) deps_.runtime.copy(account_.number);
  copied_ = true;
  // The ticket is held by the page, and a further copy replaces it along with its two seconds.
  copiedTimer_ = deps_.runtime.timers.after(std::chrono::seconds(2), [this] {
    copied_ = false;
    notify();
  });
  notify();
}

void AccountPage::follow(const Account& account) {
  // An equal account returns early too, so the view is not told of a change that did not happen.
  if (account.number != account_.number || account == account_) return;
  account_ = account;
  notify();
}

void AccountPage::ask(AccountQuestion q) {
  question_ = q;
  notify();
}

void AccountPage::answer(bool confirmed) {
  const AccountQuestion q = question_;
  // The question is cleared before acting, so the dialog closes at once and does not wait for the
  // client; `q` keeps what was asked.
  question_ = AccountQuestion::none;
  notify();
  if (!confirmed) return;
  if (q == AccountQuestion::newNumber) rotate();
  if (q == AccountQuestion::deleteAccount) remove();
}

void AccountPage::rotate() {
  numberError_.reset();
  notify();
  // Until the answer arrives the old number stays in place, and a failure leaves it there with
  // numberError_ set.
  deps_.client.rotateNumber(account_, [this, shown = presence_.watch()](Outcome<Account> a) {
    if (!shown.shown()) return;
    if (!a) {
      numberError_ = sentence(a.error().text());
      return notify();
    }
    account_ = std::move(a.value());
    numberShown_ = true;
    notify();
    // The root view shows the new number until the user acknowledges it.
    if (deps_.onAccount) deps_.onAccount(account_);
  });
}

void AccountPage::remove() {
  deps_.client.deleteAccount(account_, [this, shown = presence_.watch()](Outcome<void> r) {
    if (!shown.shown()) return;
    if (!r) {
      deleteError_ = sentence(r.error().text());
      return notify();
    }
    if (deps_.onSignOut) deps_.onSignOut();
  });
}

void AccountPage::loadDevices() {
  deps_.client.devices(
      account_, [this, shown = presence_.watch()](Outcome<std::vector<Device>> list) {
        if (!shown.shown()) return;
        if (list) devices_ = std::move(list.value());
        notify();
        // The limit is asked for even when the list failed: buyDevices() needs it, and loadIps()
        // hangs on its answer. The list's error travels along as a copy, because `list` is gone by
        // then, and wins over an error of the limit.
        deps_.client.maxDevices(
            account_, [this, shown, listed = static_cast<bool>(list),
                       listError = list ? std::string() : list.error().text()](Outcome<int> limit) {
              if (!shown.shown()) return;
              if (limit) limit_ = limit.value();
              if (!listed) {
                devicesError_ = sentence(listError);
              } else if (!limit) {
                devicesError_ = sentence(limit.error().text());
              } else {
                devicesError_.reset();  // a later successful read clears an earlier failure
              }
              notify();
              loadIps();
            });
      });
}

void AccountPage::loadIps() {
  deps_.client.dedicatedIps(
      [this, shown = presence_.watch()](Outcome<std::vector<DedicatedIp>> ips) {
        if (!shown.shown() || !ips) return;
        // Both results are stored together once the plans arrive, so the card never pairs new
        // addresses with old plans. A failure of either read leaves the card as it was and shows
        // no error.
        deps_.client.plans([this, shown, ips = std::move(ips.value())](Outcome<PlanList> plans) {
          if (!shown.shown() || !plans) return;
          ips_ = ips;
          plans_ = std::move(plans.value());
          notify();
        });
      });
}

void AccountPage::removeDevice(const std::string& id) {
  deps_.client.removeDevice(account_, id, [this, shown = presence_.watch()](Outcome<void> r) {
    if (shown.shown() && r) loadDevices();
  });
}

void AccountPage::addTime() {
  if (!deps_.openPurchase) return;
  deps_.openPurchase(PurchaseMode::time, account_, std::nullopt,
                     [this, shown = presence_.watch()](std::optional<Account> a) {
                       if (!shown.shown() || !a) return;
                       // Time is the one purchase whose returned account is adopted directly; the
                       // other two only take it as a sign to read their lists again.
                       account_ = std::move(*a);
                       notify();
                       if (deps_.onAccount) deps_.onAccount(account_);
                     });
}

void AccountPage::buyDevices() {
  // The dialog is given the current limit, so nothing opens until that has been read.
  if (!deps_.openPurchase || !limit_) return;
  deps_.openPurchase(PurchaseMode::devices, account_, limit_,
                     [this, shown = presence_.watch()](std::optional<Account> a) {
                       if (shown.shown() && a) loadDevices();
                     });
}

void AccountPage::buyDedicatedIp() {
  if (!deps_.openPurchase) return;
  deps_.openPurchase(PurchaseMode::dedicatedIp, account_, std::nullopt,
                     [this, shown = presence_.watch()](std::optional<Account> a) {
                       if (shown.shown() && a) loadIps();
                     });
}

void AccountPage::signOut() {
  if (deps_.onSignOut) deps_.onSignOut();
}

void AccountPage::notify() {
  if (changed) changed();
}

}  // namespace vexo::ui
