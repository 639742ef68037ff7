/*
 * Makes the fonts and the ease curve by value, so that changing a returned style or curve affects
 * no other text or animation.
 */
#include "ui/theme/text_style.h"

#include <QPointF>

namespace vexo::ui {

QEasingCurve standardEase() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The segment ends at (1, 1), so an animation finishes exactly on its target.
  curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1.0, 1.0));
  return curve;
}

TextStyle vexoText(qreal size, const TextOptions& options) {
  QFont font(options.mono ? kMonoFamily : kTextFamily);
  // Sizes are logical pixels; Qt takes whole pixel sizes (13.5 becomes 14).
  font.setPixelSize(qMax(1, qRound(size)));
  font.setWeight(static_cast<QFont::Weight>(options.weight));
  font.setStyleHint(options.mono ? QFont::Monospace : QFont::SansSerif);
  font.setFixedPitch(options.mono);
  // An explicit 0 also counts as given.
  if (options.tracking) font.setLetterSpacing(QFont::AbsoluteSpacing, *options.tracking);
  return {font, options.color, options.height};
}

}  // namespace vexo::ui
