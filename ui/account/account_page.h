// The account page: paid time, the account number (masked, shown, copied or replaced), the
// devices with their limit, dedicated IPs, deletion and sign-out. It holds only what it has read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/clients/account_client.h"
#include "ui/clients/ui_clients.h"
#include "ui/purchase/purchase.h"

namespace vexo::ui {

/// Opens the purchase dialog in a mode and completes with the account a payment produced.
using OpenPurchase = std::function<void(PurchaseMode, const Account&, std::optional<int> devices,
                                        PurchaseController::Finished)>;

struct AccountPageDeps {
  AccountClient& client;
  const UiRuntime& runtime;
  std::function<void()> onSignOut;
  std::function<void(const Account&)> onAccount;
  OpenPurchase openPurchase;
};

struct TimeCard {
  std::string figure;  // the day count, "Lifetime" or "Expired"
  std::string unit;    // "day", "days" or empty
  std::string line;    // "Paid until 5 March 2027", "Ran out on ...", "Paid once, ..."
  bool expired = false;
  bool addTime = false;  // the "Add time" button
  bool operator==(const TimeCard&) const = default;
};

struct DedicatedIpLine {
  std::string address;
  std::string text;  // "Until 5 Mar 2027" or "Ended, kept until 4 Apr 2027"
  bool ended = false;
  bool operator==(const DedicatedIpLine&) const = default;
};

struct DedicatedIpCard {
  std::optional<std::string> offer;  // shown when the account has no dedicated IP
  std::vector<DedicatedIpLine> lines;
  std::optional<std::string> button;  // "Get a dedicated IP" or "Renew for 30 days"
  bool operator==(const DedicatedIpCard&) const = default;
};

/// A question the page is asking in a dialog.
enum class AccountQuestion { none, newNumber, deleteAccount };

class AccountPage {
 public:
  AccountPage(Account account, AccountPageDeps deps);

  std::function<void()> changed;

  const Account& account() const { return account_; }
  TimeCard timeCard() const;
  std::string numberText() const;
  bool numberShown() const { return numberShown_; }
  std::string eyeTooltip() const { return numberShown_ ? "Hide" : "Show"; }
  bool copied() const { return copied_; }
  std::string copyTooltip() const { return copied_ ? "Copied" : "Copy"; }
  const std::optional<std::string>& numberError() const { return numberError_; }

  /// "2 of 5" once the list and the limit are loaded.
  std::optional<std::string> deviceCount() const;
  const std::optional<std::string>& devicesError() const { return devicesError_; }
  const std::optional<std::vector<Device>>& devices() const { return devices_; }
  bool moreDevices() const { return limit_.has_value(); }

  std::optional<DedicatedIpCard> dedicatedIpCard() const;
  const std::optional<std::string>& deleteError() const { return deleteError_; }

  AccountQuestion question() const { return question_; }

  /// The screen's account: a new paid-until time of this number is shown; another number
  /// belongs to the screen that replaces this one.
  void follow(const Account& account);

  // What the user does.
  void toggleNumber();
  void copyNumber();
  void askNewNumber() { ask(AccountQuestion::newNumber); }
  void askDelete() { ask(AccountQuestion::deleteAccount); }
  /// The question's dialog closed: `confirmed` for "New number" or "Delete".
  void answer(bool confirmed);
  void removeDevice(const std::string& id);
  void addTime();
  void buyDevices();
  void buyDedicatedIp();
  void signOut();

 private:
  void ask(AccountQuestion q);
  void loadDevices();
  void loadIps();
  void rotate();
  void remove();
  void notify();

  Account account_;
  AccountPageDeps deps_;
  bool numberShown_ = false;
  bool copied_ = false;
  std::unique_ptr<Ticket> copiedTimer_;
  std::optional<std::vector<Device>> devices_;
  std::optional<std::string> devicesError_;
  std::optional<int> limit_;
  std::optional<std::vector<DedicatedIp>> ips_;
  std::optional<PlanList> plans_;
  std::optional<std::string> numberError_;
  std::optional<std::string> deleteError_;
  AccountQuestion question_ = AccountQuestion::none;
  Presence presence_;
};

/// A date as "5 Mar 2027" in the local time zone.
std::string shortDate(Time t);

}  // namespace vexo::ui
