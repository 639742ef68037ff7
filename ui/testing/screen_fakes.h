// Stand-ins for the screens' tests: a daemon client whose answers the test gives when it likes,
// a tray that records what it is shown, a login item that answers at once, the clients and
// run-time helpers of a screen made of them, and the inputs of a home screen over them.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_clock.h"
#include "ui/clients/open_at_login.h"
#include "ui/clients/tray.h"
#include "ui/clients/ui_clients.h"
#include "ui/home/home_screen.h"
#include "ui/models/time.h"
#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"

namespace vexo::ui::testing {

/// A daemon client whose answers the test gives when it likes.
struct HeldDaemonClient : FakeDaemonClient {
  HeldDaemonClient() { hold = true; }
};

class RecordingTray final : public Tray {
 public:
  std::vector<TrayStatus> shown;
  int quits = 0;
  int fronts = 0;
  void show(const TrayStatus& s) override { shown.push_back(s); }
  void quit() override { ++quits; }
  void bringToFront() override { ++fronts; }
};

class FixedOpenAtLogin final : public OpenAtLogin {
 public:
  void get(Done<std::optional<bool>> d) override { d(std::optional<bool>(false)); }
  void set(bool on, Done<std::optional<bool>> d) override { d(std::optional<bool>(on)); }
};

/// A login item whose answers wait until the test gives them, in order.
class HeldOpenAtLogin final : public OpenAtLogin {
 public:
  std::deque<Done<std::optional<bool>>> waiting;
  void get(Done<std::optional<bool>> d) override { waiting.push_back(std::move(d)); }
  void set(bool, Done<std::optional<bool>> d) override { waiting.push_back(std::move(d)); }
  void answer(Outcome<std::optional<bool>> o) {
    auto d = std::move(waiting.front());
    waiting.pop_front();
    d(std::move(o));
  }
};

/// Every client and run-time helper of a screen as a fake, the clock stopped at `now`; the links
/// the screen opens land in `opened`, what it copies in `clipboard`.
struct FakeUi {
  explicit FakeUi(Time now) : clock(static_cast<uint64_t>(now)) {}
  vexo::testing::FakeClock clock;
  FakeScheduler timers;
  HeldDaemonClient daemon;
  FakeAccountClient accounts;
  FakeServiceManager services;
  RecordingTray tray;
  FixedOpenAtLogin login;
  UiClients clients{daemon, accounts, services, login, tray};
  std::vector<std::string> opened;
  std::vector<std::string> clipboard;
  UiRuntime runtime{timers,
                    clock,
                    [this](const std::string& u) { opened.push_back(u); },
                    [this](const std::string& t) { clipboard.push_back(t); },
                    {}};
};

/// A home screen's inputs with the sample fixed data.
inline HomeInputs homeInputs(Account account) {
  HomeInputs in;
  in.data.protocols = {"wireguard"};
  in.data.coreVersion = "1.4.0";
  in.data.countries = {{"se", "Sweden"}};
  in.account = std::move(account);
  return in;
}

}  // namespace vexo::ui::testing
