/*
 * Checks the layout functions against a real HomeScreen running on fakes. Each case builds a
 * `Shown`, which starts the screen at a fixed time and answers its first status request, then
 * compares the whole description or its texts. Since the clock belongs to the fakes, expected
 * days, clock texts and timers are exact.
 */
#include "ui/home/home_layout.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"
#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui {
namespace {

// All times in the tests are offsets in seconds from this one.
constexpr Time kNow = 1'800'000'000;
constexpr Time kDay = 86'400;

TEST(DisconnectsIn, Table) {
  // Covers a timer already past due, both sides of the first minute, rounding up (61 s is 2 min)
  // and whole hours, where the minutes are dropped.
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "Disconnects in less than a minute"},
      {59, "Disconnects in less than a minute"},
      {61, "Disconnects in 2 min"},
      {3600, "Disconnects in 1 h"},
      {3661, "Disconnects in 1 h 2 min"},
      {3540, "Disconnects in 59 min"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(disconnectsIn(s), text) << s;
}

TEST(WideLayout, SwitchesAt820) {
  EXPECT_TRUE(wideLayout(820));
  EXPECT_FALSE(wideLayout(819));
}

/// A started screen fed one status (or none: the service is down).
struct Shown : testing::FakeUi {
  explicit Shown(std::optional<TunnelView> view, Time paidUntil = kNow + 30 * kDay,
                 ServiceSetup setup = ServiceSetup::installed)
      : FakeUi(kNow) {
    // Set before the screen is built, so the screen cannot see another setup first.
    services.setup = setup;
    screen = std::make_unique<HomeScreen>(
        testing::homeInputs(Account{"VEXO 1234 5678 9012 3456", paidUntil, true}), HomeDialogs{},
        clients, runtime);
    // Has to come before the reply, which answers the status request that starting the screen
    // makes.
    screen->start();
    if (view) {
      daemon.reply(*view);
    } else {
      daemon.reply(Err(UiError::serviceDown()));
    }
  }
  // Belongs to the derived struct, so the screen is destroyed before the fakes in the base that it
  // refers to.
  std::unique_ptr<HomeScreen> screen;
};

std::vector<std::string> texts(const std::vector<HomeNote>& notes) {
  std::vector<std::string> out;
  for (const HomeNote& n : notes) out.push_back(n.text);
  return out;
}

TEST(HomeNotes, TimeNoteByDaysLeft) {
  // The 5 extra seconds keep each case just past a whole day, as days are counted in full: 3 days
  // and 5 s is 3 and gets a note, 4 days and 5 s is 4 and gets none. The last case has expired.
  const std::tuple<Time, std::vector<std::string>> cases[] = {
      {kNow + kDay / 2, {"Your time runs out today."}},
      {kNow + kDay + 5, {"Your time runs out in 1 day."}},
      {kNow + 3 * kDay + 5, {"Your time runs out in 3 days."}},
      {kNow + 4 * kDay + 5, {}},
      {kNow - 1, {}},
  };
  for (const auto& [paid, notes] : cases) {
    Shown s(TunnelView{"disconnected"}, paid);
    EXPECT_EQ(texts(homeNotes(*s.screen)), notes);
  }
}

TEST(HomeNotes, ServiceUpdateErrorTestModeAndKillSwitch) {
  TunnelView v{"connected"};
  v.serviceVersion = "1.3.0";
  Shown s(v, kNow + 30 * kDay, ServiceSetup::outdated);
  EXPECT_EQ(texts(homeNotes(*s.screen)),
            (std::vector<std::string>{
                "VEXO service 1.3.0 is installed. Update to 1.4.0.",
                "Kill switch is off. If the tunnel drops, traffic goes out directly."}));
  EXPECT_EQ(homeNotes(*s.screen)[0].action, NoteAction::installService);

  // The setup still says outdated, but the version now equals the app's, which selects the other
  // wording. Being simulated swaps the kill switch note for the test mode one.
  v.serviceVersion = "1.4.0";
  v.simulated = true;
  Shown t(v, kNow + 30 * kDay, ServiceSetup::outdated);
  EXPECT_EQ(texts(homeNotes(*t.screen)),
            (std::vector<std::string>{
                "This app carries VEXO service 1.4.0.",
                "Test mode: the service simulates the tunnel. No traffic is routed."}));
}

TEST(StatusBlock, ConnectedParts) {
  TunnelView v{"connected"};
  v.country = "Atlantis";
  v.connectedSince = kNow - 5;
  v.disconnectAt = kNow + 61;
  Shown s(v);
  StatusBlock b = statusBlock(*s.screen, s.clock);
  EXPECT_TRUE(b.locationPart);
  EXPECT_EQ(b.country, (CountryLine{std::nullopt, "Atlantis"})) << "not built in: no flag";
  // Connected 5 s ago; the timer has 61 s left and rounds up to 2 min.
  EXPECT_EQ(b.clock, "00:00:05");
  EXPECT_EQ(b.disconnectsIn, "Disconnects in 2 min");

  Shown bare(TunnelView{"connected"});
  // Comparing with a default block also proves that no button, error or exposure row slipped in.
  EXPECT_EQ(statusBlock(*bare.screen, bare.clock), StatusBlock{}) << "no location part at all";
}

TEST(StatusBlock, ServiceButtonAndAddTime) {
  Shown missing(std::nullopt, kNow + kDay * 30, ServiceSetup::missing);
  StatusBlock b = statusBlock(*missing.screen, missing.clock);
  EXPECT_EQ(b.serviceButton, "Set up");
  EXPECT_TRUE(b.serviceButtonEnabled);
  EXPECT_FALSE(b.addTime) << "service down: no add-time button";

  Shown unsupported(std::nullopt, kNow + kDay, ServiceSetup::unsupported);
  // The service is down here too, but where it is unsupported there is nothing to set up or
  // restart.
  EXPECT_FALSE(statusBlock(*unsupported.screen, unsupported.clock).serviceButton);

  Shown expired(TunnelView{"disconnected"}, kNow - 1);
  b = statusBlock(*expired.screen, expired.clock);
  EXPECT_TRUE(b.addTime);
  EXPECT_FALSE(b.connectTo);
  // Expired time is handled by the button alone, so the "runs out" note must be absent.
  EXPECT_TRUE(homeNotes(*expired.screen).empty());
}

TEST(Sidebar, StatusCardByPage) {
  TunnelView v{"connected"};
  v.simulated = true;
  Shown s(v);
  SidebarStatus side = sidebarStatus(*s.screen);
  EXPECT_FALSE(side.title) << "the home page shows the title itself";
  s.screen->selectPage(HomePage::settings);
  // Opening the settings page asks for the status again, and this answers it.
  s.daemon.reply(v);
  side = sidebarStatus(*s.screen);
  EXPECT_EQ(side, (SidebarStatus{SidebarStatus::Dot::accent, false, "Connected", "test mode"}));

  TunnelView c{"connecting"};
  Shown p(c);
  p.screen->selectPage(HomePage::account);
  // With no new request, the sidebar must work from the status received before the page changed.
  EXPECT_TRUE(p.daemon.pending.empty()) << "the account page reads no status";
  side = sidebarStatus(*p.screen);
  EXPECT_TRUE(side.pulse);
  EXPECT_EQ(side.title, "Connecting");
}

}  // namespace
}  // namespace vexo::ui
