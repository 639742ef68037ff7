// A driver for service tests: every switch remembers its value, bring-ups answer from a script,
// and every call is counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/driver.h"

namespace vexo::testing {

// Tests steer the service through the public members: the scripted functions and atomic switches
// decide what a call returns, and the counters show which calls arrived. The switches and counters
// are atomic, so a test may touch them while service threads call in; the loaded lists and the
// chosen location are guarded by `m` instead. A Gate called from a scripted function can hold a
// bring-up or tear-down midway, letting a test act while the service is inside it.
class TestDriver : public driver::TunnelDriver {
 public:
  using Outcome = driver::Outcome;

  // Scripted behaviour.
  std::function<Outcome(Protocol)> on_bring_up = [](Protocol) { return Outcome{}; };
  // Neither scripted function is guarded by a lock or atomic, so assign both before another thread
  // can call the driver.
  std::function<void()> on_tear_down = [] {};
  std::atomic<bool> is_healthy{true};
  std::atomic<bool> offers_always_require{true};
  std::atomic<bool> offers_warn_threats{true};
  std::atomic<bool> lan_reconnects{false};
  std::atomic<bool> is_simulated{true};  // false: the service keeps its restart marker

  // Counters.
  std::atomic<int> bring_ups{0}, tear_downs{0}, drops{0}, shutdowns{0}, idles{0}, health_checks{0};
  // One entry per load_servers call, empty lists included; hold `m` while reading it if the
  // service may still be running.
  std::vector<std::vector<std::filesystem::path>> loaded;  // guarded by m

  Outcome bring_up(Protocol p) override {
    // Counted before the script runs, so a test sees the call even while the script blocks or if
    // it throws.
    ++bring_ups;
    return on_bring_up(p);
  }
  void tear_down() override {
    ++tear_downs;
    on_tear_down();
  }
  void shutdown() override { ++shutdowns; }
  bool always_require() const override { return always_require_; }
  bool always_require_available() const override { return offers_always_require; }
  Outcome set_always_require(bool on) override {
    // When the switch is not offered, turning it off is refused too, and the remembered value
    // stays as it was.
    if (!offers_always_require) return Err(std::string("this device has no kill switch"));
    always_require_ = on;
    return {};
  }
  void idle() override { ++idles; }
  Outcome load_servers(const std::vector<std::filesystem::path>& files) override {
    std::lock_guard lock(m);
    loaded.push_back(files);
    return {};
  }
  bool simulated() const override { return is_simulated; }
  bool kill_switch() const override { return false; }
  bool kill_switch_enabled() const override { return false; }
  bool allow_lan() const override { return allow_lan_; }
  Outcome set_allow_lan(bool allow) override {
    allow_lan_ = allow;
    return {};
  }
  bool allow_lan_reconnects() const override { return lan_reconnects; }
  std::optional<std::string> endpoint() const override { return std::nullopt; }
  std::optional<std::string> country() const override { return std::nullopt; }
  bool healthy() override {
    ++health_checks;
    return is_healthy;
  }
  void drop_tunnel() override { ++drops; }
  std::vector<ipc::Location> locations() const override {
    return {ipc::Location{"se-sto", "Sweden", "Stockholm", "se"}};
  }
  std::optional<std::string> location() const override {
    std::lock_guard lock(m);
    return location_;
  }
  Outcome select_location(const std::string& id) override {
    // Only the one id that locations() lists is accepted; a refused id leaves the earlier choice
    // in place.
    if (id != "se-sto") return Err("no location " + id);
    std::lock_guard lock(m);
    location_ = id;
    return {};
  }
  bool block_ads() const override { return block_ads_; }
  bool block_ads_available() const override { return true; }
  Outcome set_block_ads(bool block) override {
    block_ads_ = block;
    return {};
  }
  bool warn_threats() const override { return warn_threats_; }
  bool warn_threats_available() const override { return offers_warn_threats; }
  Outcome set_warn_threats(bool warn) override {
    warn_threats_ = warn;
    return {};
  }
  Outcome allow_site(const std::string& site) override {
    if (site == "refused.example")
      return Err(std::string("this server has no unfiltered resolver"));
    return {};
  }

  // Mutable so that the const location() can lock it, and public so that tests can lock it around
  // `loaded`.
  mutable std::mutex m;

 private:
  std::atomic<bool> always_require_{false}, allow_lan_{false}, block_ads_{false},
      warn_threats_{true};
  std::optional<std::string> location_;  // guarded by m
};

/// A gate that holds a thread until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    ++waiting_;
    // Both kinds of waiter share one condition variable, so this wakes wait_for_waiter, while
    // threads held at the gate recheck `open_` and sleep on.
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    // The gate never closes again: a later wait() returns at once.
    open_ = true;
    cv_.notify_all();
  }
  /// Waits until a thread is held at the gate.
  bool wait_for_waiter() {
    std::unique_lock lock(m_);
    // False after five seconds without an arrival, so a broken test fails instead of hanging.
    // `waiting_` is never lowered, so this stays true after the held thread has gone on.
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

}  // namespace vexo::testing
