// Stand-ins for the screens' tests: a daemon client whose answers the test gives when it likes,
// a tray that records what it is shown, and a login item that answers at once.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ui/clients/daemon_client.h"
#include "ui/clients/open_at_login.h"
#include "ui/clients/tray.h"

namespace vexo::ui::testing {

// A call is kept in two places: `calls` is the full log a test reads, `pending` holds what still
// waits, oldest first. Nothing is answered until reply() or replyAll() runs, so a test can look at
// the state in between.
class HeldDaemonClient final : public DaemonClient {
 public:
  std::vector<std::string> calls;
  std::deque<std::pair<std::string, Done<TunnelView>>> pending;

  /// Answers the oldest waiting call.
  void reply(Outcome<TunnelView> r) {
    // The entry leaves the queue before its callback runs, so a callback that makes a new call
    // adds it behind the rest. The queue must not be empty here.
    auto [name, done] = std::move(pending.front());
    pending.pop_front();
    done(std::move(r));
  }
  // Also answers the calls made by the callbacks it runs, so a callback that calls again on each
  // answer would keep the loop going.
  void replyAll(const Outcome<TunnelView>& r) {
    while (!pending.empty()) reply(r);
  }

  void status(Done<TunnelView> d) override { hold("status", std::move(d)); }
  void connect(const std::string& p, Done<TunnelView> d) override {
    hold("connect " + p, std::move(d));
  }
  void disconnect(Done<TunnelView> d) override { hold("disconnect", std::move(d)); }
  void selectLocation(const std::string& id, Done<TunnelView> d) override {
    hold("selectLocation " + id, std::move(d));
  }
  void allowSite(const std::string& h, Done<TunnelView> d) override {
    hold("allowSite " + h, std::move(d));
  }
  void setAllowLan(bool on, Done<TunnelView> d) override { flag("setAllowLan", on, d); }
  void setBlockAds(bool on, Done<TunnelView> d) override { flag("setBlockAds", on, d); }
  void setWarnThreats(bool on, Done<TunnelView> d) override { flag("setWarnThreats", on, d); }
  void setBrowserWarnings(bool on, Done<TunnelView> d) override {
    flag("setBrowserWarnings", on, d);
  }
  void setAutoConnect(bool on, Done<TunnelView> d) override { flag("setAutoConnect", on, d); }
  void setAlwaysRequire(bool on, Done<TunnelView> d) override { flag("setAlwaysRequire", on, d); }
  // The duration is not logged: 30 minutes and never leave the same entry.
  void setDisconnectAfter(std::optional<std::chrono::seconds>, Done<TunnelView> d) override {
    hold("setDisconnectAfter", std::move(d));
  }

 private:
  void flag(const std::string& name, bool on, Done<TunnelView>& d) {
    hold(name + (on ? " true" : " false"), std::move(d));
  }
  void hold(std::string name, Done<TunnelView> d) {
    // The log copies the name first, since the next line moves it away.
    calls.push_back(name);
    pending.emplace_back(std::move(name), std::move(d));
  }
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

// Both answers come before the call returns, so a row that reads the item in its constructor has
// `false` as its state when construction ends.
class FixedOpenAtLogin final : public OpenAtLogin {
 public:
  void get(Done<std::optional<bool>> d) override { d(std::optional<bool>(false)); }
  void set(bool on, Done<std::optional<bool>> d) override { d(std::optional<bool>(on)); }
};

}  // namespace vexo::ui::testing
