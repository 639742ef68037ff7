// The purchase dialog: time, more devices or a dedicated IP. It loads the price list, lets the user
// choose one offer, creates the invoice, opens its pay page and checks it every 5 seconds until it
// is paid (the dialog then closes with the refreshed account) or expires.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/clients/account_client.h"
#include "ui/clients/scheduler.h"

namespace vexo::ui {

enum class PurchaseMode { time, devices, dedicatedIp };

/// One offer row of the choosing view.
struct Offer {
  std::string id;
  std::string title;
  std::string text;
  std::string price;
  bool enabled = true;
  bool operator==(const Offer&) const = default;
};

/// The time offers of a price list, the lifetime offer last.
std::vector<Offer> timeOffers(const PlanList& plans);
/// The device offers for an account whose device limit is `current`.
std::vector<Offer> deviceOffers(const PlanList& plans, int current);

/// A `Note` of the dialog: its text and the icon and colour it is drawn with.
struct PurchaseNote {
  enum class Icon { error, clock, padlock, openInBrowser, check, flask };
  std::string text;
  Icon icon = Icon::clock;
  bool warning = false;
  bool operator==(const PurchaseNote&) const = default;
};

class PurchaseController {
 public:
  using Finished = std::function<void(std::optional<Account>)>;

  /// `devices` is the current device limit in devices mode; `openUrl` opens the pay page;
  /// `finished` runs once, when the dialog closes, with the account a payment produced.
  PurchaseController(PurchaseMode mode, Account account, AccountClient& client, Scheduler& timers,
                     std::function<void(const std::string&)> openUrl, Finished finished,
                     std::optional<int> devices = std::nullopt);
  ~PurchaseController();

  /// Called when anything shown changes.
  std::function<void()> changed;

  // What the dialog shows.
  PurchaseMode mode() const { return mode_; }
  std::string title() const;
  bool loading() const { return !plans_ && !plansError_; }
  /// The note shown in place of the offers (prices failed, not on sale), if any.
  std::optional<PurchaseNote> offersNote() const;
  std::vector<Offer> offers() const;
  std::string selected() const { return selected_; }
  PurchaseNote payNote() const;
  std::string payLabel() const { return busy_ ? "Starting payment" : "Pay with crypto"; }
  bool payEnabled() const;
  const std::optional<Invoice>& invoice() const { return invoice_; }
  /// The notes of the invoice view, in order.
  std::vector<PurchaseNote> invoiceNotes() const;
  bool waiting() const { return invoice_ && !invoice_->test; }
  bool payPageEnabled() const { return invoice_ && invoice_->payUrl.has_value(); }
  std::string simulateLabel() const;
  bool simulateEnabled() const { return !busy_; }
  const std::optional<std::string>& error() const { return error_; }
  bool busy() const { return busy_; }
  bool closed() const { return closed_; }

  // What the user does.
  void choose(const std::string& id);
  void pay();
  void openPayPage();
  void simulate();
  /// The close icon or a click outside: completes with nothing.
  void close();

 private:
  bool addOn() const { return mode_ != PurchaseMode::time; }
  void check();
  template <class F>
  void guarded(F&& start);
  void finish(std::optional<Account> account);
  void notify();

  PurchaseMode mode_;
  Account account_;
  AccountClient& client_;
  Scheduler& timers_;
  std::function<void(const std::string&)> openUrl_;
  Finished finished_;
  std::optional<int> devices_;

  std::optional<Invoice> invoice_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::optional<PlanList> plans_;
  std::optional<std::string> plansError_;
  std::string selected_;
  std::unique_ptr<Ticket> poll_;
  bool checking_ = false;  // one invoice check at a time
  bool closed_ = false;
  Presence presence_;
};

}  // namespace vexo::ui
