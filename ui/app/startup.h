// The UI program's start-up: bind the native library, read the fixed lists, read the daemon once
// to choose the account client and the first screen, connect the tray, then show the root view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/clients/random_source.h"
#include "ui/root/app_view.h"

namespace vexo::ui::app {

/// An update offer as the bridge reports it.
struct UpdateOffer {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
  bool installable = false;  // the app can install it itself
};

/// What start-up needs of the native library.
class StartupBridge {
 public:
  virtual ~StartupBridge() = default;
  /// Opens the library, checks its interface and initialises it; the error says why not.
  virtual void init(std::function<void(Result<void, std::string>)> done) = 0;
  virtual std::string coreVersion() = 0;
  virtual std::vector<std::string> protocols() = 0;
  virtual std::vector<CountryInfo> countries() = 0;
  /// The display form of an account number, or the library's refusal.
  virtual Result<std::string, std::string> formatAccountNumber(const std::string& text) = 0;
  virtual std::unique_ptr<DaemonClient> daemonClient() = 0;
  /// The service-backed account client; `services` carries the install action.
  virtual std::unique_ptr<AccountClient> accountClient(ServiceManager& services) = 0;
  virtual void whoami(Done<WhoAmI> done) = 0;
  /// None when there is no newer version.
  virtual void checkUpdate(Done<std::optional<UpdateOffer>> done) = 0;
  virtual void installUpdate(Done<std::string> done) = 0;
};

/// The platform's side: the shell's channels and the app's helpers.
struct Platform {
  Tray& tray;
  ServiceManager& services;
  OpenAtLogin& openAtLogin;
  UiRuntime runtime;
  RandomSource& random;  // for the test mode's numbers
};

/// What start-up made; it lives as long as the program.
class UiApp {
 public:
  UiApp(StartupBridge& bridge, Platform platform, HomeData data);
  ~UiApp();

  /// The root view's object, once the first status read has answered.
  views::AppView* view() { return view_.get(); }
  bool testMode() const { return testMode_; }
  /// Runs once the root view exists.
  std::function<void(UiApp&)> shown;

  /// Reads the status once, then chooses the account client and makes the root view.
  void begin();

 private:
  void show(const std::optional<TunnelView>& status);

  StartupBridge& bridge_;
  Platform platform_;
  HomeData data_;
  std::unique_ptr<DaemonClient> daemon_;
  std::unique_ptr<AccountClient> accounts_;
  std::optional<UiClients> clients_;  // over the two above, once they are made
  bool testMode_ = false;
  std::unique_ptr<views::AppView> view_;
  Presence presence_;
};

/// Binds the library and reads the fixed lists, then hands over the app (call `begin` on it), or
/// the reason it cannot start (nothing is shown then).
void startUp(StartupBridge& bridge, Platform platform,
             std::function<void(Result<std::unique_ptr<UiApp>, std::string>)> ready);

/// The update offer as the screens see it; `install` runs the installation and quits the app
/// 1.5 seconds after it succeeded.
std::optional<AppUpdate> appUpdate(const std::optional<UpdateOffer>& offer,
                                   std::function<void(Done<std::string>)> install);

}  // namespace vexo::ui::app
