// The real application under Xvfb with a private D-Bus session and a small status-notifier
// watcher, so that the tray is really shown: the tray's menu is read over D-Bus for each tray
// status, its items are triggered, the window is closed as a window manager closes it, and a
// second launch raises the first one's window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>

#include "shell/status_watcher.h"
#include "testing/qt_loop.h"
#include "testing/temp_dir.h"

namespace vexo::shell {

// Declared outside the unnamed namespace, which would give it internal linkage and leave the call
// in closeWindow without a definition to link to.
bool askToClose(const std::string& display, unsigned long window);

namespace {

namespace fs = std::filesystem;
using vexo::testing::spinUntil;
using Lines = std::vector<std::string>;

bool haveProgram(const char* path) {
  return ::access(path, X_OK) == 0;
}

/// Starts `program` and reads its first output line (a display number, a bus address).
std::string startAndReadLine(QProcess& process, const QString& program, const QStringList& args) {
  process.start(program, args);
  if (!process.waitForStarted(5000)) return {};
  // Also stops when the program exits, so a failed start gives an empty string without waiting out
  // the time limit; the callers assert that it is not empty.
  spinUntil([&] { return process.canReadLine() || process.state() != QProcess::Running; });
  return QString::fromUtf8(process.readLine()).trimmed().toStdString();
}

struct MenuItem {
  int id = 0;
  QVariantMap properties;
  std::vector<MenuItem> children;
};

// Reads one node of the D-Bus menu layout: an id, a property map, and an array of children, each
// wrapped in a variant. The begin and end calls must follow that nesting exactly, as the argument
// is a stream read from front to back.
MenuItem readItem(const QDBusArgument& arg) {
  MenuItem item;
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // The variant holds another node as an unread QDBusArgument, so the function calls itself on
    // it until a node has no children.
    item.children.push_back(readItem(qvariant_cast<QDBusArgument>(child.variant())));
  }
  arg.endArray();
  arg.endStructure();
  return item;
}

// Each test gets its own X server, bus, watcher, home directory and application, so no window,
// tray or setting carries over to the next one.
class WindowSystemTest : public ::testing::Test {
 protected:
  // The order matters: the application is given the display and the bus address in its
  // environment, and the watcher must be on the bus before the tray looks for it. A skip or failed
  // assertion here leaves out the test body, but TearDown still runs.
  void SetUp() override {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/xdotool"}) {
      if (!haveProgram(p)) GTEST_SKIP() << p << " is missing (scripts/setup installs it)";
    }
    vexo::testing::qtApp();
    // With -displayfd 1 the server picks a free display itself and prints its number to standard
    // output: "99" becomes ":99".
    const std::string display =
        startAndReadLine(xvfb_, "/usr/bin/Xvfb",
                         {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    display_ = ":" + display;
    // --nofork keeps the daemon as this process's own child, so that TearDown can stop it.
    bus_ = startAndReadLine(dbus_, "/usr/bin/dbus-daemon",
                            {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_FALSE(bus_.empty()) << "dbus-daemon did not start";
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_), "vexo-window-test"));
    ASSERT_TRUE(connection_->isConnected());
    ASSERT_TRUE(watcher_.serve(*connection_));

    // The runtime directory must be open to its owner alone, so the mode is set by chmod, which
    // the umask does not alter.
    fs::create_directory(runtime());
    ::chmod(runtime().c_str(), 0700);
    env_ = QProcessEnvironment::systemEnvironment();
    // Values inherited from the developer's desktop could choose another platform or theme.
    // QT_QPA_PLATFORM is taken out here and set to xcb below.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                             "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      env_.remove(name);
    }
    env_.insert("DISPLAY", QString::fromStdString(display_));
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_));
    env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime().string()));
    env_.insert("HOME", QString::fromStdString(home_.path().string()));
    env_.insert("XDG_CONFIG_HOME", QString::fromStdString((home_.path() / "config").string()));
    env_.insert("QT_QPA_PLATFORM", "xcb");
    // Qt Quick then renders without a GPU or OpenGL, which a virtual display may lack.
    env_.insert("QT_QUICK_BACKEND", "software");

    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(VEXO_TEST_HOST, {});
    ASSERT_TRUE(app_.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return !watcher_.items().isEmpty(); }, 10000))
        << "the tray never registered with the watcher";
    item_ = watcher_.items().first();
    // Being registered is not enough: the tests read the menu at once, so its path must be
    // readable first.
    ASSERT_TRUE(spinUntil([&] { return !menuPath().isEmpty(); }));
  }

  void TearDown() override {
    // The application goes first, while the display and the bus it uses are still up. A process
    // that never started counts as NotRunning and is passed over.
    if (app_.state() != QProcess::NotRunning) {
      app_.kill();
      app_.waitForFinished(5000);
    }
    for (QProcess* p : {&dbus_, &xvfb_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
  }

  fs::path runtime() const { return home_.path() / "run"; }

  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(item_, path, interface, method);
    m.setArguments(args);
    // Blocks for up to three seconds without running this process's event loop; the answer comes
    // from the application, which is another process.
    return connection_->call(m, QDBus::Block, 3000);
  }

  QString menuPath() {
    const QDBusMessage reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                    {QString("org.kde.StatusNotifierItem"), QString("Menu")});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    // Properties.Get wraps its result in a variant, so the reply is unwrapped twice: first to the
    // QDBusVariant, then to the object path inside it.
    return qvariant_cast<QDBusObjectPath>(
               reply.arguments().value(0).value<QDBusVariant>().variant())
        .path();
  }

  /// The tray's top-level items: "-" for a separator, "[x]" when disabled; hidden ones left out.
  std::vector<MenuItem> menu() {
    // Asks for the tree below the root item 0, to any depth (-1), with all properties (the empty
    // list). The reply holds a revision number and then the layout, hence index 1.
    const QDBusMessage reply =
        call(menuPath(), "com.canonical.dbusmenu", "GetLayout", {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
    return readItem(qvariant_cast<QDBusArgument>(reply.arguments().at(1))).children;
  }
  Lines menuLines() {
    Lines lines;
    for (const MenuItem& item : menu()) {
      const QVariantMap& p = item.properties;
      // The menu protocol leaves out properties that have their default value, so a missing
      // "visible" or "enabled" counts as true.
      if (p.value("visible", true).toBool() == false) continue;
      if (p.value("type").toString() == "separator") {
        lines.push_back("-");
        continue;
      }
      const std::string label = p.value("label").toString().toStdString();
      lines.push_back(p.value("enabled", true).toBool() ? label : "[" + label + "]");
    }
    return lines;
  }
  bool menuBecomes(const Lines& expected) {
    return spinUntil([&] { return menuLines() == expected; }, 5000);
  }
  void click(const std::string& label) {
    // The id is looked up by label in a fresh layout for every click, so the label must be the
    // item's current text.
    for (const MenuItem& item : menu()) {
      if (item.properties.value("label").toString().toStdString() != label) continue;
      call(menuPath(), "com.canonical.dbusmenu", "Event",
           {item.id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
      return;
    }
    ADD_FAILURE() << "no menu item " << label;
  }

  // A line holds state, title, detail and action, parted by tabs. In the tests below, "~" as the
  // detail or action gives no row, and neither does an empty detail.
  void send(const std::string& line) {
    app_.write((line + "\n").c_str());
    app_.waitForBytesWritten(1000);
  }

  /// The visible windows titled VEXO.
  QStringList visibleWindows() {
    QProcess search;
    search.setProcessEnvironment(env_);
    // The pattern is anchored, so a window whose title merely contains VEXO does not count.
    search.start("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^VEXO$"});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }
  bool windowShown(bool shown) {
    // With `shown` true this waits until the list has a window in it, with false until it is
    // empty.
    return spinUntil([&] { return visibleWindows().isEmpty() != shown; }, 5000);
  }

  /// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
  void closeWindow() {
    const QStringList windows = visibleWindows();
    ASSERT_EQ(windows.size(), 1);
    ASSERT_TRUE(askToClose(display_, windows.first().toULong()));
  }

  // Declared first and so destroyed last, after the QProcess members whose programs use the
  // directory.
  vexo::testing::TempDir home_;
  QProcess xvfb_, dbus_, app_;
  std::string display_, bus_;
  std::unique_ptr<QDBusConnection> connection_;
  StatusWatcher watcher_;
  QProcessEnvironment env_;
  QString item_;
};

TEST_F(WindowSystemTest, TheTrayMenuFollowsEachStatus) {
  EXPECT_TRUE(menuBecomes({"[VEXO]", "-", "Open VEXO", "-", "Quit VEXO"})) << "before any update";
  send("signed_out\tNot signed in\t~\t~");
  EXPECT_TRUE(menuBecomes({"[Not signed in]", "-", "Open VEXO", "-", "Quit VEXO"}));
  send("connected\tConnected 00:00:07\tZürich, Switzerland\tDisconnect");
  EXPECT_TRUE(menuBecomes({"[Connected 00:00:07]", "[Zürich, Switzerland]", "-", "Disconnect",
                           "Open VEXO", "-", "Quit VEXO"}));
  send("connecting\tConnecting…\t~\tCancel");
  EXPECT_TRUE(menuBecomes({"[Connecting…]", "-", "Cancel", "Open VEXO", "-", "Quit VEXO"}));
  send("error\tVEXO\t\t~");
  EXPECT_TRUE(menuBecomes({"[VEXO]", "-", "Open VEXO", "-", "Quit VEXO"})) << "no empty row";
  send("disconnected\tDisconnected\t~\tConnect");
  EXPECT_TRUE(menuBecomes({"[Disconnected]", "-", "Connect", "Open VEXO", "-", "Quit VEXO"}));

  click("Connect");
  EXPECT_TRUE(menuBecomes({"[Toggled 1]", "-", "Disconnect", "Open VEXO", "-", "Quit VEXO"}))
      << "the action item reaches the UI as toggle";

  click("Quit VEXO");
  ASSERT_TRUE(app_.waitForFinished(5000)) << "Quit VEXO ends the application";
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_.exitCode(), 0);
}

TEST_F(WindowSystemTest, ClosingHidesAndTheTrayOrASecondLaunchBringsItBack) {
  ASSERT_TRUE(windowShown(true));
  closeWindow();
  ASSERT_TRUE(windowShown(false)) << "the window closes";
  EXPECT_EQ(app_.state(), QProcess::Running) << "closing the window does not quit";
  // No status was sent, so the five rows are the title, a separator, "Open VEXO", a separator and
  // "Quit VEXO".
  EXPECT_EQ(menuLines().size(), 5u) << "the tray stays";

  click("Open VEXO");
  ASSERT_TRUE(windowShown(true)) << "Open VEXO brings it back";
  closeWindow();
  ASSERT_TRUE(windowShown(false));

  QProcess second;
  second.setProcessEnvironment(env_);
  second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Starts VEXO_APP, while the first instance is VEXO_TEST_HOST; both get env_, and with it the
  // same bus, display and runtime directory.
  second.start(VEXO_APP, {});
  ASSERT_TRUE(second.waitForFinished(10000)) << "a second launch exits";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(windowShown(true)) << "and raises the first one's window";
  EXPECT_EQ(watcher_.items().size(), 1) << "no second tray";
  EXPECT_EQ(app_.state(), QProcess::Running);
}

TEST_F(WindowSystemTest, CtrlQQuits) {
  ASSERT_TRUE(windowShown(true));
  const QString window = visibleWindows().value(0);
  QProcess keys;
  keys.setProcessEnvironment(env_);
  // No window manager runs here to give the window focus, so xdotool does it; --sync waits for the
  // focus before the keys are sent.
  keys.start("/usr/bin/xdotool", {"windowfocus", "--sync", window, "key", "ctrl+q"});
  ASSERT_TRUE(keys.waitForFinished(5000));
  ASSERT_TRUE(app_.waitForFinished(5000)) << "Ctrl+Q in the window ends the application";
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_.exitCode(), 0);
}

}  // namespace
}  // namespace vexo::shell
