// The home screen's state and behaviour: it polls the daemon every second, shows what it reports,
// sends the user's actions, and around that loop shows stopped sites, checks exposure while
// unprotected, follows the account, connects once automatically, installs the service and keeps
// the tray in step. The layouts read its state; its dialogs and pages are shown through
// `HomeDialogs`, which the view layer provides.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/clients/ui_clients.h"
#include "ui/settings/settings_page.h"

namespace vexo::ui {

/// What the screen is given by the root view.
struct HomeInputs {
  HomeData data;
  std::optional<AppUpdate> update;
  bool mayAutoConnect = false;
  std::function<void()> onAutoConnectTried;
  std::function<void(Done<WhoAmI>)> whoami;
  Account account;
  std::function<void()> onSignedOut;
  std::function<void(const Account&)> onAccount;
  std::chrono::milliseconds tick{1000};
};

/// The dialogs and pages the screen opens; each completes once, on the UI thread.
struct HomeDialogs {
  std::function<void(const std::string& site, std::function<void(bool open)>)> showDangerWarning;
  std::function<void(std::vector<CountryInfo> countries, std::vector<LocationInfo> locations,
                     std::optional<std::string> selectedId,
                     std::function<void(std::optional<std::string>)>)>
      showLocationPicker;
  std::function<void(const Account&, std::function<void(std::optional<Account>)>)> showAddTime;
  /// Pushes the settings page; `closed` runs when it is popped.
  std::function<void(std::function<void()> closed)> pushSettings;
  /// Pushes the account page; the page's sign-out runs `signOut`.
  std::function<void(std::function<void()> signOut)> pushAccount;
  /// Pops every page above the first one.
  std::function<void()> popToFirst;
};

/// The wide layout's pages, in the sidebar's order.
enum class HomePage { home, settings, account };

/// The title, detail and power-button look of the current state.
struct HomeLook {
  std::string title;
  std::string detail;
  PowerState power = PowerState::unavailable;
  bool operator==(const HomeLook&) const = default;
};

/// The power button's label and whether it has an action now.
struct PowerAction {
  enum class Kind { none, connect, disconnect };
  std::string label;
  Kind action = Kind::none;
  bool operator==(const PowerAction&) const = default;
};

class HomeScreen {
 public:
  using Operation = std::function<void(Done<TunnelView>)>;

  HomeScreen(HomeInputs inputs, HomeDialogs dialogs, const UiClients& clients,
             const UiRuntime& runtime);
  /// Disposal: stops polling and gives the tray back, if this screen still holds it.
  ~HomeScreen();
  HomeScreen(const HomeScreen&) = delete;
  HomeScreen& operator=(const HomeScreen&) = delete;

  /// Runs the set-up: the service check, the first read, the poll and the tray's toggle.
  void start();

  /// Called after every change of what is shown.
  std::function<void()> changed;

  // The state the layouts read.
  const std::optional<TunnelView>& view() const { return view_; }
  bool serviceDown() const { return serviceDown_; }
  bool busy() const { return running_ > 0; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<ServiceSetup>& setup() const { return setup_; }
  bool installing() const { return installing_; }
  const std::optional<std::string>& serviceError() const { return serviceError_; }
  const std::optional<WhoAmI>& exposure() const { return exposure_; }
  HomePage page() const { return page_; }
  bool expired() const;
  int64_t daysLeft() const;
  const Account& account() const { return in_.account; }
  const HomeData& data() const { return in_.data; }
  const std::optional<AppUpdate>& update() const { return in_.update; }
  HomeLook look() const;
  PowerAction power() const;
  const std::string& protocol();

  /// The root view keeps the screen when only the paid-until time changes.
  void setAccount(const Account& account);
  void setUpdate(std::optional<AppUpdate> update);
  /// A page of this screen changed the account (a payment, a new number): tells the root view.
  void accountChanged(const Account& account);

  // The operations the layouts and the tray call.
  void refresh();
  void act(Operation op);
  void connect();
  void disconnect();
  void setAllowLan(bool on);
  /// A settings row of the wide layout, sent through `act`.
  void change(SettingKey key, bool on);
  void setDisconnectAfter(std::optional<std::chrono::minutes> after);
  void pressPower();
  void pickLocation();
  void addTime();
  void openSettings();
  void openAccount();
  void signOut();
  void installService();
  void removeService();
  /// The wide layout's sidebar: the home and settings pages also read the status.
  void selectPage(HomePage page);

 private:
  struct ToggleHandler;

  void act(Operation op, std::function<void()> then);
  void run(Operation op, std::function<void()> then);
  void applyView(TunnelView view);
  void checkStopped(const TunnelView& view);
  void checkExposure();
  void followAccount(const TunnelView& view);
  void maybeAutoConnect(const TunnelView& view);
  void checkSetup(std::function<void()> then = {});
  void reconnectAfterUpdate(int left);
  void showServiceError(const UiError& e);
  void rebuild();
  void syncTray();
  bool ownsTray() const;

  HomeInputs in_;
  HomeDialogs dialogs_;
  const UiClients& clients_;
  const UiRuntime& runtime_;

  std::optional<std::string> protocol_;
  std::optional<TunnelView> view_;
  bool serviceDown_ = false;
  int running_ = 0;  // user actions in flight; busy while any runs
  std::optional<std::string> error_;
  std::unique_ptr<Ticket> timer_;
  std::unique_ptr<Ticket> later_;  // the automatic connect and the reconnect loop's waits
  std::optional<Time> lastStoppedAt_;
  bool dangerShowing_ = false;
  std::optional<WhoAmI> exposure_;
  std::optional<Time> exposureAt_;
  bool exposureChecking_ = false;
  std::optional<ServiceSetup> setup_;
  bool installing_ = false;
  std::optional<std::string> serviceError_;
  HomePage page_ = HomePage::home;
  std::optional<TrayStatus> lastTray_;
  bool autoConnectChecked_ = false;
  bool readInFlight_ = false;   // a poll waits for its answer; the next tick is skipped
  uint64_t latestRequest_ = 0;  // only the answer to the latest request is applied
  Presence presence_;
};

/// The tray status that a signed-out app shows.
TrayStatus signedOutTray();

/// "HH:MM:SS" of a duration, each part with at least two digits.
std::string clockText(int64_t seconds);

}  // namespace vexo::ui
