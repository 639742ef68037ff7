// The real app against the real daemon: the UI's start-up over the built native library, the
// root view in an offscreen window, and vexo-daemon --simulated on a private socket. What the
// screens show is checked against what the daemon reports over its own socket.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "testing/daemon_process.h"
#include "ui/app/native_bridge.h"
#include "ui/app/ui_main.h"
#include "ui/bridge/native_lib.h"
#include "ui/bridge/scripted_daemon.h"
#include "ui/channels/mac_open_at_login.h"
#include "ui/channels/mac_service_manager.h"
#include "ui/channels/native_tray.h"
#include "ui/channels/tool_runner.h"
#include "ui/quick/quick_test.h"
#include "ui/theme/palette.h"
#include "ui/views/page_views.h"
#include "ui/views/qt_scheduler.h"
#include "ui/views/settings_view.h"

namespace vexo::ui::app {
namespace {

using vexo::testing::DaemonProcess;
using vexo::testing::Scratch;

/// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms = 10'000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    ui::testing::spin(20);
  }
  return true;
}

QQuickItem* findItem(QQuickItem* in, const QString& name) {
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

/// The UI as VEXO runs it, without the shell's window and tray.
class App {
 public:
  explicit App(const std::string& socket) : tray_(m_), services_(m_, tools_), login_(m_) {
    ::setenv("VEXO_SOCKET", socket.c_str(), 1);
    view_.setResizeMode(QQuickView::SizeRootObjectToView);
    prepareEngine(*view_.engine());
    view_.setSource(rootView());
    view_.resize(460, 760);
    view_.show();
  }
  ~App() { ::unsetenv("VEXO_SOCKET"); }

  /// Starts the UI; false when the library or the first screen did not come.
  bool start() {
    Platform p;
    p.tray = &tray_;
    p.services = &services_;
    p.openAtLogin = &login_;
    p.timers = &timers_;
    p.clock = &clock_;
    p.random = &random_;
    p.openUrl = [](const std::string&) {};
    p.checkHost = "check.vexo.test";
    std::optional<std::string> failed;
    startUp(bridge_, p, [this, &failed](Result<std::unique_ptr<UiApp>, std::string> r) {
      if (!r) {
        failed = r.error();
        return;
      }
      app_ = std::move(r.value());
      app_->shown = [this](UiApp& a) {
        view_.rootObject()->setProperty("app", QVariant::fromValue<QObject*>(a.view()));
      };
      app_->begin();
    });
    const bool came = waitFor([&] { return failed || (app_ && app_->view()); });
    EXPECT_FALSE(failed) << *failed;
    return came && !failed;
  }

  views::AppView& root() { return *app_->view(); }
  views::HomeView* home() { return qobject_cast<views::HomeView*>(root().home()); }
  QString title() { return home() ? home()->state().value("title").toString() : QString(); }
  bool showsTitle(const QString& t, int ms = 10'000) {
    return waitFor([&] { return title() == t; }, ms);
  }
  QQuickView& window() { return view_; }
  QImage shot(const QString& name, QSize size) {
    view_.resize(size);
    ui::testing::spin(400);
    QImage image = view_.grabWindow();
    QDir().mkpath(QStringLiteral(VEXO_SCREENSHOT_DIR));
    image.save(QStringLiteral(VEXO_SCREENSHOT_DIR "/app-") + name + QStringLiteral(".png"));
    return image;
  }

  /// Signs up in the test mode through the sign-in screen and its new-number dialog.
  bool signUp() {
    auto* signIn = qobject_cast<views::SignInView*>(root().signIn());
    if (!signIn) return false;
    views::NewNumberView* dialog = nullptr;
    QObject::connect(signIn, &views::SignInView::newNumber, signIn,
                     [&dialog](QObject* d) { dialog = qobject_cast<views::NewNumberView*>(d); });
    signIn->create();
    if (!waitFor([&] { return dialog != nullptr; })) return false;
    if (root().home()) return false;  // home only after "I saved it"
    dialog->saved();
    return waitFor([&] { return home() != nullptr; });
  }

 private:
  Messenger m_;
  ProcessToolRunner tools_;
  NativeTray tray_;
  MacServiceManager services_;
  MacOpenAtLogin login_;
  QtScheduler timers_;
  SystemClock clock_;
  SecureRandom random_;
  NativeStartupBridge bridge_{bridge::NativeLib::instance()};
  std::unique_ptr<UiApp> app_;
  QQuickView view_;
};

std::string stateOf(const std::string& socket) {
  vexo::testing::Connection c(socket);
  return std::string(
      vexo::testing::status_of(c.ask(ipc::Request{ipc::Request::Status{}})).state.json_name());
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = (dir_ / "vexo.sock").string();
    startDaemon();
  }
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
  App app(socket_);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.root().signIn()) << "a simulated daemon starts at the sign-in screen";
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  app.shot("home-narrow", QSize(460, 760));

  // A real click on the power button.
  QQuickItem* power = findItem(app.window().contentItem(), QStringLiteral("power-button"));
  ASSERT_TRUE(power);
  const QPointF centre = power->mapToScene(QPointF(power->width() / 2, power->height() / 2));
  QTest::mouseClick(&app.window(), Qt::LeftButton, {}, centre.toPoint());
  ASSERT_TRUE(app.showsTitle("Connected"));
  EXPECT_EQ(stateOf(socket_), "connected");
  const QImage wide = app.shot("home-connected-wide", QSize(1080, 700));
  EXPECT_TRUE(findItem(app.window().contentItem(), QStringLiteral("sidebar"))->isVisible());
  EXPECT_EQ(QColor(wide.pixel(6, 350)).rgb() & 0xFFFFFF, 0x0E0C0Fu);

  app.home()->pressPower();
  ASSERT_TRUE(app.showsTitle("Not connected"));
  EXPECT_EQ(stateOf(socket_), "disconnected");
}

TEST_F(AppTest, ServiceNotRunningWhileTheDaemonIsDownAndBackWhenItReturns) {
  App app(socket_);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  daemon_->send_signal(SIGKILL);
  daemon_->wait_exit();
  ASSERT_TRUE(app.showsTitle("Service not running"));
  startDaemon();
  EXPECT_TRUE(app.showsTitle("Not connected"));
}

TEST_F(AppTest, SettingsSurviveADaemonRestart) {
  App app(socket_);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.signUp());
  ASSERT_TRUE(app.showsTitle("Not connected"));
  app.home()->selectPage(1);
  auto* settings = qobject_cast<views::SettingsView*>(app.home()->wideSettings());
  ASSERT_TRUE(settings);
  settings->change(static_cast<int>(SettingKey::autoConnect), true);
  ASSERT_TRUE(waitFor([&] {
    for (const QVariant& row : settings->state().value("connection").toList()) {
      const QVariantMap r = row.toMap();
      if (r.value("key").toInt() == static_cast<int>(SettingKey::autoConnect))
        return r.value("on").toBool();
    }
    return false;
  }));
  daemon_->send_signal(SIGTERM);
  daemon_->wait_exit();
  startDaemon();
  vexo::testing::Connection c(socket_);
  EXPECT_TRUE(vexo::testing::status_of(c.ask(ipc::Request{ipc::Request::Status{}})).auto_connect);
}

TEST_F(AppTest, ASimulatedPaymentAddsTime) {
  App app(socket_);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.signUp());
  const Time before = app.root().app().account()->paidUntil;
  views::PurchaseView* dialog = nullptr;
  QObject::connect(app.home(), &views::HomeView::purchase, app.home(),
                   [&dialog](QObject* d) { dialog = qobject_cast<views::PurchaseView*>(d); });
  app.home()->addTime();
  ASSERT_TRUE(waitFor([&] { return dialog && dialog->state().value("payEnabled").toBool(); }));
  dialog->pay();
  ASSERT_TRUE(waitFor([&] { return dialog->state().value("testInvoice").toBool(); }));
  dialog->simulate();
  ASSERT_TRUE(waitFor([&] { return app.root().app().account()->paidUntil > before; }));
  EXPECT_EQ(app.root().app().account()->paidUntil - before, 30 * 86'400);
}

TEST(AppAgainstAScriptedDaemon, AStoppedSiteShowsTheDangerousSiteDialog) {
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  ui::testing::ScriptedDaemon daemon([now](const ipc::Request& r) {
    ipc::Status s;
    s.state = TunnelState::connected();
    s.simulated = true;
    s.stopped = ipc::StoppedSite{"bad.example", now};
    if (r.get<ipc::Request::AllowSite>()) s.stopped.reset();
    return ui::testing::ScriptedDaemon::statusLine(s);
  });
  App app(std::getenv("VEXO_SOCKET"));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.signUp());
  views::DangerView* dialog = nullptr;
  QObject::connect(app.home(), &views::HomeView::dangerWarning, app.home(),
                   [&dialog](QObject* d) { dialog = qobject_cast<views::DangerView*>(d); });
  ASSERT_TRUE(waitFor([&] { return dialog != nullptr; }));
  EXPECT_EQ(dialog->site(), QStringLiteral("bad.example"));
  app.shot("dangerous-site", QSize(460, 760));
  dialog->openAnyway();
  EXPECT_TRUE(waitFor([&] {
    for (const std::string& line : daemon.received()) {
      if (line.find("allow_site") != std::string::npos) return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace vexo::ui::app
