// PowerButton and CountryFlag rendered offscreen and checked at pixels: the centre and ring of
// every look, the busy arc only while pending, the fill and burst, input, and the flag item.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QtMath>

#include "testing/qt_loop.h"
#include "ui/quick/quick_test.h"
#include "ui/theme/motion.h"
#include "ui/theme/palette.h"
#include "ui/widgets/power_look.h"

namespace vexo::ui {
namespace {

using testing::QuickScene;

// The scene places the control at the window's origin, so item coordinates also serve as pixel
// positions in a grabbed frame. The square is 212 wide and its middle is at 106.
constexpr int kCentre = 106;  // the control is 176 + 36 square
// Half of the 176-wide disc less half of the 1.5-wide ring, so samples at 87.25 fall on the middle
// of the stroke. The ring spans radii 86.5 to 88.
constexpr qreal kArcRadius = 88 - 0.75;

// Source-over blending with straight alpha, used to predict what a translucent palette colour
// looks like on screen. `under` is taken as opaque and its alpha is ignored; the result is opaque.
// Adding 127 rounds to nearest: 255 at alpha 128 over 10 gives 34037 / 255 = 133, where plain
// truncation would give 132.
QRgb blend(QRgb under, QRgb over) {
  const int a = qAlpha(over);
  auto mix = [&](int u, int o) { return (o * a + u * (255 - a) + 127) / 255; };
  return qRgb(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)),
              mix(qBlue(under), qBlue(over)));
}

// Alpha is not compared, so a translucent palette colour has to go through blend() before it can
// be matched with a frame.
bool near(QRgb a, QRgb b, int tolerance = 4) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Samples the circle of the busy arc at every degree; returns the degrees (clockwise from the
// top) that show the accent colour.
std::vector<int> arcDegrees(const QImage& frame) {
  std::vector<int> hits;
  for (int d = 0; d < 360; ++d) {
    // Angle 0 points right and y grows downwards, so subtracting 90 puts degree 0 at the top and
    // makes rising degrees run clockwise. Degree 0 reads pixel (106, 18), degree 90 reads (193,
    // 106).
    const qreal a = qDegreesToRadians(d - 90.0);
    const int x = qFloor(kCentre + kArcRadius * std::cos(a));
    const int y = qFloor(kCentre + kArcRadius * std::sin(a));
    // The wide tolerance also accepts antialiased pixels of the thin stroke. Hits are added in
    // rising order, which lets callers read front() and back() as the ends of an arc that does not
    // cross the top.
    if (near(frame.pixel(x, y), palette::accent, 40)) hits.push_back(d);
  }
  return hits;
}

// Pixels in the glyph's box close to `colour`.
int glyphPixels(const QImage& frame, QRgb colour) {
  // The box is 60 by 60 around the centre, 3600 pixels, and each match adds one. The count means
  // something only if `colour` differs from the disc by more than the tolerance of 6.
  int n = 0;
  for (int y = kCentre - 30; y < kCentre + 30; ++y) {
    for (int x = kCentre - 30; x < kCentre + 30; ++x) n += near(frame.pixel(x, y), colour, 6);
  }
  return n;
}

// Accent-red pixels on the column below the disc, where only the burst rings reach.
int burstPixels(const QImage& frame) {
  // The disc ends at 106 + 88 = 194 and the control's square at 212, so rows 200 to 299 cover the
  // margin and the area beyond it. The window must be at least 300 high for these reads.
  int n = 0;
  for (int y = 200; y < 300; ++y) {
    const QRgb p = frame.pixel(kCentre, y);
    // Faded rings are far from the full accent colour, so the test is for a red cast, red above 40
    // and more than 15 over green, instead of a match with near().
    n += qRed(p) > 40 && qRed(p) > qGreen(p) + 15 ? 1 : 0;
  }
  return n;
}

// Runs each test with normal motion (false) and with reduced motion (true). GoogleTest is written
// with a leading `::` because plain `testing::` finds the project's own namespace here.
class Power : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Set before the test body loads a scene, so the button is built under the chosen motion
    // setting.
    Motion::setReducedForTesting(GetParam());
    // The result is dropped on purpose: it leaves TearDown to judge only warnings that arrive
    // after this point. Scenes are locals of the test body, so warnings from their destruction
    // count as well.
    testing::takeWarnings();
  }
  void TearDown() override {
    // An empty optional removes the override, so the choice does not carry over into later tests.
    Motion::setReducedForTesting(std::nullopt);
    EXPECT_TRUE(testing::takeWarnings().isEmpty());
  }

  // Loads a PowerButton whose `look` is the enum's integer value and whose `activations` property
  // counts the activated signal. Returns null when loading fails, so callers assert on the result
  // before they use layer(). Each call points layers_ at the newest button.
  QQuickItem* button(QuickScene& scene, int look, bool enabled = true) {
    QQuickItem* item = scene.load(QStringLiteral(R"(
      import QtQuick
      import Vexo.Widgets
      PowerButton {
        property int activations: 0
        look: %1
        label: "Connect"
        actionEnabled: %2
        onActivated: activations++
      })")
                                      .arg(look)
                                      .arg(enabled ? "true" : "false"));
    layers_ = item ? item->property("layers").value<QQuickItem*>() : nullptr;
    // The offscreen cursor starts at the window's corner, inside the control.
    scene.moveMouseAway();
    // With motion on, the hover colours need time to fade back after the mouse leaves; the longer
    // wait lets every test start from a button at rest.
    testing::spin(GetParam() ? 20 : 400);
    return item;
  }
  // Needs a successful button() call first. A name that matches no property gives an invalid
  // QVariant, which reads as 0 or false, so the spelling matters most where a test expects those
  // values.
  QVariant layer(const char* name) const { return layers_->property(name); }

  // Belongs to the loaded scene and is valid only while the scene of the last button() call is
  // alive.
  QQuickItem* layers_ = nullptr;
};

// Checks one frame per look at fixed points. Ring and glyph colours may be translucent, so each
// expected value is blended over what lies beneath it.
TEST_P(Power, EachLookShowsItsCentreRingAndGlyph) {
  using namespace palette;
  struct Case {
    PowerState look;
    QRgb disc, ring, glyph;
  };
  for (const Case& c : {Case{PowerState::off, surface, line, mutedInk},
                        Case{PowerState::pending, surface, line, accent},
                        Case{PowerState::on, accent, accent, onAccent},
                        Case{PowerState::failed, surface, warning, warning},
                        Case{PowerState::unavailable, surface, hairline, faintInk}}) {
    SCOPED_TRACE(static_cast<int>(c.look));
    QuickScene scene;
    ASSERT_TRUE(button(scene, static_cast<int>(c.look)));
    testing::spin(20);
    const QImage frame = scene.grab();
    const QRgb disc = c.disc | 0xFF000000u;
    // Row 156 lies below the glyph's box, which ends at 136, and inside the ring, which begins at
    // 192.5, so this pixel shows nothing but the disc's fill.
    EXPECT_TRUE(near(frame.pixel(kCentre, kCentre + 50), disc));
    // The bottom of the 1.5-wide ring covers pixel row 193, over the disc.
    // (The spinning arc may pass over it.)
    const QRgb ringOver = c.look == PowerState::on ? disc : blend(surface, c.ring);
    // With reduced motion the arc rests between 0 and about 99 degrees and cannot reach the bottom
    // at 180, so pending can be checked there too.
    if (c.look != PowerState::pending || GetParam()) {
      EXPECT_TRUE(near(frame.pixel(kCentre, 193), ringOver, 8));
    }
    EXPECT_GT(glyphPixels(frame, blend(disc, c.glyph)), 40);
    // Only the connected look glows around the disc.
    const QRgb outside = frame.pixel(kCentre, 8);
    EXPECT_TRUE(near(outside, c.look == PowerState::on ? blend(background, accentTint)
                                                       : (background | 0xFF000000u)));
  }
}

// Compares two frames 300 ms apart: the same set of degrees means a still arc, a different set a
// turning one.
TEST_P(Power, TheArcShowsOnlyWhilePendingAndSpinsOnlyWithMotion) {
  const bool reduced = GetParam();
  QuickScene scene;
  QQuickItem* item = button(scene, static_cast<int>(PowerState::pending));
  ASSERT_TRUE(item);
  testing::spin(30);
  const std::vector<int> first = arcDegrees(scene.grab());
  // A sweep of 99 degrees with round caps.
  EXPECT_GE(first.size(), 95u);
  EXPECT_LE(first.size(), 110u);
  EXPECT_EQ(layer("spinning").toBool(), !reduced);
  if (reduced) {
    // Still, from the top clockwise.
    EXPECT_EQ(first.front(), 0);
    EXPECT_NEAR(first.back(), 99, 3);
  }
  testing::spin(300);
  const std::vector<int> later = arcDegrees(scene.grab());
  EXPECT_EQ(later == first, reduced);

  item->setProperty("look", static_cast<int>(PowerState::off));
  testing::spin(30);
  EXPECT_TRUE(arcDegrees(scene.grab()).empty());
  EXPECT_FALSE(layer("spinning").toBool());
  // The angle must return to 0 and not merely stop where it was.
  EXPECT_EQ(layer("spin").toDouble(), 0);
}

// A finished turn-on leaves `burst` at 1, as the next test shows. Reading 0 here, even after the
// wait in button(), therefore proves that no burst ran at all.
TEST_P(Power, AButtonBuiltOnIsFullAtOnceWithoutBurst) {
  QuickScene scene;
  ASSERT_TRUE(button(scene, static_cast<int>(PowerState::on)));
  EXPECT_EQ(layer("fill").toDouble(), 1);
  EXPECT_EQ(layer("burst").toDouble(), 0);
  EXPECT_FALSE(layer("animating").toBool());
}

TEST_P(Power, TurningOnFillsWithBurstOrJumpsWhenReduced) {
  const bool reduced = GetParam();
  QuickScene scene;
  QQuickItem* item = button(scene, static_cast<int>(PowerState::off));
  ASSERT_TRUE(item);
  testing::spin(20);
  item->setProperty("look", static_cast<int>(PowerState::on));
  // These values are read with no event loop turn after the property change, so the jump has to
  // happen inside the setter's change handling.
  if (reduced) {
    EXPECT_EQ(layer("fill").toDouble(), 1);
    EXPECT_EQ(layer("burst").toDouble(), 0);
    EXPECT_FALSE(layer("animating").toBool());
  } else {
    // Sampled at the first ticks rather than after a fixed wait, so that a slow machine only
    // makes the test wait longer.
    EXPECT_TRUE(layer("animating").toBool());
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return layer("burst").toDouble() > 0.1; }));
    // The fill must still be under way when the burst has passed 0.1; the two overlap.
    EXPECT_LT(layer("fill").toDouble(), 1);
    // A burst ring reaches outside the disc, even beyond the control's square.
    EXPECT_GT(burstPixels(scene.grab()), 0);
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return !layer("animating").toBool(); }));
    EXPECT_EQ(layer("fill").toDouble(), 1);
    EXPECT_EQ(layer("burst").toDouble(), 1);
    EXPECT_FALSE(layer("animating").toBool());
  }
  EXPECT_TRUE(near(scene.grab().pixel(kCentre, kCentre + 50), palette::accent));

  // Leaving the on look empties the disc, in 320 ms or at once.
  item->setProperty("look", static_cast<int>(PowerState::pending));
  if (!reduced) {
    // Catching a value between 1 and 0 shows that the disc empties gradually; the second wait then
    // runs to the end.
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return layer("fill").toDouble() < 1; }));
    EXPECT_GT(layer("fill").toDouble(), 0);
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return layer("fill").toDouble() == 0; }));
  }
  EXPECT_EQ(layer("fill").toDouble(), 0);
  EXPECT_TRUE(near(scene.grab().pixel(kCentre, kCentre + 50), palette::surface));
}

// Interrupts the burst and checks both the property and the pixels, since a value reset without a
// repaint would leave rings on screen. The second round turns on from pending, the first from off.
TEST_P(Power, LeavingOnMidBurstTakesTheRingsAway) {
  const bool reduced = GetParam();  // then there is no burst to cut short
  QuickScene scene;
  QQuickItem* item = button(scene, static_cast<int>(PowerState::off));
  ASSERT_TRUE(item);
  // An ASSERT that fails in the lambda returns from the lambda alone. The upper limit of 0.6 makes
  // sure that the burst is really cut short and not nearly over.
  auto turnOn = [&] {
    item->setProperty("look", static_cast<int>(PowerState::on));
    if (reduced) return;
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return layer("burst").toDouble() > 0.1; }));
    ASSERT_LT(layer("burst").toDouble(), 0.6);
    ASSERT_GT(burstPixels(scene.grab()), 0);
  };
  for (PowerState next : {PowerState::pending, PowerState::off}) {
    SCOPED_TRACE(static_cast<int>(next));
    turnOn();
    item->setProperty("look", static_cast<int>(next));
    // The burst drops to 0 at once, while the fill may still need time to empty.
    EXPECT_EQ(layer("burst").toDouble(), 0);
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return layer("fill").toDouble() == 0; }));
    EXPECT_EQ(burstPixels(scene.grab()), 0) << "the rings stay where the burst stopped";
  }
}

TEST_P(Power, PressShrinksAndActivatesOnlyWithAnAction) {
  // The scale is compared exactly, so its animation has to be over before each check.
  const int wait = GetParam() ? 20 : 250;
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    QuickScene scene;
    QQuickItem* item = button(scene, static_cast<int>(PowerState::off), enabled);
    ASSERT_TRUE(item);
    QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(kCentre, kCentre));
    testing::spin(wait);
    EXPECT_DOUBLE_EQ(layers_->scale(), enabled ? 0.96 : 1.0);
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(kCentre, kCentre));
    testing::spin(wait);
    EXPECT_DOUBLE_EQ(layers_->scale(), 1.0);
    // Key events go to the item with active focus. The expected 3 is one click, one Space and one
    // Return.
    item->forceActiveFocus();
    QTest::keyClick(&scene.window(), Qt::Key_Space);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(item->property("activations").toInt(), enabled ? 3 : 0);
  }
}

TEST_P(Power, HoverBrightensOffEvenWithoutAnActionAndShowsTheTooltip) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    QuickScene scene;
    QQuickItem* item = button(scene, static_cast<int>(PowerState::off), enabled);
    ASSERT_TRUE(item);
    // button() has moved the pointer away, so this move counts as entering the control.
    QTest::mouseMove(&scene.window(), QPoint(kCentre, kCentre));
    testing::spin(GetParam() ? 30 : 350);
    EXPECT_TRUE(layer("hovered").toBool());
    // An exact comparison, alpha included, which holds only once the hover fade has finished.
    EXPECT_EQ(layer("ringColor").value<QColor>().rgba(), palette::faintInk);
    EXPECT_GT(glyphPixels(scene.grab(), blend(palette::surface, palette::ink)), 40);
    auto* tip = item->findChild<QObject*>("toolTip");
    ASSERT_TRUE(tip);
    testing::spin(600);  // the tooltip's delay
    EXPECT_TRUE(tip->property("visible").toBool());
    EXPECT_EQ(tip->property("text").toString(), "Connect");
  }
}

TEST_P(Power, IsAnAccessibleButtonNamedByItsLabel) {
  QuickScene scene;
  QQuickItem* item = button(scene, static_cast<int>(PowerState::off), false);
  ASSERT_TRUE(item);
  // Qt caches and owns the interface, so it must not be deleted here.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Connect");
}

TEST_P(Power, AnIdleButtonDrawsNoFrames) {
  for (PowerState look : {PowerState::off, PowerState::on, PowerState::failed,
                          PowerState::unavailable, PowerState::pending}) {
    SCOPED_TRACE(static_cast<int>(look));
    QuickScene scene;
    ASSERT_TRUE(button(scene, static_cast<int>(look)));
    // Lets the frames caused by loading and by the mouse move pass before counting starts.
    testing::spin(100);
    int frames = 0;
    QObject::connect(&scene.window(), &QQuickWindow::afterRendering, [&] { ++frames; });
    testing::spin(300);
    const bool moving = look == PowerState::pending && !GetParam();
    if (moving) {
      // A loose lower bound, since 300 ms at 60 frames a second would give about 18.
      EXPECT_GT(frames, 3);
    } else {
      EXPECT_EQ(frames, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Motion, Power, ::testing::Values(false, true), testing::motionName);

// The row has no spacing, so the four flags start at x = 0, 60, 120 and 180, each 60 by 40. This
// test has no fixture and therefore checks the warnings itself.
TEST(FlagItem, IsThreeByTwoRoundedAndDims) {
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Widgets
    Row {
      CountryFlag { objectName: "de"; width: 60; code: "de" }
      CountryFlag { width: 60; code: "DE"; dim: true }
      CountryFlag { width: 60; code: "XK" }
      CountryFlag { width: 60; code: "" }
    })");
  ASSERT_TRUE(root);
  testing::spin(20);
  EXPECT_DOUBLE_EQ(root->findChild<QQuickItem*>("de")->height(), 40);
  const QImage frame = scene.grab();
  EXPECT_TRUE(near(frame.pixel(30, 20), 0xFFDD0000, 2));
  EXPECT_TRUE(near(frame.pixel(0, 0), palette::background, 2));  // outside the rounded corner
  // Swaps the alpha byte for 89, about 35 percent of 255, to get the dimmed red over the
  // background. Pixel (90, 20) is the middle of the second flag.
  const QRgb dimmed = blend(palette::background, (0xFFDD0000 & 0x00FFFFFF) | (89u << 24));
  EXPECT_TRUE(near(frame.pixel(90, 20), dimmed, 3));
  // Three pixels into the third tile, left of its letters. The fourth can be read at its very
  // middle, x = 210, because an empty code draws no text.
  EXPECT_TRUE(near(frame.pixel(123, 20), palette::raisedSurface, 2));
  EXPECT_TRUE(near(frame.pixel(210, 20), palette::raisedSurface, 2));
  EXPECT_TRUE(testing::takeWarnings().isEmpty());
}

}  // namespace
}  // namespace vexo::ui
