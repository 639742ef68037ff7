// The theme without a display: the text style, the ease, the motion preference and the mark's
// geometry.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>

#include "ui/theme/mark.h"
#include "ui/theme/motion.h"
#include "ui/theme/text_style.h"

namespace vexo::ui {
namespace {

// family(), pixelSize() and fixedPitch() return what was requested of the QFont, not what the
// system resolved, so these checks hold on a machine without the fonts installed.
TEST(VexoText, MonoGivesTheMonospacedFamily) {
  const TextStyle mono = vexoText(13, {.mono = true});
  EXPECT_EQ(mono.font.family(), kMonoFamily);
  EXPECT_EQ(mono.font.pixelSize(), 13);
  EXPECT_TRUE(mono.font.fixedPitch());
  const TextStyle text = vexoText(13);
  EXPECT_EQ(text.font.family(), kTextFamily);
  EXPECT_FALSE(text.font.fixedPitch());
}

TEST(VexoText, WeightDefaultsToRegular) {
  EXPECT_EQ(vexoText(15).font.weight(), 400);
  EXPECT_EQ(vexoText(15, {.weight = 700}).font.weight(), 700);
  EXPECT_EQ(vexoText(15).color, QColor::fromRgba(palette::ink));
}

TEST(VexoText, TrackingAndHeightOnlyWhenGiven) {
  const TextStyle plain = vexoText(20);
  EXPECT_EQ(plain.font.letterSpacing(), 0);
  EXPECT_FALSE(plain.height);
  // Designated initialisers must follow the declaration order, so height comes before tracking
  // here.
  const TextStyle set = vexoText(20, {.height = 1.4, .tracking = -0.3});
  EXPECT_NEAR(set.font.letterSpacing(), -0.3, 1.0 / 64);  // Qt keeps 1/64 pixel steps
  EXPECT_EQ(set.font.letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_DOUBLE_EQ(*set.height, 1.4);
}

// Half a pixel goes up: 13.5 becomes 14, since QFont takes its pixel size as an integer.
TEST(VexoText, FractionalSizesRoundToWholePixels) {
  EXPECT_EQ(vexoText(13.5).font.pixelSize(), 14);
}

// The curve takes elapsed time and returns progress. Halfway through the time it is already about
// 96 % of the way, and it meets 0 and 1 exactly, so an animation starts and ends on its set
// values.
TEST(StandardEase, IsAStrongEaseOut) {
  const QEasingCurve ease = standardEase();
  EXPECT_DOUBLE_EQ(ease.valueForProgress(0), 0);
  EXPECT_DOUBLE_EQ(ease.valueForProgress(1), 1);
  // The cubic through (0.22, 1) and (0.36, 1), solved independently.
  for (auto [t, y] : {std::pair{0.05, 0.21503}, {0.1, 0.40110}, {0.25, 0.76486}, {0.5, 0.96138}}) {
    EXPECT_NEAR(ease.valueForProgress(t), y, 2e-3) << t;
  }
}

// Either setting alone is enough to reduce motion: 1 in the first, or false in the second, even
// when the other one disagrees. The value 2 and an unknown value count as no request. The last
// case passes strings that QVariant could convert, and expects them to be ignored because the type
// does not match.
TEST(Motion, ReducedOnlyWhenTheDesktopAsks) {
  const QVariant unknown;
  struct Case {
    QVariant reducedMotion, enableAnimations;
    bool reduced;
  };
  for (const Case& c :
       {Case{unknown, unknown, false}, Case{unknown, false, true}, Case{unknown, true, false},
        Case{1u, unknown, true}, Case{1u, true, true}, Case{0u, false, true}, Case{0u, true, false},
        Case{0u, unknown, false}, Case{2u, unknown, false},
        Case{QStringLiteral("1"), QStringLiteral("false"), false}}) {
    EXPECT_EQ(reducedFromDesktop(c.reducedMotion, c.enableAnimations), c.reduced)
        << c.reducedMotion.toString().toStdString() << " "
        << c.enableAnimations.toString().toStdString();
  }
}

TEST(Motion, TestOverrideNotifies) {
  int changes = 0;
  QObject::connect(&Motion::instance(), &Motion::reducedChanged, [&] { ++changes; });
  // Starting from the current value and flipping it makes the test independent of the desktop it
  // runs on.
  const bool before = Motion::instance().reduced();
  Motion::setReducedForTesting(!before);
  EXPECT_EQ(Motion::instance().reduced(), !before);
  EXPECT_EQ(changes, 1);
  // Setting the same value again must not emit, so the count stays at 1.
  Motion::setReducedForTesting(!before);
  EXPECT_EQ(changes, 1);
  // Motion is one shared instance, so the override has to be cleared or it would carry over into
  // later tests.
  Motion::setReducedForTesting(std::nullopt);
  EXPECT_EQ(Motion::instance().reduced(), before);
}

TEST(Mark, KeepsItsProportionsAtAnySize) {
  // The width follows from the 256 to 232 ratio: 30 * 256 / 232 = 33.1034.
  EXPECT_NEAR(markSize(30).width(), 33.1034, 1e-4);
  EXPECT_DOUBLE_EQ(markSize(232).width(), 256);
}

TEST(Mark, DrawsStemsAndTheBarInTheGap) {
  QImage image(256, 232, QImage::Format_ARGB32_Premultiplied);
  // The black fill wipes the previous drawing, and the painter ends with the lambda, before any
  // pixel is read. At 256 by 232 the mark is unscaled, so the coordinates below are the mark's
  // own.
  auto draw = [&](qreal fill) {
    image.fill(Qt::black);
    QPainter painter(&image);
    paintMark(painter, QRectF(0, 0, 256, 232), fill);
  };
  draw(1);
  EXPECT_EQ(image.pixel(30, 200), 0xFFFFFFFFu);   // left stem
  EXPECT_EQ(image.pixel(220, 40), 0xFFFFFFFFu);   // upper right stem
  EXPECT_EQ(image.pixel(220, 200), 0xFFFFFFFFu);  // lower right stem
  EXPECT_EQ(image.pixel(120, 100), 0xFFFFFFFFu);  // the diagonal
  EXPECT_EQ(image.pixel(120, 30), 0xFF000000u);   // above the diagonal
  EXPECT_EQ(image.pixel(250, 114), kMarkBar);     // the bar, filled to the right edge
  EXPECT_EQ(image.pixel(220, 94), 0xFF000000u);   // the gap above the bar
  // The bar grows from the left: at half fill x = 200 is covered and x = 250 is not.
  draw(0.5);
  EXPECT_EQ(image.pixel(200, 114), kMarkBar);
  EXPECT_EQ(image.pixel(250, 114), 0xFF000000u);
  draw(0);
  EXPECT_EQ(image.pixel(200, 114), 0xFF000000u);
}

}  // namespace
}  // namespace vexo::ui
