// The root view's state: the signed-in account, the sign-in intro flag, the one automatic
// connect of the run and the available update; it switches between the sign-in screen and a home
// screen keyed by the account number.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ui/home/home_screen.h"
#include "ui/theme/durations.h"

namespace vexo::ui {

/// The choices start-up makes from its one status read (none when the service did not answer).
struct StartupChoice {
  bool testMode = false;
  std::optional<Account> initialAccount;
  bool operator==(const StartupChoice&) const = default;
};
StartupChoice startupChoice(const std::optional<TunnelView>& status);

struct AppInputs {
  HomeData data;
  std::function<void(Done<WhoAmI>)> whoami;
  /// Answers with the offer, or none when there is no newer version.
  std::function<void(Done<std::optional<AppUpdate>>)> checkUpdate;
  std::optional<Account> initialAccount;
  std::chrono::milliseconds tick{1000};
};

class VexoApp {
 public:
  static constexpr std::chrono::milliseconds kSwitch = durations::kSwitch;
  static constexpr std::chrono::hours kUpdateEvery{12};
  static constexpr std::chrono::milliseconds kQuitAfterInstall{1500};
  /// A replaced home screen goes a little after the cross-fade has ended.
  static constexpr std::chrono::milliseconds kDisposeAfter = kSwitch * 2;

  /// `homeDialogs` gives each new home screen its dialogs and pages.
  VexoApp(AppInputs inputs, const UiClients& clients, const UiRuntime& runtime,
          std::function<HomeDialogs()> homeDialogs);
  ~VexoApp();

  /// The set-up: the first update check, the 12-hour timer, the signed-out tray.
  void start();
  std::function<void()> changed;
  /// Runs just before a replaced home screen goes.
  std::function<void(HomeScreen&)> disposing;

  const std::optional<Account>& account() const { return account_; }
  bool intro() const { return intro_; }
  const std::optional<AppUpdate>& update() const { return update_; }
  /// The number of a rotation the user has not acknowledged yet; it outlives the screen that
  /// asked for it, which the new number replaces.
  const std::optional<std::string>& newNumber() const { return newNumber_; }
  /// "Copy and close" of the new-number dialog.
  void copyNewNumberAndClose();
  /// The home screen while an account is signed in.
  HomeScreen* home() const { return home_.get(); }
  const AppInputs& inputs() const { return in_; }

  // The callbacks the screens get.
  void signedIn(const Account& account);
  void signedOut();
  void accountChanged(const Account& account);

  /// After an update was installed: quit so that the update script can reopen the app.
  void quitAfterInstall();

 private:
  void show(std::optional<Account> account);
  void checkUpdate();
  void notify();

  AppInputs in_;
  const UiClients& clients_;
  const UiRuntime& runtime_;
  std::function<HomeDialogs()> homeDialogs_;
  std::optional<Account> account_;
  bool intro_ = true;
  bool autoConnectTried_ = false;
  std::optional<AppUpdate> update_;
  std::optional<std::string> newNumber_;
  std::unique_ptr<Ticket> updateTimer_;
  std::unique_ptr<HomeScreen> home_;
  std::unique_ptr<HomeScreen> leaving_;  // kept until the cross-fade ends
  std::unique_ptr<Ticket> leavingTimer_;
  std::unique_ptr<Ticket> quitTimer_;
  Presence presence_;
};

}  // namespace vexo::ui
