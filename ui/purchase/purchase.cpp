/*
 * Builds the offer rows from a price list and drives one purchase from loading the prices to
 * handing back an account. The constructor asks for the plans; until they arrive there are no
 * offers and pay() does nothing. pay() turns the selected id into an invoice: a real one starts a
 * poll that runs check(), a test one waits for simulate(). A payment on either path ends in
 * finish(), which sets closed_ and reports once. Answers come through callbacks that first ask a
 * presence watch whether the controller is still there, while busy_, invoice_ and closed_ decide
 * which actions and answers still count.
 */
#include "ui/purchase/purchase.h"

#include <cmath>
#include <exception>

#include "ui/models/texts.h"

namespace vexo::ui {
namespace {

constexpr std::chrono::seconds kCheckPeriod{5};

std::string monthsTitle(int months) {
  if (months == 1) return "1 month";
  if (months == 12) return "1 year";
  return std::to_string(months) + " months";
}

// `base` is the first option's price in cents, against which the saving is measured. With base
// 500, 1350 cents for 3 months is 450 a month, and 1 - 450/500 gives "save 10%". A base of 0 skips
// the division and shows no saving.
std::string monthlyText(const PlanOption& option, int base) {
  if (option.months == 1) return "Added to the time you have left.";
  const double monthly = static_cast<double>(option.priceCents) / option.months;
  std::string text = eurosTwoDecimals(monthly) + " a month";
  // std::round takes halves away from zero.
  const long saving = base == 0 ? 0 : std::lround((1.0 - monthly / base) * 100.0);
  // A dearer option has a negative saving and shows its monthly price alone.
  if (saving >= 1) text += ", save " + std::to_string(saving) + "%";
  return text;
}

}  // namespace

std::vector<Offer> timeOffers(const PlanList& plans) {
  // The whole price of the first option is taken as the monthly yardstick, so the percentages rely
  // on the list starting with the one-month option.
  const int base = plans.options.empty() ? 0 : plans.options.front().priceCents;
  std::vector<Offer> out;
  for (const PlanOption& o : plans.options) {
    out.push_back({o.id, monthsTitle(o.months), monthlyText(o, base), euros(o.priceCents), true});
  }
  const int left = plans.lifetimeLeft;
  const int cap = plans.lifetimeCap;
  // The lifetime row stays when none are left, but disabled, so that choose() refuses it.
  if (left >= 1) {
    out.push_back({"lifetime", "Lifetime",
                   "Paid once. " + std::to_string(left) + " of " + std::to_string(cap) + " left.",
                   euros(plans.lifetimePriceCents), true});
  } else {
    out.push_back({"lifetime", "Lifetime", "Sold out. All " + std::to_string(cap) + " were taken.",
                   euros(plans.lifetimePriceCents), false});
  }
  return out;
}

// The limit is split into base, pack and single extras. With a base of 5 and a pack of 5, `full`
// is 10: a limit of 5 has no pack, 10 has the pack and no extras, 12 has the pack and 2 extras.
std::vector<Offer> deviceOffers(const PlanList& plans, int current) {
  const int pack = plans.packDevices;
  const int full = plans.baseDevices + pack;
  const bool hasPack = current >= full;
  const int extra = hasPack ? current - full : 0;
  const std::string packText = std::to_string(pack);
  const std::string fullText = std::to_string(full);
  const std::string next = std::to_string(current + 1);

  std::vector<Offer> out;
  if (hasPack) {
    out.push_back({"devices5", "+" + packText + " devices, 30 more days",
                   "Keeps your " + fullText + " devices for 30 more days.",
                   euros(plans.packPriceCents), true});
  } else {
    out.push_back({"devices5", "+" + packText + " devices",
                   "Up to " + fullText + " devices for 30 days. Buy again to add 30 more.",
                   euros(plans.packPriceCents), true});
  }
  std::string single;
  if (!hasPack) {
    single = "After the +" + packText + " devices.";
  } else if (extra < 1) {
    single = "Device " + next + ", for 30 days.";
  } else {
    single = "Device " + next + ". Ends with your other extra devices.";
  }
  // A single device is sold only on top of the pack, so without the pack the row is shown disabled
  // and its text says what must come first.
  out.push_back({"extra:1", "1 more device", single, euros(plans.extraDevicePriceCents), hasPack});
  // One renewal covers all the extras at once: 2 extras at 75 cents cost 150. The count is widened
  // to 64 bits before multiplying, so the product cannot overflow an int.
  if (extra > 0) {
    out.push_back({"extra-renew",
                   "Renew " + std::to_string(extra) + " extra device" + (extra == 1 ? "" : "s"),
                   "30 more days for all of them.",
                   euros(static_cast<int64_t>(extra) * plans.extraDevicePriceCents), true});
  }
  return out;
}

PurchaseController::PurchaseController(PurchaseMode mode, Account account, AccountClient& client,
                                       Scheduler& timers,
                                       std::function<void(const std::string&)> openUrl,
                                       Finished finished, std::optional<int> devices)
    : mode_(mode),
      account_(std::move(account)),
      client_(client),
      timers_(timers),
      openUrl_(std::move(openUrl)),
      finished_(std::move(finished)),
      devices_(devices) {
  // Preselects an offer so that pay() works without a call to choose(). The add-on ids must match
  // the ones offers() and deviceOffers() put in their rows; "1m" relies on a price list option
  // with that id.
  selected_ = mode == PurchaseMode::dedicatedIp ? "dedicated-ip"
              : mode == PurchaseMode::devices   ? "devices5"
                                                : "1m";
  // A client may answer before this call returns, while `changed` is still unset; notify() allows
  // for that.
  client_.plans([this, shown = presence_.watch()](Outcome<PlanList> answer) {
    if (!shown.shown()) return;
    if (answer) {
      plans_ = std::move(answer.value());
    } else {
      // Either result ends loading(); the failure text then appears through offersNote().
      plansError_ = sentence(answer.error().text());
    }
    notify();
  });
}

PurchaseController::~PurchaseController() = default;

std::string PurchaseController::title() const {
  // An open invoice decides the title before the mode does.
  if (invoice_) return "Pay with crypto";
  switch (mode_) {
    case PurchaseMode::devices:
      return "More devices";
    case PurchaseMode::dedicatedIp:
      return "Dedicated IP";
    case PurchaseMode::time:
      break;
  }
  return "Add time";
}

// Empty both while the prices load and when there are offers to show; loading() tells the two
// apart.
std::optional<PurchaseNote> PurchaseController::offersNote() const {
  using Icon = PurchaseNote::Icon;
  if (!plans_) {
    if (!plansError_) return std::nullopt;
    return PurchaseNote{"Prices could not be loaded. " + *plansError_, Icon::error, true};
  }
  if (mode_ == PurchaseMode::dedicatedIp &&
      (plans_->dedicatedIpPriceCents == 0 || plans_->dedicatedIpCountries.empty())) {
    return PurchaseNote{"Dedicated IPs are not on sale right now.", Icon::clock, false};
  }
  // Both prices must be set: if either the pack or the single device has none, the whole mode is
  // off sale.
  if (mode_ == PurchaseMode::devices &&
      (plans_->packPriceCents <= 0 || plans_->extraDevicePriceCents <= 0)) {
    return PurchaseNote{"More devices are not on sale yet.", Icon::clock, false};
  }
  return std::nullopt;
}

// Returns no rows whenever offersNote() has something to say, so a note and offers never show
// together.
std::vector<Offer> PurchaseController::offers() const {
  if (!plans_ || offersNote()) return {};
  switch (mode_) {
    case PurchaseMode::dedicatedIp:
      return {{"dedicated-ip", "Dedicated IP, 30 days",
               "Only you use it. Buy again to renew, the address stays yours.",
               euros(plans_->dedicatedIpPriceCents), true}};
    case PurchaseMode::devices:
      // An unknown limit counts as 0, which gives the rows of an account without the pack.
      return deviceOffers(*plans_, devices_.value_or(0));
    case PurchaseMode::time:
      break;
  }
  return timeOffers(*plans_);
}

PurchaseNote PurchaseController::payNote() const {
  if (plans_ && plans_->methods.empty()) {
    return {"Paying opens at launch. Your account number already works.", PurchaseNote::Icon::clock,
            false};
  }
  return {"Paid in crypto. No card, no name, nothing that points to you.",
          PurchaseNote::Icon::padlock, false};
}

// Add-on modes also need their own prices, in line with offersNote(). An open invoice is not
// looked at here; pay() tests for it itself.
bool PurchaseController::payEnabled() const {
  if (busy_ || !plans_ || !plans_->payable()) return false;
  switch (mode_) {
    case PurchaseMode::devices:
      return plans_->packPriceCents >= 1 && plans_->extraDevicePriceCents > 0;
    case PurchaseMode::dedicatedIp:
      return plans_->sellsDedicatedIp();
    case PurchaseMode::time:
      break;
  }
  return true;
}

std::vector<PurchaseNote> PurchaseController::invoiceNotes() const {
  using Icon = PurchaseNote::Icon;
  if (!invoice_) return {};
  if (invoice_->test) {
    return {
        {"Test invoice. There is no real payment address and nothing to pay. Real payments "
         "arrive with the account service.",
         Icon::flask, true}};
  }
  // Worded by mode, since the same sentence serves time, devices and the dedicated IP.
  std::string what = mode_ == PurchaseMode::dedicatedIp ? "The IP is yours"
                     : mode_ == PurchaseMode::devices   ? "The devices are added"
                                                        : "The time is added";
  return {
      {"The pay page opened in your browser. Pick a coin and pay there.", Icon::openInBrowser,
       false},
      {"You can close this. " + what + " as soon as the payment arrives, even with the app closed.",
       Icon::check, false}};
}

std::string PurchaseController::simulateLabel() const {
  if (!busy_) return "Simulate payment";
  return addOn() ? "Adding it" : "Adding time";
}

// Only an enabled row of the current offers can be selected; other ids leave the selection alone.
// Nothing changes while an invoice is being created or is open, so the selection still names what
// is being paid for.
void PurchaseController::choose(const std::string& id) {
  if (busy_ || invoice_) return;
  for (const Offer& o : offers()) {
    if (o.id == id && o.enabled) {
      selected_ = id;
      notify();
      return;
    }
  }
}

void PurchaseController::pay() {
  if (!payEnabled() || invoice_) return;
  busy_ = true;
  error_.reset();
  notify();
  // Ids that are no plan option, such as "lifetime", keep this one month.
  int months = 1;
  for (const PlanOption& o : plans_->options) {
    if (o.id == selected_) {
      months = o.months;
      break;
    }
  }
  // "3m" gives 90 days and "12m" gives 365 rather than 360. Add-ons send 0, as they add no account
  // time.
  const int days = addOn() ? 0 : months == 12 ? 365 : months * 30;
  guarded([&] {
    client_.createInvoice(days, selected_ == "lifetime", selected_,
                          [this, shown = presence_.watch()](Outcome<Invoice> answer) {
                            // The user may have closed the dialog while the request ran; a late
                            // invoice must not open a page or start a poll.
                            if (!shown.shown() || closed_) return;
                            busy_ = false;
                            if (!answer) {
                              error_ = sentence(answer.error().text());
                              return notify();
                            }
                            invoice_ = std::move(answer.value());
                            // Only a real invoice is polled; a test invoice moves on through
                            // simulate().
                            if (!invoice_->test) {
                              openPayPage();
                              poll_ = timers_.every(kCheckPeriod, [this] { check(); });
                            }
                            notify();
                          });
  });
}

void PurchaseController::openPayPage() {
  if (invoice_ && invoice_->payUrl && openUrl_) openUrl_(*invoice_->payUrl);
}

void PurchaseController::check() {
  // A check may take up to a minute: a tick while one runs is skipped, so that a payment is
  // seen, refreshed and closed once.
  if (checking_ || !invoice_ || closed_) return;
  checking_ = true;
  client_.checkInvoice(*invoice_, [this, shown = presence_.watch()](Outcome<Invoice> answer) {
    if (!shown.shown()) return;
    // Cleared before the failure test below, otherwise one failed check would block every later
    // tick.
    checking_ = false;
    if (closed_ || !answer) return;  // a failed check: the next tick asks again
    if (answer.value().paid()) {
      // Polling stops before the refresh, so a slow account answer cannot lead to a second check
      // and refresh.
      poll_.reset();
      client_.refreshAccount(account_, [this, shown](Outcome<Account> refreshed) {
        if (!shown.shown() || closed_) return;
        if (!refreshed) {
          // The payment arrived but the account could not be read: say so; the user closes.
          error_ = sentence(refreshed.error().text());
          return notify();
        }
        finish(std::move(refreshed.value()));
      });
    } else if (answer.value().expired()) {
      // Dropping the invoice brings the offers back. selected_ is untouched, so pay() can start
      // again with the same choice.
      poll_.reset();
      invoice_.reset();
      error_ = "That payment ran out of time before it arrived. Start a new one.";
      notify();
    }
  });
}

// Shares busy_ with pay(), so a second click is ignored. On failure the invoice stays and the
// simulation can be tried again.
void PurchaseController::simulate() {
  if (busy_ || !invoice_ || !invoice_->test) return;
  busy_ = true;
  notify();
  guarded([&] {
    client_.completeTestPayment(account_, *invoice_,
                                [this, shown = presence_.watch()](Outcome<Account> answer) {
                                  if (!shown.shown() || closed_) return;
                                  busy_ = false;
                                  if (!answer) {
                                    error_ = sentence(answer.error().text());
                                    return notify();
                                  }
                                  finish(std::move(answer.value()));
                                });
  });
}

// Runs `start` before returning, which is why callers may capture locals by reference. It catches
// what the call itself throws, not what a later answer does.
template <class F>
void PurchaseController::guarded(F&& start) {
  // A client that fails before it answers must not leave the dialog busy for good.
  try {
    start();
  } catch (const std::exception& e) {
    busy_ = false;
    error_ = sentence(std::string(e.what()));
    notify();
  }
}

// Works while busy too; answers that arrive later see closed_ and are dropped.
void PurchaseController::close() {
  finish(std::nullopt);
}

// closed_ is set first, so a close() made from `changed` or `finished_` returns at once.
// `finished_` is read after notify(), so a `changed` handler must not destroy the controller on
// the spot.
void PurchaseController::finish(std::optional<Account> account) {
  if (closed_) return;
  closed_ = true;
  poll_.reset();
  notify();
  if (finished_) finished_(std::move(account));
}

void PurchaseController::notify() {
  if (changed) changed();
}

}  // namespace vexo::ui
