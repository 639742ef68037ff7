/*
 * Checks the simulated driver's starting answers, that each switch reads back what was set, and
 * that bring_up really waits. The first test uses zero delays, the second short ones.
 */
#include "daemon/simulated_driver.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vexo::driver {
namespace {

using namespace std::chrono_literals;

TEST(SimulatedDriver, InitialValuesAndSwitches) {
  SimulatedDriver d(0ms, 0ms);
  EXPECT_TRUE(d.simulated());
  EXPECT_TRUE(d.warn_threats());
  EXPECT_FALSE(d.allow_lan());
  EXPECT_FALSE(d.block_ads());
  EXPECT_FALSE(d.always_require());
  EXPECT_FALSE(d.kill_switch());
  EXPECT_FALSE(d.kill_switch_enabled());
  EXPECT_FALSE(d.allow_lan_reconnects());
  EXPECT_TRUE(d.always_require_available());
  EXPECT_TRUE(d.block_ads_available());
  EXPECT_TRUE(d.warn_threats_available());
  EXPECT_TRUE(d.healthy());
  EXPECT_EQ(d.endpoint(), std::nullopt);
  EXPECT_EQ(d.country(), std::nullopt);
  EXPECT_EQ(d.location(), std::nullopt);
  // SimulatedDriver does not override plain_resolver, locations, select_location or load_servers,
  // so the checks from here to load_servers pin down the defaults it inherits from TunnelDriver.
  EXPECT_EQ(d.plain_resolver(), std::nullopt);
  EXPECT_TRUE(d.locations().empty());
  auto chosen = d.select_location("se-sto");
  // Must stop the test on failure, since error() below is read only from a refused result.
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "no location se-sto");
  EXPECT_TRUE(d.load_servers({"/x.conf"}));
  EXPECT_TRUE(d.allow_site("example.com"));
  ASSERT_TRUE(d.set_always_require(true));
  ASSERT_TRUE(d.set_allow_lan(true));
  ASSERT_TRUE(d.set_block_ads(true));
  ASSERT_TRUE(d.set_warn_threats(false));
  EXPECT_TRUE(d.always_require());
  EXPECT_TRUE(d.allow_lan());
  EXPECT_TRUE(d.block_ads());
  EXPECT_FALSE(d.warn_threats());
  EXPECT_FALSE(d.kill_switch());  // never in force, even with always_require on
}

// The two delays differ, so mixing them up would finish after about 10 ms and fail. Only the lower
// bound is checked: a sleep may overrun on a busy machine but does not end early.
TEST(SimulatedDriver, BringUpTakesTheConnectDelayForEitherProtocol) {
  SimulatedDriver d(40ms, 10ms);
  for (Protocol p : {Protocol::WireGuard, Protocol::OpenVPN}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(d.bring_up(p));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  }
}

}  // namespace
}  // namespace vexo::driver
