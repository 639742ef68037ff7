/*
 * Checks the records' derived values, the conversion of seconds and clock readings to Time, and
 * the texts of UiError. The tests build their records by hand and take clock readings from
 * FakeClock, so the results do not depend on the current time.
 */
#include "ui/models/models.h"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

#include "testing/fake_clock.h"
#include "ui/models/utc_zone.h"

namespace vexo::ui {
namespace {

TEST(TunnelView, ServerHostTable) {
  // A port is cut only after a host: "[2001:db8::1]:51820" also loses its brackets, while ":51820"
  // has no host before the colon and stays whole.
  const struct {
    std::optional<std::string> endpoint;
    std::optional<std::string> host;
  } cases[] = {
      {std::nullopt, std::nullopt},           {"[2001:db8::1]:51820", "2001:db8::1"},
      {"198.51.100.7:51820", "198.51.100.7"}, {":51820", ":51820"},
      {"vpn.example:443", "vpn.example"},     {"plainhost", "plainhost"},
  };
  for (const auto& c : cases) {
    TunnelView v;
    v.endpoint = c.endpoint;
    EXPECT_EQ(v.serverHost(), c.host) << c.endpoint.value_or("(none)");
  }
}

TEST(TunnelView, SelectedLocationFallsBackToTheFirst) {
  TunnelView v;
  EXPECT_FALSE(v.selectedLocation());
  v.locations = {{"se-1", "Sweden", "Stockholm", "SE"}, {"de-1", "Germany", "Berlin", "DE"}};
  v.locationId = "de-1";
  EXPECT_EQ(v.selectedLocation()->id, "de-1");
  // An id that matches no location counts like no id at all: the first location is taken.
  v.locationId = "nowhere";
  EXPECT_EQ(v.selectedLocation()->id, "se-1");
  v.locationId.reset();
  EXPECT_EQ(v.selectedLocation()->id, "se-1");
}

TEST(Account, LifetimeAfterYear9998) {
  EXPECT_TRUE((Account{"n", fromLocal({9999, 12, 31, 23, 59, 59}), true}.lifetime()));
  // The first second of 9999 already counts as lifetime, the last of 9998 does not.
  EXPECT_TRUE((Account{"n", fromLocal({9999, 1, 1, 0, 0, 0}), true}.lifetime()));
  EXPECT_FALSE((Account{"n", fromLocal({9998, 12, 31, 23, 59, 59}), true}.lifetime()));
}

TEST(Time, BridgeSecondsClampToTheLastDate) {
  EXPECT_EQ(timeFromSeconds(0), 0);
  EXPECT_EQ(timeFromSeconds(1'700'000'000), 1'700'000'000);
  // 2^63 is one more than a signed 64-bit integer holds, so a plain cast to one would turn
  // negative instead of ending at the last date.
  EXPECT_EQ(timeFromSeconds(uint64_t{1} << 63), kLatestTime);
  EXPECT_EQ(timeFromSeconds(UINT64_MAX), kLatestTime);
  EXPECT_EQ(localDateTime(kLatestTime).year, 9999);
}

TEST(Time, ClockReadingsStayInTheShownRange) {
  struct Case {
    std::optional<uint64_t> utc;
    Time shown;
  };
  for (const Case& c :
       {Case{1'700'000'000, 1'700'000'000}, Case{std::nullopt, 0}, Case{UINT64_MAX, kLatestTime}}) {
    vexo::testing::FakeClock clock;
    clock.set_utc(c.utc);
    EXPECT_EQ(timeNow(clock), c.shown);
  }
}

TEST(Models, DerivedFlags) {
  Invoice i;
  i.state = "paid";
  EXPECT_TRUE(i.paid());
  EXPECT_FALSE(i.expired());
  i.state = "expired";
  EXPECT_TRUE(i.expired());

  PlanList p;
  EXPECT_FALSE(p.payable());
  p.methods = {"card"};
  EXPECT_TRUE(p.payable());
  // A price alone is not enough; a country to sell in is needed too.
  p.dedicatedIpPriceCents = 1;
  EXPECT_FALSE(p.sellsDedicatedIp());
  p.dedicatedIpCountries = {"DE"};
  EXPECT_TRUE(p.sellsDedicatedIp());
  p.dedicatedIpPriceCents = 0;
  EXPECT_FALSE(p.sellsDedicatedIp());
}

TEST(TrayStatus, EqualityAndHashCoverAllFourFields) {
  const TrayStatus a{"connected", "Connected 00:01", "Sweden", "Disconnect"};
  std::unordered_set<TrayStatus> seen{a};
  EXPECT_TRUE(seen.count(TrayStatus{a}));
  // The unary plus turns each lambda into a plain function pointer; without it the four would have
  // different types and the braced list would not compile.
  for (auto change :
       {+[](TrayStatus& s) { s.state = "error"; },
        +[](TrayStatus& s) { s.title = "Connected 00:02"; },
        +[](TrayStatus& s) { s.detail.reset(); }, +[](TrayStatus& s) { s.action = "Connect"; }}) {
    TrayStatus b = a;
    change(b);
    EXPECT_NE(a, b);
    // A hash set would allow equal hashes for unequal values; the test asks for more, so that a
    // field left out of the hash shows up.
    EXPECT_NE(a.hash(), b.hash());
  }
}

TEST(UiError, TextForms) {
  EXPECT_EQ(UiError::serviceDown().text(), "the VEXO service is not running");
  EXPECT_EQ(UiError::daemonRefused("no such location").text(), "no such location");
  EXPECT_EQ(UiError::serviceNeeded({}).text(),
            "VEXO needs its background service on this device to sign in.");
  EXPECT_EQ(UiError::accountRefused("expired").text(), "expired");
  EXPECT_EQ(UiError::paymentsUnavailable().text(), "Paying for time in the app is not ready yet.");
  EXPECT_EQ(UiError::setupCancelled().text(), "");
}

}  // namespace
}  // namespace vexo::ui
