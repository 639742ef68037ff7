// The daemon and account clients over the bridge. Failures are told apart by their text:
// "not running" is a service that is down, "unknown variant" a service older than the app.
#pragma once

#include "ui/bridge/native_lib_api.h"
#include "ui/clients/account_client.h"
#include "ui/clients/daemon_client.h"
#include "ui/clients/service_manager.h"

namespace vexo::ui {

/// The screens' view of a daemon status record.
TunnelView tunnelViewOf(const bridge::DaemonStatus& status);
PlanList planListOf(const bridge::PlansView& plans);

/// ServiceDown when `text` contains "not running", else DaemonRefused with the text.
UiError daemonError(const std::string& text);

/// Every operation answers the daemon's new status. `api` must outlive the client.
class NativeDaemonClient final : public DaemonClient {
 public:
  explicit NativeDaemonClient(bridge::NativeLibApi& api) : api_(api) {}

  void status(Done<TunnelView> done) override;
  void connect(const std::string& protocol, Done<TunnelView> done) override;
  void disconnect(Done<TunnelView> done) override;
  void selectLocation(const std::string& id, Done<TunnelView> done) override;
  void allowSite(const std::string& host, Done<TunnelView> done) override;
  void setAllowLan(bool on, Done<TunnelView> done) override;
  void setBlockAds(bool on, Done<TunnelView> done) override;
  void setWarnThreats(bool on, Done<TunnelView> done) override;
  void setBrowserWarnings(bool on, Done<TunnelView> done) override;
  void setAutoConnect(bool on, Done<TunnelView> done) override;
  void setAlwaysRequire(bool on, Done<TunnelView> done) override;
  void setDisconnectAfter(std::optional<std::chrono::seconds> after,
                          Done<TunnelView> done) override;

 private:
  bridge::NativeLibApi& api_;
};

/// The account through the daemon, which holds its token. `api` and `services` must outlive it;
/// `services` only lends its install action to ServiceNeeded.
class DaemonAccountClient final : public AccountClient {
 public:
  DaemonAccountClient(bridge::NativeLibApi& api, ServiceManager& services)
      : api_(api), services_(services) {}

  void signIn(const std::string& number, Done<Account> done) override;
  void createAccountNumber(Done<Account> done) override;
  void signOut(Done<void> done) override;
  void deleteAccount(const Account& account, Done<void> done) override;
  void refreshAccount(const Account& account, Done<Account> done) override;
  void devices(const Account& account, Done<std::vector<Device>> done) override;
  void maxDevices(const Account& account, Done<int> done) override;
  void removeDevice(const Account& account, const std::string& id, Done<void> done) override;
  void dedicatedIps(Done<std::vector<DedicatedIp>> done) override;
  void plans(Done<PlanList> done) override;
  void createInvoice(int days, bool lifetime, const std::string& plan, Done<Invoice> done) override;
  void checkInvoice(const Invoice& invoice, Done<Invoice> done) override;
  void completeTestPayment(const Account& account, const Invoice& invoice,
                           Done<Account> done) override;
  void rotateNumber(const Account& account, Done<Account> done) override;

  /// ServiceNeeded for a service that is down or too old, else AccountRefused with the text.
  UiError accountError(const std::string& text);

 private:
  template <class T, bridge::OpId Id, class Convert>
  bridge::ReplyDone<Id> guarded(Done<T> done, Convert convert);
  void signedIn(Done<Account> done, const bridge::DaemonStatus& status);

  bridge::NativeLibApi& api_;
  ServiceManager& services_;
};

}  // namespace vexo::ui
