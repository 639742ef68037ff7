// The tray's icon at pixels, its menu after each update, the tray channel's answers, and the
// window that only hides when closed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>
#include <QVariantMap>

#include "shell/main_window.h"
#include "shell/test_app.h"
#include "shell/tray_controller.h"
#include "shell/tray_icon.h"
#include "ui/channels/native_tray.h"
#include "ui/theme/fake_portal.h"

namespace vexo::shell {
namespace {

using vexo::testing::spinUntil;

TEST(TrayIcon, FillsTheShapesAndTheBar) {
  const QColor label(10, 20, 30), bar(250, 0, 0);
  // This scale makes one image pixel as wide as one grid column, so the points below can be given
  // in grid units.
  const QImage image = logoImage(label, bar, 256 / kLogoWidth);
  ASSERT_EQ(image.width(), 256);
  ASSERT_EQ(image.height(), 233);  // 15 * 256 / 16.5, rounded up
  // Grid points, read on the 256 by 232 grid.
  auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  EXPECT_EQ(at(223, 114), bar) << "the bar";
  EXPECT_EQ(at(223, 40), label) << "the upper right block";
  EXPECT_EQ(at(223, 190), label) << "the lower right of the first shape";
  EXPECT_EQ(at(20, 120), label) << "the left stem";
  // The diagonal's upper edge runs from (59, 0) to (190, 154) and passes x = 120 at about y = 72,
  // so y = 30 lies above it.
  EXPECT_EQ(at(120, 30).alpha(), 0) << "outside the diagonal";
  EXPECT_EQ(at(223, 94).alpha(), 0) << "between the block and the bar";
  // The lower edge runs from (60, 86) to (185, 232) and passes x = 100 at about y = 133, well
  // above this point.
  EXPECT_EQ(at(100, 200).alpha(), 0) << "under the diagonal";
}

TEST(TrayIcon, StateColours) {
  const QColor tertiary(1, 2, 3, 66);
  EXPECT_EQ(stateColour("connected", tertiary), QColor::fromRgbF(1, 0.4f, 0.4f, 1));
  for (const char* s : {"connecting", "reconnecting", "disconnecting"}) {
    EXPECT_EQ(stateColour(s, tertiary), QColor::fromRgbF(1, 0.4f, 0.4f, 0.45f)) << s;
  }
  EXPECT_EQ(stateColour("error", tertiary), QColor::fromRgbF(1, 0.702f, 0.251f, 1));
  // Names are matched with their case, so "Connected" gets the fallback colour just as an unknown
  // or empty state does.
  for (const char* s : {"disconnected", "signed_out", "", "Connected"}) {
    EXPECT_EQ(stateColour(s, tertiary), tertiary) << s;
  }
}

/// The menu as lines: "-" for a separator, "[x]" for a disabled item; hidden items left out.
std::vector<std::string> menuLines(QMenu& menu) {
  std::vector<std::string> lines;
  for (QAction* a : menu.actions()) {
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      lines.push_back("-");
    } else {
      const std::string t = a->text().toStdString();
      lines.push_back(a->isEnabled() ? t : "[" + t + "]");
    }
  }
  return lines;
}

// Holds both ends of the tray channel on one messenger: `tray` is the shell's end under test, and
// `ui` lets the test act as the UI.
struct TrayFixture : ::testing::Test {
  // Members are built in the order they are declared, so this one creates the application object
  // before `window` and `tray`, which need it.
  struct AppFirst {
    AppFirst() { testing::guiApp(); }
  } app;
  void update(const QVariant& arguments) {
    // Cleared first, or the answer to an earlier call would end the wait at once and be checked in
    // place of the new one.
    answer.reset();
    ui.invokeMethod("update", arguments, [this](const ui::MethodAnswer& a) { answer = a; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  }
  ui::Messenger messenger;
  QWindow window;
  TrayController tray{messenger, &window};
  ui::MethodChannel ui{messenger, ui::kTrayChannel, ui::Messenger::Side::ui};
  std::optional<ui::MethodAnswer> answer;
};

TEST_F(TrayFixture, StartsDisconnectedAndShowsEachUpdateInTheSameMenu) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(menuLines(tray.menu()), (Lines{"[VEXO]", "-", "Open VEXO", "-", "Quit VEXO"}));
  EXPECT_EQ(tray.state(), "disconnected");
  EXPECT_EQ(tray.icon().toolTip(), "VEXO");
  // The menu pointer and the list of actions are kept from before the first update and compared
  // after the last one, which shows that the updates changed the same objects.
  QMenu* const menu = tray.icon().contextMenu();
  const auto actions = tray.menu().actions();

  update(QVariantMap{{"state", "connected"},
                     {"title", "Connected 00:00:05"},
                     {"detail", "Zürich"},
                     {"action", "Disconnect"}});
  EXPECT_EQ(answer->kind, ui::MethodAnswer::Kind::success);
  EXPECT_EQ(menuLines(tray.menu()), (Lines{"[Connected 00:00:05]", "[Zürich]", "-", "Disconnect",
                                           "Open VEXO", "-", "Quit VEXO"}));
  EXPECT_EQ(tray.state(), "connected");
  EXPECT_TRUE(tray.menu().actions().first()->font().bold() ||
              tray.menu().actions().first()->font().weight() >= QFont::DemiBold);
  EXPECT_EQ(tray.menu().actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  // With the state alone, the title returns to "VEXO" and the detail and action rows go away:
  // nothing is carried over from the update before.
  update(QVariantMap{{"state", "error"}});
  EXPECT_EQ(menuLines(tray.menu()), (Lines{"[VEXO]", "-", "Open VEXO", "-", "Quit VEXO"}));
  EXPECT_EQ(tray.state(), "error");

  // An empty detail leaves no empty row, connected or not.
  update(QVariantMap{{"state", "signed_out"}, {"title", "Not signed in"}, {"detail", ""}});
  EXPECT_EQ(menuLines(tray.menu()), (Lines{"[Not signed in]", "-", "Open VEXO", "-", "Quit VEXO"}));
  update(QVariantMap{{"state", "connected"},
                     {"title", "Connected, 00:00:07"},
                     {"detail", ""},
                     {"action", "Disconnect"}});
  EXPECT_EQ(menuLines(tray.menu()),
            (Lines{"[Connected, 00:00:07]", "-", "Disconnect", "Open VEXO", "-", "Quit VEXO"}));

  // Wrong types fall back to the defaults.
  update(QVariantMap{{"state", 3}, {"title", true}, {"detail", QVariant()}, {"action", 5}});
  // QVariant can convert 3 or true to a string, so this also checks that no "3" or "true" turns up
  // as a state or a label.
  EXPECT_EQ(menuLines(tray.menu()), (Lines{"[VEXO]", "-", "Open VEXO", "-", "Quit VEXO"}));
  EXPECT_EQ(tray.state(), "disconnected");

  EXPECT_EQ(tray.icon().contextMenu(), menu) << "the menu is never replaced";
  EXPECT_EQ(tray.menu().actions(), actions) << "its items are changed in place";
}

TEST_F(TrayFixture, TheIconsBarTakesTheStatesColour) {
  // The bar's middle on the largest image of the icon, and a point of the first shape.
  auto pixels = [&] {
    // The widest image is taken because the bar is thin: on a small one, smoothed edges could mix
    // into the pixel that is read.
    QSize largest;
    for (const QSize& s : tray.icon().icon().availableSizes())
      largest = s.width() > largest.width() ? s : largest;
    const QImage image = tray.icon().icon().pixmap(largest).toImage();
    // Maps a grid point to a pixel of whatever size the icon has: on a 33 by 30 image, (230, 114)
    // becomes pixel (29, 14), inside the bar.
    const auto at = [&](double x, double y) {
      return image.pixelColor(int(x * image.width() / 256), int(y * image.height() / 232));
    };
    return std::pair{at(230, 114), at(20, 120)};
  };
  const QColor label = labelColour(false);  // the test's palette is light
  EXPECT_EQ(pixels().first.alphaF() < 0.5, true) << "disconnected: the faint label colour";
  update(QVariantMap{{"state", "connected"}});
  EXPECT_EQ(pixels().first, QColor::fromRgbF(1, 0.4f, 0.4f, 1));
  // rgb() leaves the alpha out, so this compares the hue of the label and not its 85 % opacity.
  EXPECT_EQ(pixels().second.rgb(), label.rgb());
  update(QVariantMap{{"state", "error"}});
  EXPECT_EQ(pixels().first.rgb(), QColor::fromRgbF(1, 0.702f, 0.251f, 1).rgb());
  update(QVariantMap{{"state", "connecting"}});
  // The tolerance covers 8-bit alpha: 0.45 * 255 = 114.75 is stored as 115, which reads back as
  // about 0.451.
  EXPECT_NEAR(pixels().first.alphaF(), 0.45, 0.01);
}

// The darkest pixel's contrast with the menu's background (its right end) in `rect` of `image`.
double textContrast(const QImage& image, const QRect& rect) {
  // Sampled two pixels in from the right end at mid-height, so the text of the item must not reach
  // that far.
  const QColor back = image.pixelColor(rect.right() - 2, rect.center().y());
  // 1 is the lowest ratio there is. contrastRatio does not care which colour is the lighter one,
  // so light text on a dark menu is measured as well.
  double best = 1;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      best = std::max(best, contrastRatio(image.pixelColor(x, y), back));
    }
  }
  return best;
}

TEST_F(TrayFixture, TheTitleAndDetailAreReadable) {
  update(QVariantMap{{"state", "connected"},
                     {"title", "Connected, 00:00:05"},
                     {"detail", "Sweden, se-sto-1"},
                     {"action", "Disconnect"}});
  // The menu is never shown in this test, so its style and size have to be settled by hand before
  // it is grabbed and its items' rectangles are read.
  tray.menu().ensurePolished();
  tray.menu().adjustSize();
  const QImage image = tray.menu().grab().toImage();
  const QList<QAction*> items = tray.menu().actions();
  // Items 0 and 1 are the title and the detail. Both are disabled, and styles tend to draw
  // disabled text paler, which is why their contrast is measured.
  for (int i : {0, 1}) {
    SCOPED_TRACE(items[i]->text().toStdString());
    EXPECT_GE(textContrast(image, tray.menu().actionGeometry(items[i])), 4.5);
  }
}

// Global because qInstallMessageHandler takes a plain function pointer: a lambda that captured a
// local list would not convert to one.
QStringList qtWarnings;

TEST(TrayWithoutADisplay, WarnsOfNothing) {
  testing::guiApp();
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Warnings and worse are collected; debug and info messages are dropped while this handler
        // is installed.
        if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings << text;
      });
  {
    // The inner scope destroys the tray before the old handler returns, so warnings from its
    // destructor are caught too.
    ui::Messenger messenger;
    QWindow window;
    TrayController tray(messenger, &window);
    vexo::testing::spinOnce();
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(qtWarnings.isEmpty()) << qtWarnings.join('\n').toStdString();
}

TEST(TrayLook, DarkFromTheColourSchemeElseFromThePalette) {
  QPalette light, dark;
  light.setColor(QPalette::Window, QColor(239, 239, 239));
  dark.setColor(QPalette::Window, QColor(40, 40, 44));
  const QVariant unknown;
  // The u suffix matters: darkPanel reads the scheme from a uint variant, and a plain 1 would fall
  // through to the palette. Each palette here disagrees with the scheme, so the scheme has to win.
  EXPECT_TRUE(darkPanel(1u, light));
  EXPECT_FALSE(darkPanel(2u, dark));
  // 0 is neither dark nor light, so the palette decides: its window colour has a lightness of 239
  // in `light` and 42 in `dark`, on either side of the limit of 128.
  EXPECT_FALSE(darkPanel(0u, light));
  EXPECT_TRUE(darkPanel(0u, dark));
  EXPECT_TRUE(darkPanel(unknown, dark));
  EXPECT_FALSE(darkPanel(unknown, light));
  EXPECT_GE(contrastRatio(labelColour(true), QColor(40, 40, 44)), 7);
  EXPECT_GE(contrastRatio(labelColour(false), QColor(239, 239, 239)), 7);
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21, 1e-9);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1, 1e-9);
}

// The label on the largest image of the icon: a point of the left stem.
QColor logoLabel(TrayController& tray) {
  QSize largest;
  for (const QSize& s : tray.icon().icon().availableSizes())
    largest = s.width() > largest.width() ? s : largest;
  const QImage image = tray.icon().icon().pixmap(largest).toImage();
  return image.pixelColor(20 * image.width() / 256, 120 * image.height() / 232);
}

TEST(TrayLook, TheLogoFollowsTheDesktopsColourScheme) {
  testing::guiApp();
  ui::testing::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "no dbus-daemon here (scripts/setup installs it)";
  ui::testing::FakePortal portal;
  ASSERT_TRUE(portal.serve(bus.connect("portal")));
  const QString appearance = QStringLiteral("org.freedesktop.appearance");
  // Set before the tray exists, so this is the value it finds at the start; the later change()
  // tests that a running tray follows along.
  portal.set(appearance, QStringLiteral("color-scheme"), 1u);
  ui::Messenger messenger;
  QWindow window;
  TrayController tray(messenger, &window, bus.connect("app"));
  // Waits instead of checking at once, since the scheme comes over the bus and may arrive after
  // the constructor has returned.
  ASSERT_TRUE(spinUntil([&] { return logoLabel(tray).lightness() > 200; }))
      << "a light logo on a dark panel";
  portal.change(appearance, QStringLiteral("color-scheme"), 2u);
  ASSERT_TRUE(spinUntil([&] { return logoLabel(tray).lightness() < 50; }))
      << "a dark logo on a light panel";
  // The label is drawn with alpha 217, so a value above 200 shows that the sampled point is inside
  // the stem and not on a transparent part.
  EXPECT_GT(logoLabel(tray).alpha(), 200);
}

TEST_F(TrayFixture, RefusesAnUpdateThatIsNotAMap) {
  // Puts the tray in a known state other than its starting one, so that a refused update which
  // still reset it would be noticed.
  update(QVariantMap{{"state", "connected"}, {"title", "T"}});
  for (const QVariant& bad :
       {QVariant(), QVariant(QString("connected")), QVariant(QVariantList{})}) {
    update(bad);
    EXPECT_EQ(answer->kind, ui::MethodAnswer::Kind::notImplemented);
    EXPECT_EQ(tray.state(), "connected");
  }
  answer.reset();
  // A method name the tray does not know gets the same answer as bad arguments do.
  ui.invokeMethod("blink", {}, [this](const ui::MethodAnswer& a) { answer = a; });
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->kind, ui::MethodAnswer::Kind::notImplemented);
}

TEST_F(TrayFixture, TheActionItemSendsToggleAndFrontShowsTheWindow) {
  std::vector<QString> calls;
  // Plays the UI's side of "toggle" and answers it; the call must come without arguments, which
  // arrive as an invalid QVariant.
  ui.setMethodCallHandler([&](const QString& m, const QVariant& args, const ui::Reply& reply) {
    calls.push_back(m);
    EXPECT_FALSE(args.isValid());
    reply(ui::MethodAnswer::success());
  });
  update(QVariantMap{{"state", "disconnected"}, {"title", "Disconnected"}, {"action", "Connect"}});
  // actions() lists hidden items too: 0 is the title, 1 the hidden detail, 2 the separator and 3
  // the action. Counting the visible rows would give 2.
  tray.menu().actions().at(3)->trigger();
  ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
  EXPECT_EQ(calls[0], "toggle");

  EXPECT_FALSE(window.isVisible());
  answer.reset();
  ui.invokeMethod("front", {}, [this](const ui::MethodAnswer& a) { answer = a; });
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->kind, ui::MethodAnswer::Kind::success);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(TrayFixture, QuitIsAnsweredBeforeTheLoopEnds) {
  std::vector<std::string> order;
  // The callback notes the answer in `order`, and the line after exec() notes the end of the loop,
  // so the vector shows which came first.
  ui.invokeMethod("quit", {}, [&](const ui::MethodAnswer& a) {
    order.push_back(a.kind == ui::MethodAnswer::Kind::success ? "answered" : "refused");
  });
  QTimer bound;  // stopped with the test, should the loop end in time
  bound.setSingleShot(true);
  // Ends the loop after five seconds if "quit" does not, so that a failure shows up as "timed out"
  // in `order` instead of a test that hangs.
  QObject::connect(&bound, &QTimer::timeout, [&] {
    order.push_back("timed out");
    QCoreApplication::exit(1);
  });
  bound.start(5000);
  QCoreApplication::exec();  // the main loop, which "quit" ends
  order.push_back("loop ended");
  EXPECT_EQ(order, (std::vector<std::string>{"answered", "loop ended"}));
}

TEST(MainWindow, ClosingHidesTheWindowAndKeepsItsChannels) {
  testing::guiApp();
  ui::Messenger messenger;
  MainWindow window(messenger, QUrl("qrc:/vexo/shell/Placeholder.qml"));
  EXPECT_EQ(window.title(), "VEXO");
  EXPECT_EQ(window.size(), QSize(1080, 700));
  EXPECT_EQ(window.minimumSize(), QSize(380, 640));
  EXPECT_EQ(window.color(), QColor(11, 10, 12));
  EXPECT_EQ(window.status(), QQuickView::Ready) << "the root view loads";
  window.show();
  ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
  window.close();
  vexo::testing::spinOnce();
  EXPECT_FALSE(window.isVisible());

  // The window is hidden by now, so "front" has to be answered, and has to show the window again,
  // with no visible window to start from.
  ui::MethodChannel tray(messenger, ui::kTrayChannel, ui::Messenger::Side::ui);
  std::optional<ui::MethodAnswer> answer;
  tray.invokeMethod("front", {}, [&](const ui::MethodAnswer& a) { answer = a; });
  ASSERT_TRUE(spinUntil([&] { return answer.has_value() && window.isVisible(); }));
  for (const char* channel : {"vexo/service", "vexo/login"}) {
    answer.reset();
    // This channel object is a temporary that is gone before the wait below, so the callback
    // writes to `answer`, which outlives it.
    ui::MethodChannel(messenger, channel, ui::Messenger::Side::ui)
        .invokeMethod("nothing", {}, [&](const ui::MethodAnswer& a) { answer = a; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->kind, ui::MethodAnswer::Kind::notImplemented) << channel;
  }
}

}  // namespace
}  // namespace vexo::shell
