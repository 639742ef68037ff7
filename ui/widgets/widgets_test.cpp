// The power button's colours and the flags, drawn into images without a window.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/theme/palette.h"
#include "ui/widgets/country_flag.h"
#include "ui/widgets/power_look.h"

namespace vexo::ui {
namespace {

// Compares full ARGB values, alpha included. For `on` the function gives mutedInk, while the
// rendered button shows its glyph in onAccent on the filled disc, so that colour does not come
// straight from here.
TEST(PowerColors, FollowTheLookAndOnlyOffAnswersTheMouse) {
  using namespace palette;
  struct Case {
    PowerState look;
    QRgb glyph, ring, hoveredGlyph, hoveredRing;
  };
  for (const Case& c : {
           Case{PowerState::off, mutedInk, line, ink, faintInk},
           Case{PowerState::pending, accent, line, accent, line},
           Case{PowerState::on, mutedInk, accent, mutedInk, accent},
           Case{PowerState::failed, warning, warning, warning, warning},
           Case{PowerState::unavailable, faintInk, hairline, faintInk, hairline},
       }) {
    SCOPED_TRACE(static_cast<int>(c.look));
    EXPECT_EQ(powerColors(c.look, false).glyph.rgba(), c.glyph);
    EXPECT_EQ(powerColors(c.look, false).ring.rgba(), c.ring);
    EXPECT_EQ(powerColors(c.look, true).glyph.rgba(), c.hoveredGlyph);
    EXPECT_EQ(powerColors(c.look, true).ring.rgba(), c.hoveredRing);
  }
}

// The ends must be exact, while the middle may be off by one from rounding: blue goes from 0 to 64
// and gives 32, red from 0 to 255 gives 127.5. Red is not scaled by alpha, so half is 128 in both
// channels.
TEST(PowerColors, LerpBlendsEveryChannel) {
  const QColor a = QColor::fromRgba(0x00000000);
  const QColor b = QColor::fromRgba(0xFFFF8040);
  EXPECT_EQ(lerpColor(a, b, 0).rgba(), 0x00000000u);
  EXPECT_EQ(lerpColor(a, b, 1).rgba(), 0xFFFF8040u);
  const QColor half = lerpColor(a, b, 0.5);
  EXPECT_NEAR(half.alpha(), 128, 1);
  EXPECT_NEAR(half.red(), 128, 1);
  EXPECT_NEAR(half.blue(), 32, 1);
}

// A 3:2 canvas. The sample fractions and the pixel offsets in the tables below are worked out for
// this size.
constexpr int kW = 300;
constexpr int kH = 200;

QImage flag(const QString& code) {
  QImage image(kW, kH, QImage::Format_ARGB32);
  // A new QImage has undefined pixels. Clearing it makes whole-image comparisons repeatable, even
  // where painting leaves a pixel untouched.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintFlag(painter, QRectF(0, 0, kW, kH), code);
  return image;
}

// A fraction must stay below 1, because it is multiplied by the canvas size and truncated to a
// pixel index.
struct Sample {
  qreal x, y;  // fractions of the canvas
  QRgb colour;
};

struct FlagCase {
  const char* code;
  std::vector<Sample> samples;
};

std::vector<FlagCase> flagCases() {
  // Samples the middle of three equal bands, at rows 33, 100 and 166, well away from the edges at
  // 66.7 and 133.3 where colours could mix.
  auto h3 = [](QRgb a, QRgb b, QRgb c) {
    return std::vector<Sample>{{0.5, 1 / 6.0, a}, {0.5, 0.5, b}, {0.5, 5 / 6.0, c}};
  };
  auto v3 = [](QRgb a, QRgb b, QRgb c) {
    return std::vector<Sample>{{1 / 6.0, 0.5, a}, {0.5, 0.5, b}, {5 / 6.0, 0.5, c}};
  };
  // Field at a corner, the cross on both bars away from the crossing.
  auto nordic = [](QRgb field, QRgb cross) {
    return std::vector<Sample>{{0.1, 0.1, field},
                               {0.36, 0.08, cross},
                               {0.8, 0.5, cross},
                               {0.8, 0.2, field},
                               {0.1, 0.9, field}};
  };
  // Two crosses: the inner one on the bars, the outer one 19 px beside them.
  auto nordic2 = [](QRgb field, QRgb cross, QRgb inner) {
    return std::vector<Sample>{{0.1, 0.1, field},          {0.36, 0.08, inner}, {0.8, 0.5, inner},
                               {127 / 300.0, 0.08, cross}, {0.8, 0.405, cross}, {0.8, 0.2, field}};
  };
  // Codes are upper case, to match drawnFlagCodes(). Close pairs of samples pin down edges: for LV
  // the white begins between rows 70 and 90, and for US the canton ends between columns 117 and
  // 123. Stripe n of the US flag is read at (n + 0.5) / 13, so 6.5 / 13 is row 100 in the seventh
  // stripe.
  return {
      {"AT", h3(0xFFED2939, 0xFFFFFFFF, 0xFFED2939)},
      {"BE", v3(0xFF000000, 0xFFFDDA24, 0xFFEF3340)},
      {"BG", h3(0xFFFFFFFF, 0xFF00966E, 0xFFD62612)},
      {"CH",
       {{0.1, 0.1, 0xFFDA291C},
        {0.5, 0.5, 0xFFFFFFFF},
        {0.5, 0.25, 0xFFFFFFFF},
        {0.5, 0.15, 0xFFDA291C},
        {0.35, 0.5, 0xFFFFFFFF},
        {0.25, 0.5, 0xFFDA291C},
        {0.4, 0.3, 0xFFDA291C}}},
      {"CZ",
       {{0.9, 0.25, 0xFFFFFFFF},
        {0.9, 0.75, 0xFFD7141A},
        {0.1, 0.5, 0xFF11457E},
        {0.45, 0.1, 0xFFFFFFFF},
        {0.45, 0.9, 0xFFD7141A}}},
      {"DE", h3(0xFF000000, 0xFFDD0000, 0xFFFFCE00)},
      {"DK", nordic(0xFFC8102E, 0xFFFFFFFF)},
      {"EE", h3(0xFF0072CE, 0xFF000000, 0xFFFFFFFF)},
      {"ES",
       {{0.5, 0.1, 0xFFAA151B},
        {0.5, 0.3, 0xFFF1BF00},
        {0.5, 0.7, 0xFFF1BF00},
        {0.5, 0.9, 0xFFAA151B}}},
      {"FI", nordic(0xFFFFFFFF, 0xFF002F6C)},
      {"FR", v3(0xFF0055A4, 0xFFFFFFFF, 0xFFEF4135)},
      {"GB",
       {{0.5, 0.5, 0xFFC8102E},
        {0.5, 0.1, 0xFFC8102E},
        {0.4, 0.1, 0xFFFFFFFF},
        {0.1, 0.48, 0xFFC8102E},
        {0.1, 0.38, 0xFFFFFFFF},
        {0.3, 0.08, 0xFF012169},
        {0.2, 0.2, 0xFFC8102E},
        {54 / 300.0, 48 / 200.0, 0xFFFFFFFF}}},
      {"HU", h3(0xFFCE2939, 0xFFFFFFFF, 0xFF477050)},
      {"IE", v3(0xFF169B62, 0xFFFFFFFF, 0xFFFF883E)},
      {"IS", nordic2(0xFF02529C, 0xFFFFFFFF, 0xFFDC1E35)},
      {"IT", v3(0xFF009246, 0xFFFFFFFF, 0xFFCE2B37)},
      {"JP", {{0.1, 0.1, 0xFFFFFFFF}, {0.5, 0.5, 0xFFBC002D}, {0.5, 0.85, 0xFFFFFFFF}}},
      {"LT", h3(0xFFFDB913, 0xFF006A44, 0xFFC1272D)},
      {"LU", h3(0xFFEF3340, 0xFFFFFFFF, 0xFF00A3E0)},
      {"LV",
       {{0.5, 0.2, 0xFF9E3039},
        {0.5, 0.35, 0xFF9E3039},
        {0.5, 0.45, 0xFFFFFFFF},
        {0.5, 0.55, 0xFFFFFFFF},
        {0.5, 0.8, 0xFF9E3039}}},
      {"NL", h3(0xFFAE1C28, 0xFFFFFFFF, 0xFF21468B)},
      {"NO", nordic2(0xFFBA0C2F, 0xFFFFFFFF, 0xFF00205B)},
      {"PL", {{0.5, 0.25, 0xFFFFFFFF}, {0.5, 0.75, 0xFFDC143C}}},
      {"RO", v3(0xFF002B7F, 0xFFFCD116, 0xFFCE1126)},
      {"SE", nordic(0xFF006AA7, 0xFFFECC02)},
      {"UA", {{0.5, 0.25, 0xFF0057B7}, {0.5, 0.75, 0xFFFFD700}}},
      // The canton covers exactly the first seven stripes.
      {"US",
       {{0.7, 0.5 / 13, 0xFFB22234},
        {0.7, 1.5 / 13, 0xFFFFFFFF},
        {0.7, 12.5 / 13, 0xFFB22234},
        {0.2, 0.5 / 13, 0xFF3C3B6E},
        {0.2, 6.5 / 13, 0xFF3C3B6E},
        {0.39, 6.5 / 13, 0xFF3C3B6E},
        {0.41, 6.5 / 13, 0xFFB22234},
        {0.2, 7.5 / 13, 0xFFFFFFFF}}},
  };
}

// Checks the samples exactly, then checks that the table and drawnFlagCodes() name the same flags.
// A flag added to one side only fails the second part.
TEST(CountryFlag, DrawsEveryFlagOfTheTable) {
  QStringList tested;
  for (const FlagCase& c : flagCases()) {
    const QImage image = flag(QString::fromLatin1(c.code));
    tested << QString::fromLatin1(c.code);
    for (const Sample& s : c.samples) {
      // Truncation picks the pixel that contains the point: 5 / 6 of 200 is 166.7 and reads row
      // 166.
      const int x = static_cast<int>(s.x * kW);
      const int y = static_cast<int>(s.y * kH);
      // Hex strings make a failure show readable colours instead of large decimal numbers.
      EXPECT_EQ(QString::number(image.pixel(x, y), 16).toStdString(),
                QString::number(s.colour, 16).toStdString())
          << c.code << " at " << x << "," << y;
    }
  }
  // Only the tested codes are sorted, so drawnFlagCodes() has to return its list in sorted order
  // already. The table above may be in any order.
  tested.sort();
  EXPECT_EQ(tested.join(" ").toStdString(), drawnFlagCodes().join(" ").toStdString());
  // This count has to be raised together with the table when a flag is added.
  EXPECT_EQ(drawnFlagCodes().size(), 27);
}

// QImage equality compares the pixels, so each pair must be drawn identically.
TEST(CountryFlag, CodesCompareAfterUpperCasing) {
  EXPECT_EQ(flag("de"), flag("DE"));
  EXPECT_EQ(flag("De"), flag("DE"));
}

// Counts over the whole image and ignores alpha; a tolerance of 0 asks for equal red, green and
// blue.
int countNear(const QImage& image, QRgb colour, int tolerance) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAbs(qRed(p) - qRed(colour)) <= tolerance &&
          qAbs(qGreen(p) - qGreen(colour)) <= tolerance &&
          qAbs(qBlue(p) - qBlue(colour)) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}

TEST(CountryFlag, OtherCodesGetTheNeutralTileWithTheCode) {
  const QImage xk = flag("xk");
  EXPECT_EQ(xk.pixel(5, 5), palette::raisedSurface);
  // Halfway down the left edge, so the tile has to be plain beside the letters as well as in the
  // corner.
  EXPECT_EQ(xk.pixel(5, 100), palette::raisedSurface);
  // The letters, in secondary ink over the tile.
  QImage ink(1, 1, QImage::Format_ARGB32);
  ink.fill(QColor::fromRgba(palette::raisedSurface));
  {
    QPainter p(&ink);
    p.fillRect(0, 0, 1, 1, QColor::fromRgba(palette::secondaryInk));
  }
  // Only fully covered letter pixels come close to this colour; antialiased edges lie between ink
  // and tile. The limit is 500 of 60000 pixels.
  EXPECT_GT(countNear(xk, ink.pixel(0, 0), 6), 500);
  // Two codes without a flag must differ, which shows that the letters come from the code itself.
  EXPECT_NE(xk, flag("XQ"));

  const QImage empty = flag("");
  // All 60000 pixels match, corners included, so for this tile paintFlag() fills the whole
  // rectangle and does no rounding itself.
  EXPECT_EQ(countNear(empty, palette::raisedSurface, 0), kW * kH);
  EXPECT_EQ(flag("ZZ").pixel(5, 5), palette::raisedSurface);
}

}  // namespace
}  // namespace vexo::ui
