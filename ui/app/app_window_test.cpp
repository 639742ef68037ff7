// The whole app in a real window under Xvfb with a private D-Bus session and a tray host, driven
// with xdotool: real clicks sign up and press the power button, the daemon connects, and the
// tray's menu follows; a new number's dialog stays and a wide settings switch shows what the
// daemon took, read off the window's pixels. Where to click is read off the same QML drawn
// offscreen at the window's size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QTest>

#include "shell/status_watcher.h"
#include "testing/daemon_process.h"
#include "ui/app/app_harness.h"

namespace vexo::ui::app {
namespace {

using vexo::testing::DaemonProcess;
using vexo::testing::Scratch;

const QSize kWindow(1080, 700);  // the main window's first size

QPoint centreOf(QQuickItem* item) {
  if (!item) return {};
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QPoint centreOf(QQuickItem* root, const char* name) {
  return centreOf(findItem(root, QString::fromLatin1(name)));
}

QRect boundsOf(QQuickItem* item) {
  if (!item) return {};
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
}

/// The layer the dialogs are drawn on.
QQuickItem* overlayOf(QQuickWindow& window) {
  for (QQuickItem* child : window.contentItem()->childItems()) {
    if (QString::fromLatin1(child->metaObject()->className()).contains("Overlay")) return child;
  }
  return nullptr;
}

struct Spots {
  QPoint create, saved, power;
  QPoint accountNav, settingsNav, newNumber, confirm, copyAndClose;
  QRect newNumberCard, autoConnectSwitch;
  QPoint home, account, deleteAccount, no, yes;  // the wide pages and the delete question
};

/// Where the buttons are: the sign-in screen after its intro, the new-number dialog and the
/// home screen, drawn offscreen at the window's size against a daemon of their own.
Spots measure(const std::string& socket) {
  Spots s;
  AppHarness h(socket);
  h.window().resize(kWindow);
  EXPECT_EQ(h.start(), std::nullopt);
  auto* signIn = qobject_cast<views::SignInView*>(h.root().signIn());
  if (!signIn) return s;
  waitFor([&] { return !signIn->playing(); });
  waitFor([] { return false; }, 300);
  s.create = centreOf(h.window().contentItem(), "create-button");
  views::NewNumberView* dialog = nullptr;
  QObject::connect(signIn, &views::SignInView::newNumber, signIn,
                   [&](QObject* d) { dialog = qobject_cast<views::NewNumberView*>(d); });
  signIn->create();
  waitFor([&] { return dialog != nullptr; });
  waitFor([] { return false; }, 400);
  s.saved = centreOf(h.window().contentItem(), "saved-button");
  if (dialog) dialog->saved();
  waitFor([&] { return h.home() != nullptr && h.title() == "Not connected"; });
  waitFor([] { return false; }, 400);
  s.power = centreOf(h.window().contentItem(), "power-button");

  // The wide frame: the account page's new number, then the settings page's switches.
  QQuickItem* content = h.window().contentItem();
  QQuickItem* sidebar = findItem(content, "sidebar");
  if (!sidebar) return s;
  s.accountNav = centreOf(findText(sidebar, "Account"));
  s.settingsNav = centreOf(findText(sidebar, "Settings"));
  h.home()->selectPage(views::HomeView::AccountPage);
  waitFor([] { return false; }, 600);
  s.newNumber = centreOf(findText(content, "New number"));
  views::AccountView* page = h.home()->wideAccount();
  page->askNewNumber();
  waitFor([] { return false; }, 600);
  if (QQuickItem* overlay = overlayOf(h.window())) {
    s.confirm = centreOf(findText(overlay, "New number"));
  }
  page->answer(true);
  waitFor([&] { return !h.root().newNumber().isEmpty(); });
  waitFor([] { return false; }, 600);
  if (QQuickItem* shown = findItem(content, "new-number-shown")) {
    s.newNumberCard = boundsOf(shown->parentItem());
    s.copyAndClose = centreOf(shown, "copy-and-close");
  }
  h.root().copyNewNumberAndClose();
  waitFor([&] { return h.home() != nullptr; });
  h.home()->selectPage(views::HomeView::SettingsPage);
  waitFor([] { return false; }, 600);
  s.autoConnectSwitch = boundsOf(
      findItem(content, "switch-" + QString::number(static_cast<int>(SettingKey::autoConnect))));

  // The way home and to the account page, and the account page's delete question.
  s.home = centreOf(h.window().contentItem(), "nav-home");
  s.account = centreOf(h.window().contentItem(), "nav-account");
  h.home()->selectPage(views::HomeView::AccountPage);
  waitFor([&] { return findItem(h.window().contentItem(), "delete-account-button"); });
  waitFor([] { return false; }, 400);
  s.deleteAccount = centreOf(h.window().contentItem(), "delete-account-button");
  QTest::mouseClick(&h.window(), Qt::LeftButton, {}, s.deleteAccount);
  waitFor([&] { return findItem(h.window().contentItem(), "question-yes"); });
  waitFor([] { return false; }, 300);
  s.no = centreOf(h.window().contentItem(), "question-no");
  s.yes = centreOf(h.window().contentItem(), "question-yes");
  return s;
}

// Returns the first line of the program's standard output, trimmed, and leaves the program running
// in the caller's QProcess. An empty string stands for each failure: no start, an exit without
// output, or no line in time.
std::string startAndReadLine(QProcess& p, const QString& program, const QStringList& args) {
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  // The state check ends the wait early when the program dies before it has written a full line.
  waitFor([&] { return p.canReadLine() || p.state() != QProcess::Running; });
  return QString::fromUtf8(p.readLine()).trimmed().toStdString();
}

/// Every label of a com.canonical.dbusmenu layout, depth first.
void labels(const QDBusArgument& arg, QStringList& out) {
  // A layout node is a structure of id, property map and array of children. The reads must follow
  // that order, with each begin matched by its end.
  int id = 0;
  QVariantMap properties;
  arg.beginStructure();
  arg >> id >> properties;
  // A node without a "visible" property counts as visible. One without a label adds an empty
  // string, and a hidden one adds nothing though its children are still walked.
  if (properties.value("visible", true).toBool()) out << properties.value("label").toString();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // Each child arrives wrapped in a variant that holds another node of the same shape, hence the
    // recursion.
    labels(qvariant_cast<QDBusArgument>(child.variant()), out);
  }
  arg.endArray();
  arg.endStructure();
}

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/xdotool"}) {
      // A skip here leaves SetUp at once and the test body does not run, but TearDown still does,
      // possibly with no process started.
      if (::access(p, X_OK) != 0) GTEST_SKIP() << p << " is missing (scripts/setup installs it)";
    }
    // With -displayfd, Xvfb picks a free display number and writes it to descriptor 1, so parallel
    // runs don't collide. An answer of 99 becomes DISPLAY ":99" below.
    const std::string display =
        startAndReadLine(xvfb_, "/usr/bin/Xvfb",
                         {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // --nofork keeps the bus daemon as this QProcess's own child, so TearDown can stop it; the
    // printed address is the line read.
    bus_ = startAndReadLine(dbus_, "/usr/bin/dbus-daemon",
                            {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_FALSE(bus_.empty()) << "dbus-daemon did not start";
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_), "vexo-app-window-test"));
    ASSERT_TRUE(connection_->isConnected());
    ASSERT_TRUE(watcher_.serve(*connection_));
    std::filesystem::create_directory(dir_ / "run");
    // The XDG base directory specification wants a runtime directory that only its owner can
    // enter.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    env_ = QProcessEnvironment::systemEnvironment();
    // Left in place, these would let the desktop the test is run from influence the app's theme or
    // display choice.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME", "WAYLAND_DISPLAY"}) {
      env_.remove(name);
    }
    env_.insert("DISPLAY", QString::fromStdString(":" + display));
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_));
    env_.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "run").string()));
    env_.insert("HOME", QString::fromStdString(dir_.path().string()));
    // xdotool can only find and click X11 windows, so the platform is forced to xcb; the software
    // backend draws without a GPU.
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("QT_QUICK_BACKEND", "software");
  }
  // Stops the app first, while its bus and display still exist, then those two. Each process gets
  // three seconds to end politely before it is killed.
  void TearDown() override {
    for (QProcess* p : {&app_, &dbus_, &xvfb_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
  }

  /// The app under a name of its own: an update run by another test quits every process whose
  /// command line ends in the bundle's program path.
  QString appLink() {
    const std::filesystem::path link = dir_ / "vexo-window-test-app";
    std::error_code ignored;
    std::filesystem::create_symlink(VEXO_APP, link, ignored);
    return QString::fromStdString(link.string());
  }
  bool xdotool(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("/usr/bin/xdotool", args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
  }
  void key(const QString& window, const char* name) {
    ASSERT_TRUE(xdotool({"key", "--window", window, QString::fromLatin1(name)}));
    waitFor([] { return false; }, 600);
  }
  /// The id of the app's shown main window.
  QString mainWindow() {
    QString found;
    waitFor([&] {
      return xdotool({"search", "--onlyvisible", "--name", "^VEXO$"}, &found) && !found.isEmpty();
    });
    return found.split('\n').first();
  }
  /// A click at `at` in the window; `window` is looked up again when its id went stale.
  void click(QString& window, QPoint at) {
    auto press = [&] {
      return xdotool({"mousemove", "--window", window, QString::number(at.x()),
                      QString::number(at.y()), "click", "1"});
    };
    if (!press()) {
      window = mainWindow();
      ASSERT_TRUE(press()) << "no window to click in; the app "
                           << (app_.state() == QProcess::Running
                                   ? std::string("runs")
                                   : "ended with " + std::to_string(app_.exitCode()) + "/" +
                                         std::to_string(app_.exitStatus()));
    }
    waitFor([] { return false; }, 900);
  }

  /// Where to click, measured offscreen against a simulated daemon of its own.
  static Spots measureSpots() {
    Scratch measuring;
    const std::string socket = (measuring / "vexo.sock").string();
    DaemonProcess daemon(measuring.path(), {"--simulated", "--socket", socket, "--settings",
                                            (measuring / "settings").string()});
    if (!daemon.wait_listening()) {
      ADD_FAILURE() << "the measuring daemon did not start: " << daemon.err();
      return {};
    }
    return measure(socket);
  }
  /// Starts the simulated daemon the app talks to: its socket, or empty when it did not start.
  std::string startDaemon() {
    const std::string socket = (dir_ / "vexo.sock").string();
    daemon_ = std::make_unique<DaemonProcess>(
        dir_.path(), std::vector<std::string>{"--simulated", "--socket", socket, "--settings",
                                              (dir_ / "settings").string()});
    if (daemon_->wait_listening()) return socket;
    ADD_FAILURE() << "the daemon did not start: " << daemon_->err();
    return {};
  }

  /// Starts the app against the daemon at `socket` and signs up with real clicks; `window` is
  /// the main window's id.
  void openAndSignUp(const std::string& socket, const Spots& spots, QString& window) {
    env_.insert("VEXO_SOCKET", QString::fromStdString(socket));
    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(appLink(), {});
    ASSERT_TRUE(app_.waitForStarted(5000));
    window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(waitFor([&] { return trayLabels().contains("Not signed in"); }))
        << trayLabels().join(" | ").toStdString();
    waitFor([] { return false; }, 2500);  // the intro ends by itself

    click(window, spots.create);
    click(window, spots.saved);
    EXPECT_TRUE(waitFor([&] { return trayLabels().contains("Connect"); }))
        << trayLabels().join(" | ").toStdString();
  }

  /// What the window shows now, read by a process of its own on the X display.
  QImage grab(const QString& window) {
    const QString file = QString::fromStdString((dir_ / "window.png").string());
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(VEXO_WINDOW_GRAB, {QString::number(window.toULongLong()), file});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return QImage(file);
  }

  // Asks the first registered tray item for its menu's path, then fetches that menu's layout and
  // flattens it. With no item yet or a failed call the list is empty, so a polling caller simply
  // tries again.
  QStringList trayLabels() {
    if (watcher_.items().isEmpty()) return {};
    const QString item = watcher_.items().first();
    QDBusMessage get = QDBusMessage::createMethodCall(item, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get.setArguments({QString("org.kde.StatusNotifierItem"), QString("Menu")});
    const QDBusMessage path = connection_->call(get, QDBus::Block, 3000);
    if (path.type() != QDBusMessage::ReplyMessage) return {};
    // Properties.Get wraps its value in a variant, so the variant is opened before the object path
    // inside it.
    const QString menu =
        qvariant_cast<QDBusObjectPath>(path.arguments().value(0).value<QDBusVariant>().variant())
            .path();
    QDBusMessage layout =
        QDBusMessage::createMethodCall(item, menu, "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 is the menu's root, depth -1 means all levels, and an empty name list asks for all
    // properties.
    layout.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = connection_->call(layout, QDBus::Block, 3000);
    QStringList out;
    // The reply holds the layout's revision first and the layout itself second, hence index 1.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2) {
      labels(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), out);
    }
    return out;
  }

  Scratch dir_;
  std::unique_ptr<DaemonProcess> daemon_;
  QProcess xvfb_, dbus_, app_;
  std::string bus_;
  std::unique_ptr<QDBusConnection> connection_;
  vexo::shell::StatusWatcher watcher_;
  QProcessEnvironment env_;
};

ipc::Status statusOf(const std::string& socket) {
  vexo::testing::Connection c(socket);
  return vexo::testing::status_of(c.ask(ipc::Request{ipc::Request::Status{}}));
}

std::string stateOf(const std::string& socket) {
  return std::string(statusOf(socket).state.json_name());
}

TEST_F(AppWindowTest, ClicksSignUpAndConnectAndTheTrayFollows) {
  const Spots spots = measureSpots();
  ASSERT_FALSE(spots.create.isNull() || spots.saved.isNull() || spots.power.isNull());

  const std::string socket = startDaemon();
  ASSERT_FALSE(socket.empty());
  QString window;
  ASSERT_NO_FATAL_FAILURE(openAndSignUp(socket, spots, window));
  click(window, spots.power);
  EXPECT_TRUE(waitFor([&] { return stateOf(socket) == "connected"; }));
  EXPECT_TRUE(waitFor([&] { return trayLabels().contains("Disconnect"); }))
      << "the tray's action item follows: " << trayLabels().join(" | ").toStdString();
  click(window, spots.power);
  EXPECT_TRUE(waitFor([&] { return stateOf(socket) == "disconnected"; }));
}

QRgb rgbAt(const QImage& image, QPoint at) {
  return image.pixel(at) & 0xFFFFFF;
}

TEST_F(AppWindowTest, TheNewNumberStaysOnScreenAndAWideSwitchShowsWhatTheDaemonTook) {
  constexpr QRgb kSurface = 0x131114;  // the dialog's card
  constexpr QRgb kAccent = 0xFF6F68;   // a switch's track when on
  const Spots spots = measureSpots();
  ASSERT_FALSE(spots.accountNav.isNull() || spots.newNumber.isNull() || spots.confirm.isNull() ||
               spots.copyAndClose.isNull() || spots.settingsNav.isNull());
  ASSERT_FALSE(spots.newNumberCard.isEmpty() || spots.autoConnectSwitch.isEmpty());

  const std::string socket = startDaemon();
  ASSERT_FALSE(socket.empty());
  QString window;
  ASSERT_NO_FATAL_FAILURE(openAndSignUp(socket, spots, window));
  click(window, spots.accountNav);
  click(window, spots.newNumber);
  click(window, spots.confirm);  // the new number replaces the home screen at once
  waitFor([] { return false; }, 1000);
  // Inside the card's padding, clear of its text.
  const QPoint inCard(spots.newNumberCard.left() + 10, spots.newNumberCard.center().y());
  QImage shot = grab(window);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(rgbAt(shot, inCard), kSurface) << "the new number's dialog is still on screen";

  click(window, spots.copyAndClose);
  EXPECT_NE(rgbAt(grab(window), inCard), kSurface) << "\"Copy and close\" closes it";
  click(window, spots.settingsNav);
  ASSERT_FALSE(statusOf(socket).auto_connect);
  click(window, spots.autoConnectSwitch.center());
  ASSERT_TRUE(waitFor([&] { return statusOf(socket).auto_connect; }));
  waitFor([] { return false; }, 800);
  // Where the knob sits while off; the track shows there once on.
  const QPoint knobOff(spots.autoConnectSwitch.left() + 14, spots.autoConnectSwitch.center().y());
  shot = grab(window);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(rgbAt(shot, knobOff), kAccent) << "the switch shows the value the daemon took";
}

TEST_F(AppWindowTest, OneClickAnswersAQuestionAndEscapeSaysNo) {
  const Spots spots = measureSpots();
  ASSERT_FALSE(spots.account.isNull() || spots.deleteAccount.isNull() || spots.no.isNull() ||
               spots.yes.isNull());

  const std::string socket = startDaemon();
  ASSERT_FALSE(socket.empty());
  QString window;
  ASSERT_NO_FATAL_FAILURE(openAndSignUp(socket, spots, window));

  // A question left open by an unanswered click or an unheard Escape takes the next clicks: the
  // way back home and the power button. Each round ends disconnected on the account page.
  auto connectsFromHome = [&](const char* what) {
    click(window, spots.home);
    click(window, spots.power);
    EXPECT_TRUE(waitFor([&] { return stateOf(socket) == "connected"; }, 5000)) << what;
    click(window, spots.power);
    EXPECT_TRUE(waitFor([&] { return stateOf(socket) == "disconnected"; }));
    click(window, spots.account);
  };
  click(window, spots.account);
  click(window, spots.deleteAccount);
  click(window, spots.no);
  connectsFromHome("one click on \"Keep it\" answers");
  click(window, spots.deleteAccount);
  key(window, "Escape");
  connectsFromHome("Escape closes the question");
  click(window, spots.deleteAccount);
  click(window, spots.yes);
  EXPECT_TRUE(waitFor([&] { return trayLabels().contains("Not signed in"); }))
      << "one click on \"Delete\" answers: " << trayLabels().join(" | ").toStdString();
}

}  // namespace
}  // namespace vexo::ui::app
