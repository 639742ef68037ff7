// The settings page: the daemon's protections and connection options, open-at-login, the
// background service and an available update. Every option but open-at-login lives in the daemon:
// each change sends one operation and the status that comes back is what the page shows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/clients/daemon_client.h"
#include "ui/clients/open_at_login.h"
#include "ui/clients/scheduler.h"
#include "ui/clients/service_manager.h"

namespace vexo::ui {

/// "Never", "45 min", "1 hour", "1 h 30 min", "8 hours" for a disconnect-after duration.
std::string timerLabel(std::optional<std::chrono::minutes> after);

struct TimerChoice {
  std::string label;
  std::optional<std::chrono::minutes> after;  // none: never
  bool current = false;
  bool operator==(const TimerChoice&) const = default;
};
/// The timer menu: Never, 30 minutes, 1, 2, 4 and 8 hours, and the current value last when it is
/// none of these.
std::vector<TimerChoice> timerChoices(std::optional<std::chrono::minutes> current);

/// The rows that a change reaches the daemon (or the login item) through.
enum class SettingKey {
  warnThreats,
  browserWarnings,
  blockAds,
  autoConnect,
  disconnectAfter,
  alwaysRequire,
  localNetwork,
  openAtLogin,
  service,
};

struct SettingRow {
  SettingKey key;
  std::string title;
  std::string subtitle;
  bool enabled = true;
  bool on = false;  // the switch's state
  bool operator==(const SettingRow&) const = default;
};

struct ServicePill {
  enum class Colour { secondary, warning, green };
  std::string word;
  Colour colour = Colour::secondary;
  bool operator==(const ServicePill&) const = default;
};

/// What the stateless body is built from.
struct SettingsInputs {
  std::optional<TunnelView> view;
  bool serviceDown = false;
  std::optional<ServiceSetup> setup;
  bool canInstall = false;          // an install callback is given
  std::optional<bool> openAtLogin;  // the login item's state, once read
  std::optional<std::string> openAtLoginError;
  bool openAtLoginBusy = false;  // a change of the login item is under way
  std::string checkHost;         // the warning server's check host
};

std::vector<SettingRow> protectionRows(const SettingsInputs& in);
std::vector<SettingRow> connectionRows(const SettingsInputs& in);
std::vector<SettingRow> deviceRows(const SettingsInputs& in);
ServicePill servicePill(const SettingsInputs& in);
/// The service row's button: its label, what it does and whether it works now.
struct ServiceButton {
  enum class Action { install, remove };
  std::string label;  // "Set up", "Update" or "Remove"
  Action action = Action::install;
  bool enabled = false;
  bool operator==(const ServiceButton&) const = default;
};
ServiceButton serviceButton(const SettingsInputs& in);

/// The footer under the page.
inline constexpr const char* kSettingsFooter = "IP location data by https://db-ip.com";

/// The update row; a new version starts with a fresh state.
class UpdateRow {
 public:
  UpdateRow(AppUpdate update, std::function<void(const std::string&)> openUrl);

  const std::string& version() const { return update_.version; }
  std::string title() const { return "VEXO " + update_.version + " is out"; }
  std::string subtitle() const;
  std::string buttonLabel() const;
  bool buttonEnabled() const { return !(installing_ || installed_); }
  void press();
  std::function<void()> changed;

 private:
  bool installable() const { return (update_.install && !error_) || installed_; }

  AppUpdate update_;
  std::function<void(const std::string&)> openUrl_;
  bool installing_ = false;
  bool installed_ = false;
  std::optional<std::string> error_;
  Presence presence_;
};

/// The open-at-login row: hidden until the login item's state is read.
class OpenAtLoginRow {
 public:
  explicit OpenAtLoginRow(OpenAtLogin& item);

  const std::optional<bool>& state() const { return state_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  void set(bool on);
  std::function<void()> changed;

 private:
  OpenAtLogin& item_;
  std::optional<bool> state_;
  bool busy_ = false;
  std::optional<std::string> error_;
  Presence presence_;
};

/// The daemon operation behind a switch row, or none for rows with their own controls.
std::function<void(Done<TunnelView>)> settingOperation(DaemonClient& daemon,
                                                       ServiceManager& services, SettingKey key,
                                                       bool on,
                                                       const std::optional<TunnelView>& current);
/// The daemon operation that sets the disconnect timer (none: never).
std::function<void(Done<TunnelView>)> disconnectAfterOperation(
    DaemonClient& daemon, std::optional<std::chrono::minutes> after);

/// Removes the service, and first the trust of the warning certificate `cert` when there is
/// one; when the user cancels the prompt the certificate is trusted again, since the service
/// and its warnings stay.
void removeServiceAndCertificate(ServiceManager& services, const std::optional<std::string>& cert,
                                 Done<void> done);

/// The settings page of the narrow layout, holding its own copy of the status.
class SettingsScreen {
 public:
  SettingsScreen(DaemonClient& daemon, ServiceManager& services);

  const std::optional<TunnelView>& view() const { return view_; }
  bool serviceDown() const { return serviceDown_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<ServiceSetup>& setup() const { return setup_; }

  void change(SettingKey key, bool on);
  void setDisconnectAfter(std::optional<std::chrono::minutes> after);
  void installService();
  void removeService();
  std::function<void()> changed;

 private:
  using Operation = std::function<void(Done<TunnelView>)>;
  void run(Operation op);
  void service(std::function<void(Done<void>)> op);
  void checkSetup(std::function<void()> then = {});
  void notify();

  DaemonClient& daemon_;
  ServiceManager& services_;
  std::optional<TunnelView> view_;
  bool serviceDown_ = false;
  std::optional<std::string> error_;
  std::optional<ServiceSetup> setup_;
  uint64_t latest_ = 0;  // only the answer to the latest request is applied
  Presence presence_;
};

}  // namespace vexo::ui
