/*
 * Maps a look and the hover flag to glyph and ring colours, and blends two colours for the glyph's
 * change while the disc fills.
 */
#include "ui/widgets/power_look.h"

#include "ui/theme/palette.h"

namespace vexo::ui {

PowerColors powerColors(PowerState look, bool hovered) {
  using namespace palette;
  switch (look) {
    case PowerState::off:
      return hovered ? PowerColors{color(ink), color(faintInk)}
                     : PowerColors{color(mutedInk), color(line)};
    case PowerState::pending:
      return {color(accent), color(line)};
    case PowerState::on:
      return {color(mutedInk), color(accent)};
    case PowerState::failed:
      return {color(warning), color(warning)};
    case PowerState::unavailable:
      // Leaves the switch for the faint pair below, which also serves a value outside the enum.
      break;
  }
  return {color(faintInk), color(hairline)};
}

QColor lerpColor(const QColor& a, const QColor& b, qreal t) {
  // `t` isn't clamped here, so callers keep it within 0 to 1.
  auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                          mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

}  // namespace vexo::ui
