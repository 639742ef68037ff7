/*
 * Imitates connecting and disconnecting by putting the calling thread to sleep for the configured
 * delay, while the setters store their value and succeed at once.
 */
#include "daemon/simulated_driver.h"

#include <thread>

namespace vexo::driver {

// The protocol is ignored, so either one takes the same time and succeeds.
Outcome SimulatedDriver::bring_up(Protocol) {
  std::this_thread::sleep_for(connect_delay_);
  return {};
}

void SimulatedDriver::tear_down() {
  std::this_thread::sleep_for(disconnect_delay_);
}
void SimulatedDriver::shutdown() {
  std::this_thread::sleep_for(disconnect_delay_);
}
void SimulatedDriver::drop_tunnel() {
  std::this_thread::sleep_for(disconnect_delay_);
}

Outcome SimulatedDriver::set_always_require(bool on) {
  always_require_ = on;
  return {};
}

Outcome SimulatedDriver::set_allow_lan(bool allow) {
  allow_lan_ = allow;
  return {};
}

Outcome SimulatedDriver::set_block_ads(bool block) {
  block_ads_ = block;
  return {};
}

Outcome SimulatedDriver::set_warn_threats(bool warn) {
  warn_threats_ = warn;
  return {};
}

// Nothing is kept, since no filter exists here for a site to be exempted from.
Outcome SimulatedDriver::allow_site(const std::string&) {
  return {};
}

}  // namespace vexo::driver
