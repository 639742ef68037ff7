// The real app against the real daemon: the UI's start-up over the built native library, the
// root view in an offscreen window, and vexo-daemon --simulated on a private socket. What the
// screens show is checked against what the daemon reports over its own socket.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <csignal>
#include <cstdlib>

#include "testing/daemon_process.h"
#include "ui/account/account_view.h"
#include "ui/app/app_harness.h"
#include "ui/bridge/scripted_daemon.h"
#include "ui/danger/danger_view.h"
#include "ui/purchase/purchase_view.h"
#include "ui/quick/quick_test.h"
#include "ui/settings/settings_view.h"

namespace vexo::ui::app {
namespace {

const QString kShots = QStringLiteral(VEXO_SCREENSHOT_DIR);
using vexo::testing::DaemonProcess;
using vexo::testing::Scratch;

// Opens a connection of its own for each call, so the answer does not pass through the UI under
// test.
std::string stateOf(const std::string& socket) {
  vexo::testing::Connection c(socket);
  return std::string(
      vexo::testing::status_of(c.ask(ipc::Request{ipc::Request::Status{}})).state.json_name());
}

// Gives each test a scratch directory with its own daemon, socket and settings. Members are
// destroyed in reverse order, so the daemon object goes before the directory it works in.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = (dir_ / "vexo.sock").string();
    startDaemon();
  }
  // Also used to restart: the socket and settings paths stay the same, so an open harness can find
  // the new daemon, which reads the old one's settings. A caller that stopped the old daemon waits
  // for its exit first, so that two processes never share these paths. A failed ASSERT here leaves
  // only this helper, not the test body that called it.
  void startDaemon() {
    daemon_ = std::make_unique<DaemonProcess>(
        dir_.path(), std::vector<std::string>{"--simulated", "--socket", socket_, "--settings",
                                              (dir_ / "settings").string()});
    ASSERT_TRUE(daemon_->wait_listening()) << daemon_->err();
  }
  Scratch dir_;
  std::string socket_;
  std::unique_ptr<DaemonProcess> daemon_;
};

TEST_F(AppTest, SignsUpConnectsAndDisconnects) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.root().signIn()) << "a simulated daemon starts at the sign-in screen";
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  app.shot(kShots, "home-narrow", QSize(460, 760));

  // A real click on the power button.
  QQuickItem* power = findItem(app.window().contentItem(), QStringLiteral("power-button"));
  ASSERT_TRUE(power);
  // The item's centre is in its own coordinates, while the click needs the window's. Sending it to
  // the window also tests that nothing lies over the button.
  const QPointF centre = power->mapToScene(QPointF(power->width() / 2, power->height() / 2));
  QTest::mouseClick(&app.window(), Qt::LeftButton, {}, centre.toPoint());
  ASSERT_TRUE(app.showsTitle("Connected"));
  EXPECT_EQ(stateOf(socket_), "connected");
  const QImage wide = app.shot(kShots, "home-connected-wide", QSize(1080, 700));
  EXPECT_TRUE(findItem(app.window().contentItem(), QStringLiteral("sidebar"))->isVisible());
  // Samples near the left edge at half of the 700 px height. The mask drops the alpha byte: an
  // opaque 0xFF0E0C0F compares as 0x0E0C0F.
  EXPECT_EQ(QColor(wide.pixel(6, 350)).rgb() & 0xFFFFFF, 0x0E0C0Fu);

  app.home()->pressPower();
  ASSERT_TRUE(app.showsTitle("Not connected"));
  EXPECT_EQ(stateOf(socket_), "disconnected");
}

TEST_F(AppTest, ServiceNotRunningWhileTheDaemonIsDownAndBackWhenItReturns) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  // SIGKILL cannot be handled, so the daemon gets no chance to say goodbye and the UI has to
  // notice the loss itself. The same harness stays open throughout, which makes the last check one
  // of reconnecting, not of a fresh start.
  daemon_->send_signal(SIGKILL);
  daemon_->wait_exit();
  ASSERT_TRUE(app.showsTitle("Service not running"));
  startDaemon();
  EXPECT_TRUE(app.showsTitle("Not connected"));
}

TEST_F(AppTest, SettingsSurviveADaemonRestart) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  app.home()->selectPage(views::HomeView::SettingsPage);
  auto* settings = qobject_cast<views::SettingsView*>(app.home()->wideSettings());
  ASSERT_TRUE(settings);
  settings->change(static_cast<int>(SettingKey::autoConnect), true);
  // Waits until the view reports the switch as on before the daemon is stopped; otherwise the
  // SIGTERM could overtake the change. A list without the autoConnect row counts as not yet.
  ASSERT_TRUE(waitFor([&] {
    for (const QVariant& row : settings->connection()) {
      const QVariantMap r = row.toMap();
      if (r.value("key").toInt() == static_cast<int>(SettingKey::autoConnect))
        return r.value("on").toBool();
    }
    return false;
  }));
  daemon_->send_signal(SIGTERM);
  daemon_->wait_exit();
  startDaemon();
  // Asks the new daemon process directly, so neither the old daemon's memory nor the UI's view of
  // the setting can satisfy the check.
  vexo::testing::Connection c(socket_);
  EXPECT_TRUE(vexo::testing::status_of(c.ask(ipc::Request{ipc::Request::Status{}})).auto_connect);
}

TEST_F(AppTest, TwoSwitchesDuringTheCrossFadeLeaveOneScreen) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  // Lets the transition from sign-up finish, so that only the two switches below overlap.
  waitFor([] { return false; }, 600);
  QQuickItem* root = app.window().contentItem();
  // Copied by value, so it stays usable whatever account() returns after signedOut().
  const Account account = *app.root().app().account();
  app.root().app().signedOut();
  waitFor([] { return false; }, 100);  // within the 260 ms cross-fade
  app.root().app().signedIn(account);
  waitFor([] { return false; }, 1000);
  // countOf() includes hidden items, so a screen that faded out but was never removed would show
  // up here. A sum of 1 together with one HomeScreen means that no SignInGate is left.
  EXPECT_EQ(countOf(root, "HomeScreen") + countOf(root, "SignInGate"), 1);
  EXPECT_EQ(countOf(root, "HomeScreen"), 1);
}

TEST_F(AppTest, TheNewNumberDialogOutlivesTheScreenTheNewNumberReplaces) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  const std::string before = app.root().app().account()->number;
  for (const QSize size : {QSize(1080, 700), QSize(460, 760)}) {
    SCOPED_TRACE(size.width());
    app.window().resize(size);
    views::AccountView* page = nullptr;
    // A wide home holds the account page itself, while a narrow one hands it out through pushPage,
    // so that signal is connected before openAccount(). home() is asked for anew in each round
    // because a new number replaces the screen.
    if (app.home()->isWide(size.width())) {
      app.home()->selectPage(views::HomeView::AccountPage);
      page = app.home()->wideAccount();
    } else {
      QObject::connect(app.home(), &views::HomeView::pushPage, app.home(),
                       [&page](QObject* p) { page = qobject_cast<views::AccountView*>(p); });
      app.home()->openAccount();
    }
    ASSERT_TRUE(waitFor([&] { return page != nullptr; }));
    page->askNewNumber();
    page->answer(true);
    ASSERT_TRUE(waitFor([&] { return app.root().app().account()->number != before; }));
    waitFor([] { return false; }, 1600);  // the old screen and its page are gone
    QQuickItem* shown = findItem(app.window().contentItem(), "new-number-shown");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(findText(shown, QString::fromStdString(app.root().app().account()->number)));
    // Searched under the dialog, not the whole window, so a button of the same name elsewhere
    // cannot be taken for it.
    QQuickItem* close = findItem(shown, "copy-and-close");
    ASSERT_TRUE(close);
    QTest::mouseClick(
        &app.window(), Qt::LeftButton, {},
        close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    // findItem() skips hidden items, so a dialog that is merely hidden counts as closed too. The
    // next check makes sure the root has also let go of the number.
    EXPECT_TRUE(waitFor([&] { return !findItem(app.window().contentItem(), "new-number-shown"); }));
    EXPECT_TRUE(app.root().newNumber().isEmpty());
  }
}

TEST_F(AppTest, ASimulatedPaymentAddsTime) {
  AppHarness app(socket_);
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  const Time before = app.root().app().account()->paidUntil;
  views::PurchaseView* dialog = nullptr;
  QObject::connect(app.home(), &views::HomeView::purchase, app.home(),
                   [&dialog](QObject* d) { dialog = qobject_cast<views::PurchaseView*>(d); });
  app.home()->addTime();
  // `dialog` stays null until the purchase signal arrives, so it is tested before payEnabled() is
  // called on it.
  ASSERT_TRUE(waitFor([&] { return dialog && dialog->payEnabled(); }));
  dialog->pay();
  // simulate() acts on the test invoice, so the test waits for that to exist after pay().
  ASSERT_TRUE(waitFor([&] { return dialog->testInvoice(); }));
  dialog->simulate();
  ASSERT_TRUE(waitFor([&] { return app.root().app().account()->paidUntil > before; }));
  // The difference must be exactly 30 * 86,400 = 2,592,000 s. Comparing with the earlier value
  // keeps the check free of the current time.
  EXPECT_EQ(app.root().app().account()->paidUntil - before, 30 * 86'400);
}

TEST(AppAgainstAScriptedDaemon, AStoppedSiteShowsTheDangerousSiteDialog) {
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  // Every request, whatever it asks, gets a freshly built status: connected, simulated and with
  // the stopped site. Only the reply to AllowSite leaves the site out; nothing is remembered for
  // later requests. `now` is captured once, so each reply names the same moment for the stop.
  ui::testing::ScriptedDaemon daemon([now](const ipc::Request& r) {
    ipc::Status s;
    s.state = TunnelState::connected();
    s.simulated = true;
    s.stopped = ipc::StoppedSite{"bad.example", now};
    if (r.get<ipc::Request::AllowSite>()) s.stopped.reset();
    return ui::testing::ScriptedDaemon::statusLine(s);
  });
  // Relies on the scripted daemon above having put its socket into VEXO_SOCKET, so it has to be
  // constructed first. The value is copied into a string before the harness sets the variable
  // again.
  AppHarness app(std::getenv("VEXO_SOCKET"));
  ASSERT_EQ(app.start(), std::nullopt);
  ASSERT_TRUE(app.signUp());
  views::DangerView* dialog = nullptr;
  QObject::connect(app.home(), &views::HomeView::dangerWarning, app.home(),
                   [&dialog](QObject* d) { dialog = qobject_cast<views::DangerView*>(d); });
  ASSERT_TRUE(waitFor([&] { return dialog != nullptr; }));
  EXPECT_EQ(dialog->site(), QStringLiteral("bad.example"));
  app.shot(kShots, "dangerous-site", QSize(460, 760));
  dialog->openAnyway();
  EXPECT_TRUE(waitFor([&] {
    // Looks at the raw lines the daemon received, so the test passes only if the choice really
    // left the UI as a request.
    for (const std::string& line : daemon.received()) {
      if (line.find("allow_site") != std::string::npos) return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace vexo::ui::app
