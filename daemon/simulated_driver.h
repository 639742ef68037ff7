// A driver without any system work, for running the UI's test mode against a real daemon:
// connecting takes 0.9 s, disconnecting 0.3 s, and every switch just remembers its value.
#pragma once

#include <atomic>
#include <chrono>

#include "daemon/driver.h"

namespace vexo::driver {

// Plays the part of a tunnel driver using only sleeps and remembered switches. The actions block
// their caller for one of two delays fixed at construction, while the getters read atomics or
// return constants, so another thread can ask for the state during a bring_up without waiting.
class SimulatedDriver final : public TunnelDriver {
 public:
  using Delay = std::chrono::milliseconds;
  static constexpr Delay kConnectDelay{900};
  static constexpr Delay kDisconnectDelay{300};

  // Tests pass much shorter delays, or zero, to avoid the full waiting time.
  explicit SimulatedDriver(Delay connect_delay = kConnectDelay,
                           Delay disconnect_delay = kDisconnectDelay)
      : connect_delay_(connect_delay), disconnect_delay_(disconnect_delay) {}

  Outcome bring_up(Protocol protocol) override;
  void tear_down() override;
  void shutdown() override;
  bool always_require() const override { return always_require_; }
  bool always_require_available() const override { return true; }
  Outcome set_always_require(bool on) override;
  bool simulated() const override { return true; }
  // Stays false even when always_require_ is on, because no rule is ever put in force; the switch
  // only records the wish.
  bool kill_switch() const override { return false; }
  bool kill_switch_enabled() const override { return false; }
  bool allow_lan() const override { return allow_lan_; }
  Outcome set_allow_lan(bool allow) override;
  bool allow_lan_reconnects() const override { return false; }
  std::optional<std::string> endpoint() const override { return std::nullopt; }
  std::optional<std::string> country() const override { return std::nullopt; }
  // Constant, so a health check never finds a dead tunnel here.
  bool healthy() override { return true; }
  void drop_tunnel() override;
  // No location can be chosen: select_location is not overridden, and the base class's version
  // refuses.
  std::optional<std::string> location() const override { return std::nullopt; }
  bool block_ads() const override { return block_ads_; }
  bool block_ads_available() const override { return true; }
  Outcome set_block_ads(bool block) override;
  bool warn_threats() const override { return warn_threats_; }
  bool warn_threats_available() const override { return true; }
  Outcome set_warn_threats(bool warn) override;
  Outcome allow_site(const std::string& site) override;

 private:
  const Delay connect_delay_;
  const Delay disconnect_delay_;
  std::atomic<bool> allow_lan_{false};
  std::atomic<bool> block_ads_{false};
  // The only switch that starts on.
  std::atomic<bool> warn_threats_{true};
  std::atomic<bool> always_require_{false};
};

}  // namespace vexo::driver
