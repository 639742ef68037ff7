// Every screen, page and dialog of the gallery drawn offscreen: each loads without a warning and
// is written to the build tree, and a few pixels prove the layout.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QTest>

#include "ui/gallery/shots.h"
#include "ui/quick/quick_test.h"
#include "ui/theme/palette.h"

namespace vexo::ui::gallery {
namespace {

using testing::QuickScene;

// Compares red, green and blue one at a time and ignores alpha. With tolerance 2, a wanted channel
// of 0x0E accepts 0x0C to 0x10.
bool near(QColor a, QRgb b, int tolerance = 10) {
  const QColor c = QColor::fromRgba(b);
  return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance &&
         std::abs(a.blue() - c.blue()) <= tolerance;
}

/// Whether some pixel of `area` has the colour `argb`.
bool anyPixel(const QImage& image, QRect area, QRgb argb) {
  // Clipping keeps every lookup inside the image. An area wholly outside it becomes empty, so the
  // loops do not run and the answer is false.
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (near(image.pixelColor(x, y), argb, 6)) return true;
    }
  }
  return false;
}

/// The shown item called `name` under `in`.
QQuickItem* findItem(QQuickItem* in, const QString& name) {
  // Visibility is tested before the name, so a hidden item hides its whole subtree from the
  // search. An item with opacity 0 is still visible here and can be found.
  if (!in->isVisible()) return nullptr;
  if (in->objectName() == name) return in;
  // Depth first: if two shown items share a name, the first one met in child order wins.
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

/// The scene rectangle of the item named `name`, in the window or in an open popup.
QRect itemRect(QuickScene& scene, const char* name) {
  // A missing or hidden item gives a null rectangle, whose isEmpty() is true; the tests use this
  // to tell an open dialog from a closed one. toAlignedRect() rounds outwards, so a span from 10.4
  // to 20.2 becomes 10 to 21.
  QQuickItem* item = findItem(scene.window().contentItem(), QString::fromLatin1(name));
  if (!item) return {};
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// Opaque, because pixel() returns the alpha too and barePixels() compares the whole value exactly.
// A pixel blended with another colour is not counted.
constexpr QRgb kBare = 0xFFFF00FF;

/// Pixels of `image` that show the bare window.
int barePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == kBare ? 1 : 0;
  }
  return n;
}

// The scene stays alive after draw(), so a test can ask itemRect() where things ended up. The
// member order matters: scene_ is declared last and destroyed first, while the gallery and the
// parent given to the subjects still exist.
class Shots : public ::testing::Test {
 protected:
  /// Draws the shot called `name` and writes it to the build tree.
  QImage draw(const QString& name) {
    for (const Shot& s : shots()) {
      if (s.name != name) continue;
      // Each draw replaces the scene, so item pointers from an earlier shot are dead and
      // rectangles must be read before the next draw or read again after it.
      scene_ = std::make_unique<QuickScene>(s.size);
      // A window colour no picture uses: wherever it shows, the picture has no background.
      scene_->window().setColor(QColor::fromRgba(kBare));
      // Must be set before load(), because the documents refer to `subject` while they are being
      // created.
      scene_->engine().rootContext()->setContextProperty(QStringLiteral("subject"),
                                                         s.subject(gallery_, &holder_));
      // The result is dropped on purpose: only warnings from loading and showing this shot should
      // count against it.
      testing::takeWarnings();
      EXPECT_TRUE(scene_->load(s.qml)) << name.toStdString();
      // Time for the event loop to run before the grab. The dialog documents open their dialog
      // from a timer, so without this wait they would show the bare page.
      testing::spin(350);
      const QImage image = scene_->grab();
      const QStringList warnings = testing::takeWarnings();
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
      QDir().mkpath(QStringLiteral(VEXO_SCREENSHOT_DIR));
      image.save(QStringLiteral(VEXO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
      return image;
    }
    // Reached only when no shot matches. scene_ is then left as it was, so a test may use it only
    // after drawing a name that shots() lists.
    ADD_FAILURE() << "no shot " << name.toStdString();
    return {};
  }

  Gallery gallery_;
  QObject holder_;
  std::unique_ptr<QuickScene> scene_;
};

TEST_F(Shots, EveryShotDrawsWithoutWarnings) {
  for (const Shot& s : shots()) {
    SCOPED_TRACE(s.name.toStdString());
    const QImage image = draw(s.name);
    ASSERT_FALSE(image.isNull());
    // Expects one image pixel per scene unit; the tests that use item rectangles as pixel
    // positions rely on the same scale.
    EXPECT_EQ(image.size(), s.size);
    EXPECT_EQ(barePixels(image), 0) << "drawn without the page background";
  }
}

TEST_F(Shots, TheWideFrameHasTheSidebarAndTheNarrowColumnHasNot) {
  const QImage wide = draw(QStringLiteral("home-connected-wide"));
  // Measured before the second draw replaces the scene. The wide shot is 1080 across, above
  // kWideLayoutWidth of 820, and the narrow one is 460.
  const QRect sidebar = itemRect(*scene_, "sidebar");
  EXPECT_EQ(sidebar.width(), 236);
  EXPECT_TRUE(near(wide.pixelColor(6, wide.height() / 2), 0xFF0E0C0F, 2));
  const QImage narrow = draw(QStringLiteral("home-connected-narrow"));
  EXPECT_TRUE(near(narrow.pixelColor(6, narrow.height() / 2), palette::background, 2));
}

TEST_F(Shots, TheChosenOfferHasTheAccentBorder) {
  const QImage image = draw(QStringLiteral("purchase"));
  const QRect chosen = itemRect(*scene_, "offer-1m");
  const QRect other = itemRect(*scene_, "offer-3m");
  // Without these checks a missing card would give an empty area, and the search for the accent on
  // the other offer would pass without looking at a pixel.
  ASSERT_FALSE(chosen.isEmpty());
  ASSERT_FALSE(other.isEmpty());
  // Moving the bottom edge up by half the height leaves the upper half of the card, so accent
  // pixels further down do not affect the result.
  EXPECT_TRUE(anyPixel(image, chosen.adjusted(0, 0, 0, -chosen.height() / 2), palette::accent));
  EXPECT_FALSE(anyPixel(image, other.adjusted(0, 0, 0, -other.height() / 2), palette::accent));
}

TEST_F(Shots, AccountCardsStackWhenNarrowAndSitSideBySideWhenWide) {
  const QImage narrow = draw(QStringLiteral("account"));
  const QRect time = itemRect(*scene_, "time-card");
  QRect number = itemRect(*scene_, "number-card");
  QRect devices = itemRect(*scene_, "devices-card");
  EXPECT_LT(time.bottom(), number.top());
  EXPECT_LT(number.bottom(), devices.top());
  EXPECT_TRUE(near(narrow.pixelColor(time.left() + 8, time.center().y()), palette::surface, 3));

  draw(QStringLiteral("account-wide"));
  // Read again because the wide shot has a new scene; `time` still holds the narrow position and
  // is not used past this point.
  number = itemRect(*scene_, "number-card");
  devices = itemRect(*scene_, "devices-card");
  EXPECT_EQ(number.top(), devices.top());
  EXPECT_LT(number.right(), devices.left());
  EXPECT_EQ(number.height(), devices.height());
}

QPointF centreOf(const QRect& r) {
  // Goes through QRectF because QRect::center() works in whole pixels: for left 10 and width 4 it
  // gives 11, while this gives 12.0.
  return QRectF(r).center();
}

TEST_F(Shots, TheConnectedBlockSitsOnThePowerButtonsAxis) {
  for (const char* shot : {"home-connected-narrow", "home-connected-wide"}) {
    SCOPED_TRACE(shot);
    draw(QString::fromLatin1(shot));
    const QRect power = itemRect(*scene_, "power-button");
    ASSERT_FALSE(power.isEmpty());
    for (const char* part : {"location-button", "server-host", "clock", "disconnects-in"}) {
      const QRect r = itemRect(*scene_, part);
      ASSERT_FALSE(r.isEmpty()) << part;
      // Rounding outwards can move each centre by up to half a unit, so two rounded rectangles on
      // the same axis may differ by almost 1.
      EXPECT_NEAR(centreOf(r).x(), centreOf(power).x(), 1.0) << part;
    }
  }
}

TEST_F(Shots, TheTimerMenuIsASurfaceCardOnThePage) {
  draw(QStringLiteral("settings"));
  const QRect button = itemRect(*scene_, "timer-button");
  ASSERT_FALSE(button.isEmpty());
  // Item rectangles are in scene coordinates, which are the window's own, so the centre can be
  // clicked directly.
  QTest::mouseClick(&scene_->window(), Qt::LeftButton, {}, button.center());
  testing::spin(400);
  // A fresh grab, since the image from draw() was taken before the menu opened.
  const QImage image = scene_->grab();
  image.save(QStringLiteral(VEXO_SCREENSHOT_DIR "/settings-timer-menu.png"));
  const QRect menu = itemRect(*scene_, "menu-card");
  ASSERT_FALSE(menu.isEmpty());
  // Inside the page's cards (16 from either side), under the button.
  EXPECT_GE(menu.left(), 16);
  EXPECT_LE(menu.right(), image.width() - 16);
  EXPECT_GT(menu.top(), button.top());
  // Its padding, left of the items, is the surface.
  EXPECT_TRUE(near(image.pixelColor(menu.left() + 3, menu.center().y()), palette::surface, 2))
      << std::hex << image.pixel(menu.left() + 3, menu.center().y());
}

/// Every shown item under `in` whose box leaves [0, width), and every text that runs out of its
/// own box (under whatever stands beside it), by name or text.
void overflows(QQuickItem* in, int width, QStringList& out, QRectF parentBox = {}) {
  // Skips the children too: what is not drawn cannot overflow.
  if (!in->isVisible() || in->opacity() == 0) return;
  const QRectF r = in->mapRectToScene(QRectF(0, 0, in->width(), in->height()));
  const QString name =
      QString::fromLatin1(in->metaObject()->className()) + QLatin1Char(' ') +
      (in->objectName().isEmpty() ? in->property("text").toString().left(40) : in->objectName());
  // The half unit of slack absorbs fractional positions; at width 380 a right edge of 380.5 still
  // passes.
  if (r.width() > 0 && (r.left() < -0.5 || r.right() > width + 0.5)) {
    out << QStringLiteral("%1 [%2..%3]").arg(name).arg(r.left()).arg(r.right());
  }
  // Painted decorations (the power button's glow) reach past their box on purpose.
  if (r.width() > 0 && parentBox.width() > 0 && !in->inherits("QQuickPaintedItem") &&
      (r.left() < parentBox.left() - 0.5 || r.right() > parentBox.right() + 0.5)) {
    out << QStringLiteral("%1 [%2..%3] leaves its parent [%4..%5]")
               .arg(name)
               .arg(r.left())
               .arg(r.right())
               .arg(parentBox.left())
               .arg(parentBox.right());
  }
  // Other item types may have a contentWidth as well, so the value counts only for the text types
  // tested next.
  const QVariant content = in->property("contentWidth");
  const bool text = in->inherits("QQuickText") || in->inherits("QQuickTextEdit");
  if (text && content.toDouble() > in->width() + 1 && in->width() > 0) {
    out << QStringLiteral("%1 runs %2 past its box")
               .arg(name)
               .arg(content.toDouble() - in->width());
  }
  // Passes this item's own box, so each child is measured against its direct parent. The first
  // call has no parent box, and an item of zero width sets no bounds for its children.
  for (QQuickItem* child : in->childItems()) overflows(child, width, out, r);
}

TEST_F(Shots, NothingOverflowsAtTheNarrowestWindow) {
  for (const char* shot : {"sign-in-narrowest", "new-number-narrowest", "home-connected-narrowest",
                           "account-narrowest", "settings-narrowest"}) {
    SCOPED_TRACE(shot);
    draw(QString::fromLatin1(shot));
    QStringList out;
    // 380 is the width of all the shots listed above.
    overflows(scene_->window().contentItem(), 380, out);
    EXPECT_TRUE(out.isEmpty()) << out.join('\n').toStdString();
  }
}

TEST_F(Shots, TheIntrosFormItemsRiseAsTheyFadeIn) {
  // Builds its own scene because it passes `true` to signIn(), which the listed sign-in shots do
  // not, and because it must watch the item while it moves.
  QuickScene scene(QSize(460, 760));
  scene.engine().rootContext()->setContextProperty(QStringLiteral("subject"),
                                                   gallery_.signIn(&holder_, true));
  ASSERT_TRUE(scene.load(QStringLiteral(
      "import QtQuick\nimport Vexo.Theme\nimport Vexo.Screens\nRectangle { width: 460; height: "
      "760; color: Theme.background\n  SignInGate { view: subject; anchors.fill: parent } }\n")));
  QQuickItem* field = findItem(scene.window().contentItem(), QStringLiteral("number-field"));
  ASSERT_TRUE(field);
  // How far below its place in the card the field is drawn.
  auto below = [&] { return field->mapToItem(field->parentItem(), QPointF()).y() - field->y(); };
  // Starts at 0, so the lower bound below also fails if the field is never caught between 0.2 and
  // 0.8 opacity.
  double risingWhileHalfFaded = 0;
  for (int ms = 0; ms < 3000; ms += 10) {
    testing::spin(10);
    if (field->opacity() > 0.2 && field->opacity() < 0.8) {
      risingWhileHalfFaded = std::max(risingWhileHalfFaded, below());
    }
  }
  EXPECT_GT(risingWhileHalfFaded, 2.0);
  EXPECT_LT(risingWhileHalfFaded, 14.0);
  EXPECT_DOUBLE_EQ(field->opacity(), 1.0);
  EXPECT_NEAR(below(), 0.0, 0.01);
}

TEST_F(Shots, EscapeClosesEveryDialogButTheDangerousSitesOne) {
  struct Case {
    const char* shot;
    bool closes;
  };
  for (const Case c :
       {Case{"purchase", true}, Case{"location-picker", true}, Case{"dangerous-site", false}}) {
    SCOPED_TRACE(c.shot);
    draw(QString::fromLatin1(c.shot));
    // Proves the dialog was open first; otherwise a dialog that never appeared would count as
    // closed by Escape.
    ASSERT_FALSE(itemRect(*scene_, "dialog-card").isEmpty());
    QTest::keyClick(&scene_->window(), Qt::Key_Escape);
    testing::spin(400);
    EXPECT_EQ(itemRect(*scene_, "dialog-card").isEmpty(), c.closes);
  }
}

}  // namespace
}  // namespace vexo::ui::gallery
