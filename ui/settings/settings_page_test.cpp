/*
 * Checks the settings page in three layers: the functions that build labels and rows, the update
 * and login rows, and SettingsScreen with its daemon and service manager. The builder tests fill a
 * SettingsInputs and compare the result. The others use fakes that answer from a queue or hold the
 * callback, so a test decides what is answered and, where it matters, when. An answer meant for a
 * screen's constructor must be queued before the screen is built, because the constructor already
 * asks for the status.
 */
#include "ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui {
namespace {

using std::chrono::minutes;
using testing::FakeDaemonClient;
using testing::FakeServiceManager;
using testing::HeldOpenAtLogin;

// The cases reach each branch: none, under an hour, one hour, whole hours and a remainder. 60
// against 120 checks the singular, and 1441 that hours run on past a day.
TEST(TimerLabel, Table) {
  const std::pair<std::optional<minutes>, std::string> cases[] = {
      {std::nullopt, "Never"},    {minutes(30), "30 min"},       {minutes(45), "45 min"},
      {minutes(60), "1 hour"},    {minutes(90), "1 h 30 min"},   {minutes(120), "2 hours"},
      {minutes(600), "10 hours"}, {minutes(1441), "24 h 1 min"},
  };
  for (const auto& [after, label] : cases) EXPECT_EQ(timerLabel(after), label);
}

// 90 is none of the six fixed choices, so a seventh entry is added and is the single current one.
// With no timer the list stays at six and Never, at index 0, is current.
TEST(TimerChoices, CurrentValueOutsideTheChoicesIsAddedLast) {
  const std::vector<TimerChoice> choices = timerChoices(minutes(90));
  ASSERT_EQ(choices.size(), 7u);
  EXPECT_EQ(choices.back(), (TimerChoice{"1 h 30 min", minutes(90), true}));
  for (size_t i = 0; i + 1 < choices.size(); ++i) EXPECT_FALSE(choices[i].current);

  const std::vector<TimerChoice> standard = timerChoices(std::nullopt);
  ASSERT_EQ(standard.size(), 6u);
  EXPECT_TRUE(standard[0].current);
  EXPECT_EQ(standard[5].label, "8 hours");
}

// The host is filled in so that a test can find it in the browser row's subtitle. Setup and login
// item keep their defaults and count as unread.
SettingsInputs inputs(std::optional<TunnelView> view) {
  SettingsInputs in;
  in.view = std::move(view);
  in.checkHost = "check.vexo.test";
  return in;
}

// Reduces rows to their keys, so a test compares presence and order without the texts.
std::vector<SettingKey> keys(const std::vector<SettingRow>& rows) {
  std::vector<SettingKey> out;
  for (const SettingRow& r : rows) out.push_back(r.key);
  return out;
}

// Takes one status through three steps: nothing offered, both protections offered, then warnings
// on with a certificate. The browser row joins at the last step, between the other two, as it
// needs warnThreats and not just warnThreatsAvailable.
TEST(SettingsRows, PresenceFollowsWhatTheDaemonOffers) {
  using K = SettingKey;
  TunnelView v{"connected"};
  EXPECT_EQ(keys(protectionRows(inputs(v))), std::vector<K>{});
  v.warnThreatsAvailable = true;
  v.blockAdsAvailable = true;
  EXPECT_EQ(keys(protectionRows(inputs(v))), (std::vector<K>{K::warnThreats, K::blockAds}));
  v.warnThreats = true;
  v.warningCertificate = "/var/lib/vexo/warnings/ca.pem";
  const std::vector<SettingRow> rows = protectionRows(inputs(v));
  EXPECT_EQ(keys(rows), (std::vector<K>{K::warnThreats, K::browserWarnings, K::blockAds}));
  // On because warningCertificate is set.
  EXPECT_TRUE(rows[1].on);
  EXPECT_NE(rows[1].subtitle.find("Check it at check.vexo.test."), std::string::npos);

  EXPECT_EQ(keys(connectionRows(inputs(v))),
            (std::vector<K>{K::autoConnect, K::disconnectAfter, K::localNetwork}));
  // The extra row goes before the local network row, not to the end.
  v.alwaysRequireAvailable = true;
  EXPECT_EQ(keys(connectionRows(inputs(v))), (std::vector<K>{K::autoConnect, K::disconnectAfter,
                                                             K::alwaysRequire, K::localNetwork}));
}

// The connection rows are shown even with no status, unlike the protection rows, which depend on
// what the daemon says it offers.
TEST(SettingsRows, WithoutAStatusTheConnectionRowsAreOffAndDisabled) {
  SettingsInputs in = inputs(std::nullopt);
  in.serviceDown = true;
  EXPECT_TRUE(protectionRows(in).empty());
  for (const SettingRow& r : connectionRows(in)) {
    EXPECT_FALSE(r.enabled) << r.title;
    EXPECT_FALSE(r.on) << r.title;
  }
  // An installed setup passes the first two tests of servicePill(), so serviceDown decides.
  in.setup = ServiceSetup::installed;
  EXPECT_EQ(servicePill(in), (ServicePill{"Stopped", ServicePill::Colour::warning}));
}

// A case without a pill expects no service row, and its button is not compared. The outdated case
// is also down, to check that setup wins over "Stopped". The two missing cases differ in
// canInstall alone, which turns the button off but keeps its label.
TEST(SettingsRows, ServiceRowPillAndButton) {
  using C = ServicePill::Colour;
  TunnelView v{"disconnected"};
  struct Case {
    std::optional<ServiceSetup> setup;
    bool down, simulated, canInstall;
    std::optional<ServicePill> pill;  // none: no service row
    ServiceButton button;
  };
  const Case cases[] = {
      {std::nullopt, false, false, true, std::nullopt, {}},
      {ServiceSetup::unsupported, false, false, true, std::nullopt, {}},
      {ServiceSetup::missing,
       false,
       false,
       true,
       ServicePill{"Not installed", C::secondary},
       {"Set up", ServiceButton::Action::install, true}},
      {ServiceSetup::missing,
       false,
       false,
       false,
       ServicePill{"Not installed", C::secondary},
       {"Set up", ServiceButton::Action::install, false}},
      {ServiceSetup::outdated,
       true,
       false,
       true,
       ServicePill{"Update ready", C::warning},
       {"Update", ServiceButton::Action::install, true}},
      {ServiceSetup::installed,
       false,
       true,
       true,
       ServicePill{"Test mode", C::secondary},
       {"Remove", ServiceButton::Action::remove, true}},
      {ServiceSetup::installed,
       false,
       false,
       true,
       ServicePill{"Running", C::green},
       {"Remove", ServiceButton::Action::remove, true}},
  };
  for (const Case& c : cases) {
    SettingsInputs in = inputs(v);
    in.setup = c.setup;
    in.serviceDown = c.down;
    in.view->simulated = c.simulated;
    in.canInstall = c.canInstall;
    // These inputs have no login item, so a non-empty list means the service row is there.
    const bool hasRow = !deviceRows(in).empty();
    EXPECT_EQ(hasRow, c.pill.has_value());
    if (!c.pill) continue;
    EXPECT_EQ(servicePill(in), *c.pill);
    EXPECT_EQ(serviceButton(in), c.button);
  }
}

TEST(SettingsRows, ServiceSubtitleNamesTheVersionWhenKnown) {
  SettingsInputs in = inputs(TunnelView{"disconnected"});
  in.setup = ServiceSetup::installed;
  EXPECT_EQ(deviceRows(in).back().subtitle, "Runs the tunnel in the background.");
  in.view->serviceVersion = "0.8.30";
  EXPECT_EQ(deviceRows(in).back().subtitle, "Runs the tunnel in the background. Version 0.8.30.");
}

// The install callback is kept in `pending`, so the test can look at the row between the press and
// the answer. After the failure the same button opens the download address.
TEST(UpdateRow, InstallSucceedsOrFallsBackToDownload) {
  Done<std::string> pending;
  std::vector<std::string> opened;
  AppUpdate update{"1.2.0", "https://example.test/vexo", std::nullopt,
                   [&](Done<std::string> d) { pending = std::move(d); }};
  UpdateRow row(update, [&](const std::string& u) { opened.push_back(u); });
  EXPECT_EQ(row.title(), "VEXO 1.2.0 is out");
  EXPECT_EQ(row.subtitle(), "A newer version is ready to download.");
  EXPECT_EQ(row.buttonLabel(), "Install");
  row.press();
  EXPECT_EQ(row.buttonLabel(), "Installing");
  EXPECT_FALSE(row.buttonEnabled());
  // The leading "Exception: " is dropped, and the rest follows "Not installed, " as one sentence.
  pending(Outcome<std::string>(Err(UiError::general("Exception: the package was changed"))));
  EXPECT_EQ(row.subtitle(), "Not installed, the package was changed.");
  EXPECT_EQ(row.buttonLabel(), "Download");
  row.press();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/vexo"});

  // A second row made from the same update starts without the error, which belongs to the first
  // row. Its install puts a new callback in `pending`, and it needs no openUrl because it never
  // falls back to the download.
  UpdateRow good(update, {});
  good.press();
  pending(Outcome<std::string>(std::string("ok")));
  EXPECT_EQ(good.subtitle(), "Installing now. VEXO closes and opens again by itself.");
  EXPECT_EQ(good.buttonLabel(), "Installing");
}

// state() is an optional<bool>: EXPECT_FALSE checks that it is empty, EXPECT_EQ with false that it
// holds false. The first is a hidden row, the second a shown switch that is off.
TEST(OpenAtLoginRow, HiddenUntilReadAndErrorsStayInTheRow) {
  HeldOpenAtLogin item;
  OpenAtLoginRow row(item);
  EXPECT_FALSE(row.state());
  item.answer(Outcome<std::optional<bool>>(std::optional<bool>(false)));
  EXPECT_EQ(row.state(), false);
  row.set(true);
  EXPECT_TRUE(row.busy());
  row.set(false);  // ignored while busy
  // The one waiting call is set(true): the read was answered before, and set(false) did not reach
  // the item.
  EXPECT_EQ(item.waiting.size(), 1u);
  item.answer(
      Outcome<std::optional<bool>>(Err(UiError::general("Exception: no autostart folder"))));
  EXPECT_EQ(row.error(), "No autostart folder.");
  // set() does not touch the state before the answer, so the failure leaves false in place.
  EXPECT_EQ(row.state(), false);
  EXPECT_FALSE(row.busy());

  HeldOpenAtLogin unreadable;
  OpenAtLoginRow hidden(unreadable);
  unreadable.answer(Outcome<std::optional<bool>>(Err(UiError::general("unsupported"))));
  EXPECT_FALSE(hidden.state());
}

/// A daemon client whose answers wait until the test releases them.
class SlowDaemon final : public DaemonClient {
 public:
  // Entries stay after their release, so an index is the call's place in the order of calls,
  // whatever was answered before.
  std::vector<std::pair<std::string, Done<TunnelView>>> waiting;
  void status(Done<TunnelView> d) override { keep("status", d); }
  void connect(const std::string&, Done<TunnelView> d) override { keep("connect", d); }
  void disconnect(Done<TunnelView> d) override { keep("disconnect", d); }
  void selectLocation(const std::string&, Done<TunnelView> d) override { keep("select", d); }
  void allowSite(const std::string&, Done<TunnelView> d) override { keep("allow", d); }
  void setAllowLan(bool on, Done<TunnelView> d) override { keep(on ? "lan on" : "lan off", d); }
  void setBlockAds(bool, Done<TunnelView> d) override { keep("ads", d); }
  void setWarnThreats(bool, Done<TunnelView> d) override { keep("threats", d); }
  void setBrowserWarnings(bool, Done<TunnelView> d) override { keep("browser", d); }
  void setAutoConnect(bool, Done<TunnelView> d) override { keep("auto", d); }
  void setAlwaysRequire(bool, Done<TunnelView> d) override { keep("require", d); }
  void setDisconnectAfter(std::optional<std::chrono::seconds> s, Done<TunnelView> d) override {
    keep("after " + (s ? std::to_string(s->count()) : std::string("never")), d);
  }
  // at() throws on an index that has no call, instead of reading past the end.
  void release(size_t i, Outcome<TunnelView> o) { waiting.at(i).second(std::move(o)); }

 private:
  void keep(std::string name, Done<TunnelView>& d) {
    waiting.emplace_back(std::move(name), std::move(d));
  }
};

// Index 0 is the constructor's status read, 1 the switch on and 2 the switch off; run() numbered
// them 1, 2 and 3. latest_ is 3, so the answer released first is applied and the two after it,
// both with allowLan on, are dropped.
TEST(SettingsScreen, OnlyTheLatestRequestsAnswerIsApplied) {
  SlowDaemon daemon;
  FakeServiceManager services;
  SettingsScreen screen(daemon, services);
  TunnelView on{"disconnected"};
  on.allowLan = true;
  TunnelView off{"disconnected"};
  screen.change(SettingKey::localNetwork, true);
  screen.change(SettingKey::localNetwork, false);
  daemon.release(2, Outcome<TunnelView>(off));
  daemon.release(1, Outcome<TunnelView>(on));  // the older answer comes last
  daemon.release(0, Outcome<TunnelView>(on));
  ASSERT_TRUE(screen.view());
  EXPECT_FALSE(screen.view()->allowLan);
}

TEST(SettingsScreen, ServiceDownDropsTheViewAndARefusalKeepsIt) {
  FakeDaemonClient daemon;
  FakeServiceManager services;
  SettingsScreen screen(daemon, services);
  EXPECT_EQ(daemon.calls, std::vector<std::string>{"status"});
  EXPECT_EQ(screen.setup(), ServiceSetup::installed);
  // Queued after construction, so the constructor's status read does not use it up.
  daemon.answers.push_back(
      Outcome<TunnelView>(Err(UiError::daemonRefused("not while connecting"))));
  screen.change(SettingKey::blockAds, true);
  EXPECT_EQ(screen.error(), "Not while connecting.");
  EXPECT_TRUE(screen.view());
  daemon.answers.push_back(Outcome<TunnelView>(Err(UiError::serviceDown())));
  screen.setDisconnectAfter(minutes(90));
  // 90 minutes reach the daemon as 5400 seconds.
  EXPECT_EQ(daemon.calls.back(), "setDisconnectAfter 5400");
  EXPECT_FALSE(screen.view());
  EXPECT_TRUE(screen.serviceDown());
  // The service-down branch leaves error_ alone, so the refusal's text is still there. The next
  // answer that succeeds clears it together with serviceDown().
  EXPECT_EQ(screen.error(), "Not while connecting.");
  screen.change(SettingKey::autoConnect, true);
  EXPECT_FALSE(screen.serviceDown());
  EXPECT_FALSE(screen.error());
}

// Both screens first read a status with a certificate; without one, removeService() would go
// straight to the uninstall.
TEST(SettingsScreen, RemovingTheServiceUntrustsFirstAndTrustsAgainOnCancel) {
  FakeDaemonClient daemon;
  TunnelView v{"disconnected"};
  v.warningCertificate = "/var/lib/vexo/warnings/ca.pem";
  daemon.answers.push_back(Outcome<TunnelView>(v));
  FakeServiceManager services;
  SettingsScreen screen(daemon, services);
  services.calls.clear();

  // Passes calls on to the shared fake, except uninstall(), which logs itself there and reports a
  // cancelled prompt. One log thus holds the whole order of calls.
  class CancellingManager final : public ServiceManager {
   public:
    FakeServiceManager& inner;
    explicit CancellingManager(FakeServiceManager& i) : inner(i) {}
    void check(Done<ServiceSetup> d) override { inner.check(std::move(d)); }
    void install(Done<void> d) override { inner.install(std::move(d)); }
    void uninstall(Done<void> d) override {
      inner.calls.push_back("uninstall");
      d(Outcome<void>(Err(UiError::setupCancelled())));
    }
    void trustCertificate(const std::string& p, Done<bool> d) override {
      inner.trustCertificate(p, std::move(d));
    }
    void untrustCertificate(const std::string& p, Done<void> d) override {
      inner.untrustCertificate(p, std::move(d));
    }
  } cancelling(services);
  daemon.answers.push_back(Outcome<TunnelView>(v));
  SettingsScreen cancelled(daemon, cancelling);
  // Drops the constructor's own check from the log, so the list below is the whole removal. It has
  // no "check" at its end because a cancel stops service() early.
  services.calls.clear();
  cancelled.removeService();
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"untrust /var/lib/vexo/warnings/ca.pem", "uninstall",
                                      "trust /var/lib/vexo/warnings/ca.pem"}));
  EXPECT_FALSE(cancelled.error());

  // This uninstall is not cancelled, so service() goes on to read the setup again.
  screen.removeService();
  EXPECT_EQ(services.calls.back(), "check");
}

// service() sets the error, then reads the setup and the status again. The queued service-down
// answer goes to that second status read, whose branch keeps error_, so the text stays; a status
// read that succeeds would clear it.
TEST(SettingsScreen, FailedInstallShowsItsTextUntilAStatusReadSucceeds) {
  FakeDaemonClient daemon;
  FakeServiceManager services;
  services.installAnswer = Outcome<void>(Err(UiError::general("Exception: the script failed")));
  SettingsScreen screen(daemon, services);
  daemon.answers.push_back(Outcome<TunnelView>(Err(UiError::serviceDown())));
  screen.installService();
  EXPECT_EQ(screen.error(), "The script failed.");
  EXPECT_TRUE(screen.serviceDown());
}

}  // namespace
}  // namespace vexo::ui
