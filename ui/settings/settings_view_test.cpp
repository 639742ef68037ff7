/*
 * Tests SettingsView over its own status, with fakes for the daemon, the service manager and the
 * login item. The held fakes answer only when a test tells them to, so a test can look at the page
 * before and after each answer. Rows are read as QML gets them, as maps found by their key's
 * number.
 */
#include "ui/settings/settings_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/testing/fakes.h"
#include "ui/testing/screen_fakes.h"

namespace vexo::ui::views {
namespace {

// Gives nullopt when no row has the key, so comparing with false also proves that the row exists.
// A field name missing from the map reads as false.
std::optional<bool> rowField(const QVariantList& rows, SettingKey key, const char* field) {
  for (const QVariant& row : rows) {
    const QVariantMap r = row.toMap();
    if (r.value("key").toInt() == static_cast<int>(key)) return r.value(field).toBool();
  }
  return std::nullopt;
}

std::optional<bool> rowOn(const QVariantList& rows, SettingKey key) {
  return rowField(rows, key, "on");
}

// The views hold references to these fakes. A test's local views are destroyed before the
// fixture's members, which keeps those references valid.
struct SettingsViewTest : ::testing::Test {
  std::unique_ptr<SettingsView> open() {
    return std::make_unique<SettingsView>(ownSettings(daemon, services, "check.vexo.test"), login,
                                          std::nullopt, nullptr);
  }
  testing::HeldDaemonClient daemon;
  testing::FakeServiceManager services;
  testing::FixedOpenAtLogin login;
};

TEST_F(SettingsViewTest, AStatusTheDaemonSendsReachesTheRowsAndTheSignal) {
  auto view = open();
  QSignalSpy changed(view.get(), &SettingsView::changed);
  TunnelView first{"disconnected"};
  daemon.reply(first);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(rowOn(view->connection(), SettingKey::autoConnect), false);

  // Emptied so that the next count covers only the switch's change and not the first status.
  changed.clear();
  view->change(static_cast<int>(SettingKey::autoConnect), true);
  TunnelView on = first;
  on.autoConnect = true;
  daemon.reply(on);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(rowOn(view->connection(), SettingKey::autoConnect), true);
  EXPECT_EQ(daemon.calls.back(), "setAutoConnect true");
}

TEST_F(SettingsViewTest, TheOpenAtLoginSwitchIsDisabledWhileItsChangeRuns) {
  // Declared before the view, which refers to it and so must be destroyed first.
  testing::HeldOpenAtLogin held;
  SettingsView view(ownSettings(daemon, services, "check.vexo.test"), held, std::nullopt, nullptr);
  // Answers the first read of the login item with "off"; the row is enabled from here on, without
  // any reply from the daemon.
  held.answer(Outcome<std::optional<bool>>(std::optional<bool>(false)));
  EXPECT_EQ(rowField(view.device(), SettingKey::openAtLogin, "enabled"), true);
  view.change(static_cast<int>(SettingKey::openAtLogin), true);
  // The change has been sent but not answered, so the row is busy.
  EXPECT_EQ(rowField(view.device(), SettingKey::openAtLogin, "enabled"), false);
  held.answer(Outcome<std::optional<bool>>(std::optional<bool>(true)));
  EXPECT_EQ(rowField(view.device(), SettingKey::openAtLogin, "enabled"), true);
  EXPECT_EQ(rowOn(view.device(), SettingKey::openAtLogin), true);
}

TEST_F(SettingsViewTest, EveryRowHasItsOwnIcon) {
  TunnelView v{"connected"};
  v.warnThreatsAvailable = v.warnThreats = v.blockAdsAvailable = v.alwaysRequireAvailable = true;
  v.warningCertificate = "/var/lib/vexo/warnings/ca.pem";
  // Set before open(), because the page reads its status when it opens.
  services.setup = ServiceSetup::installed;
  auto view = open();
  daemon.reply(v);
  QStringList icons;
  for (const QVariantList& rows : {view->protection(), view->connection(), view->device()}) {
    for (const QVariant& row : rows) icons << row.toMap().value("icon").toString();
  }
  // One icon for each of the nine keys that iconOf() handles. The set below drops duplicates, so
  // equal sizes mean that no two rows share an icon.
  EXPECT_EQ(icons.size(), 9);
  EXPECT_FALSE(icons.contains(QString()));
  EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), icons.size());
}

TEST_F(SettingsViewTest, TheServiceButtonDoesWhatTheControllerSaysWhateverItsLabel) {
  struct Case {
    ServiceSetup setup;
    const char* label;
    bool removes;
    const char* call;
  };
  const Case cases[] = {
      {ServiceSetup::missing, "Set up", false, "install"},
      {ServiceSetup::outdated, "Update", false, "install"},
      {ServiceSetup::installed, "Remove", true, "uninstall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    services.setup = c.setup;
    services.calls.clear();
    auto view = open();
    daemon.replyAll(TunnelView{"disconnected"});
    EXPECT_EQ(view->serviceLabel(), c.label);
    EXPECT_EQ(view->serviceRemoves(), c.removes);
    view->serviceButton();
    daemon.replyAll(TunnelView{"disconnected"});
    // Searched through the whole log, so the test doesn't depend on other calls made before or
    // after it.
    EXPECT_NE(std::find(services.calls.begin(), services.calls.end(), c.call),
              services.calls.end());
  }
}

TEST_F(SettingsViewTest, AnUpdateRowShowsOnlyWithAnUpdate) {
  auto none = open();
  EXPECT_FALSE(none->hasUpdate());
  AppUpdate update;
  update.version = "1.5.0";
  update.url = "https://vexo.example/download";
  SettingsView with(ownSettings(daemon, services, "check.vexo.test"), login, update, nullptr);
  // True without follow(), because the constructor makes the update row before its first snapshot.
  EXPECT_TRUE(with.hasUpdate());
  EXPECT_EQ(with.updateTitle(), "VEXO 1.5.0 is out");
}

}  // namespace
}  // namespace vexo::ui::views
