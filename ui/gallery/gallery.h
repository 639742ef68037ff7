// Every screen, page and dialog with fake clients and fixed data, for the screenshot tests and
// the gallery program: the daemon answers with a fixed status, accounts live in the test mode,
// the clock stands at a fixed time.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/core/base/clock.h"
#include "ui/clients/test_account_client.h"
#include "ui/home/home_screen.h"
#include "ui/home/home_view.h"

namespace vexo::ui::gallery {

/// A wall clock standing at one time, so that every picture shows the same dates and counts. The
/// gallery never waits on it; its sleeps are real ones.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(uint64_t utc) : utc_(utc) {}
  std::optional<uint64_t> now() override { return utc_; }
  std::chrono::milliseconds monotonic() override { return std::chrono::milliseconds(0); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void pause(std::chrono::milliseconds d, StopSignal& stop) override { (void)stop.wait_for(d); }

 private:
  uint64_t utc_;
};

/// A daemon that answers every operation with the status it holds.
class FixedDaemonClient final : public DaemonClient {
 public:
  TunnelView view{"disconnected"};
  void status(Done<TunnelView> d) override { d(view); }
  void connect(const std::string&, Done<TunnelView> d) override { d(view); }
  void disconnect(Done<TunnelView> d) override { d(view); }
  void selectLocation(const std::string&, Done<TunnelView> d) override { d(view); }
  void allowSite(const std::string&, Done<TunnelView> d) override { d(view); }
  void setAllowLan(bool, Done<TunnelView> d) override { d(view); }
  void setBlockAds(bool, Done<TunnelView> d) override { d(view); }
  void setWarnThreats(bool, Done<TunnelView> d) override { d(view); }
  void setBrowserWarnings(bool, Done<TunnelView> d) override { d(view); }
  void setAutoConnect(bool, Done<TunnelView> d) override { d(view); }
  void setAlwaysRequire(bool, Done<TunnelView> d) override { d(view); }
  void setDisconnectAfter(std::optional<std::chrono::seconds>, Done<TunnelView> d) override {
    d(view);
  }
};

/// A service manager that reports an installed service and does what it is asked.
class FixedServiceManager final : public ServiceManager {
 public:
  ServiceSetup setup = ServiceSetup::installed;
  void check(Done<ServiceSetup> d) override { d(setup); }
  void install(Done<void> d) override { d(Ok()); }
  void uninstall(Done<void> d) override { d(Ok()); }
  void trustCertificate(const std::string&, Done<bool> d) override { d(true); }
  void untrustCertificate(const std::string&, Done<void> d) override { d(Ok()); }
};

class Gallery {
 public:
  /// The moment every screen is shown at: 5 March 2027, noon UTC.
  static constexpr Time kNow = 1'804'248'000;

  Gallery();
  ~Gallery();

  /// The sample statuses.
  static TunnelView disconnected();
  static TunnelView connected();
  static HomeData homeData();
  /// A signed-in test account with 24 days left.
  Account account() const;

  // Each object is owned by `parent`; the screens behind them live as long as the gallery.
  views::HomeView* home(const TunnelView& view, QObject* parent);
  QObject* signIn(QObject* parent, bool intro = false);
  QObject* newNumber(QObject* parent);
  QObject* settings(const TunnelView& view, QObject* parent);
  QObject* accountPage(QObject* parent);
  QObject* purchase(QObject* parent);
  QObject* picker(QObject* parent);
  QObject* danger(QObject* parent);

 private:
  FixedClock clock_;
  SeededRandom random_;
  std::unique_ptr<Scheduler> timers_;
  FixedDaemonClient daemon_;
  FixedServiceManager services_;
  TestAccountClient accounts_;
  std::unique_ptr<OpenAtLogin> openAtLogin_;
  std::unique_ptr<Tray> tray_;
  UiClients clients_;
  UiRuntime runtime_;
  HomeData data_;
  std::vector<std::unique_ptr<HomeScreen>> screens_;
};

}  // namespace vexo::ui::gallery
