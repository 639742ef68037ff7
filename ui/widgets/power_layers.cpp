/*
 * Draws the power button on two canvases and runs the animations that move it. A change of look,
 * hover or motion preference starts, stops or skips animations; their handlers write the current
 * fill, burst, spin and ring colour into members, ask the canvas concerned to repaint and emit
 * moved. Painting reads those members and changes none of them. The busy arc has its own canvas,
 * so a turning arc does not redraw the other layers. Until componentComplete has run, a new look
 * or hover state is just stored.
 */
#include "ui/widgets/power_layers.h"

#include <QPainter>
#include <QtMath>

#include "ui/theme/icons.h"
#include "ui/theme/motion.h"
#include "ui/theme/palette.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/power_look.h"

namespace vexo::ui {
namespace {

// The fill times are for a full sweep; changeLook shortens them when the fill starts part of the
// way.
constexpr int kFillForwardMs = 620;
constexpr int kFillReverseMs = 320;
constexpr int kBurstMs = 1200;
constexpr int kSpinMs = 1100;
constexpr int kRingMs = 260;

qreal easeOutCubic(qreal t) {
  return 1 - std::pow(1 - t, 3);
}

bool reduced() {
  return Motion::instance().reduced();
}

void disc(QPainter& p, QPointF centre, qreal diameter, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// An outline drawn inside a circle of `diameter`, as a border of `width` is.
void ring(QPainter& p, QPointF centre, qreal diameter, qreal width, const QColor& colour) {
  p.setPen(QPen(colour, width));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the radius gives up half the stroke: diameter 176 and width
  // 1.5 give 87.25, and the outer edge lands on 88.
  const qreal r = (diameter - width) / 2;
  p.drawEllipse(centre, r, r);
}

}  // namespace

PowerPaint::PowerPaint(PowerLayers* owner, bool arc)
    : QQuickPaintedItem(owner), owner_(owner), arc_(arc) {
  setAntialiasing(true);
}

void PowerPaint::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  if (arc_) {
    owner_->paintArc(*painter);
  } else {
    owner_->paintLayers(*painter);
  }
}

// Both canvases are children of this item, which owns them. The arc is created second and so
// stacks above the layers. They must exist before setImplicitSize, which can reach placeCanvases
// through geometryChange.
PowerLayers::PowerLayers(QQuickItem* parent)
    : QQuickItem(parent), layers_(new PowerPaint(this, false)), arc_(new PowerPaint(this, true)) {
  setImplicitSize(size_ + 36, size_ + 36);
  placeCanvases();
  arc_->setVisible(false);

  connect(&fillAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    fill_ = v.toReal();
    layers_->update();
    emit moved();
  });
  connect(&burstAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    burst_ = v.toReal();
    layers_->update();
    emit moved();
  });
  connect(&spinAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    spin_ = v.toReal();
    arc_->update();
    emit moved();
  });
  connect(&ringAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    ring_ = v.value<QColor>();
    layers_->update();
    emit moved();
  });
  for (QVariantAnimation* a :
       {&fillAnimation_, &burstAnimation_, &spinAnimation_, &ringAnimation_}) {
    // spinning and animating depend on the animations' states, which can change without a new
    // value, so state changes emit moved too.
    connect(a, &QAbstractAnimation::stateChanged, this, &PowerLayers::moved);
  }
  spinAnimation_.setLoopCount(-1);
  // The other three run linearly; paintLayers applies the curves for fill and burst itself.
  ringAnimation_.setEasingCurve(standardEase());
  // Turning reduced motion on in mid-animation jumps to the end values; turning it off again
  // restarts the arc if the look is still pending.
  connect(&Motion::instance(), &Motion::reducedChanged, this, [this] {
    if (reduced()) settle();
    syncSpin();
  });
}

bool PowerLayers::animating() const {
  for (const QVariantAnimation* a :
       {&fillAnimation_, &burstAnimation_, &spinAnimation_, &ringAnimation_}) {
    if (a->state() == QAbstractAnimation::Running) return true;
  }
  return false;
}

void PowerLayers::setLook(int look) {
  // Numbers outside the range take the nearest look: 9 becomes 4.
  const auto next = static_cast<PowerState>(qBound(0, look, 4));
  if (next == look_) return;
  const PowerState before = look_;
  look_ = next;
  if (initialised_) changeLook(before);
  emit lookChanged();
}

void PowerLayers::setDiscSize(qreal size) {
  if (size == size_) return;
  size_ = size;
  setImplicitSize(size_ + 36, size_ + 36);
  // If the item has an explicit size, a new implicit size changes no geometry, so the canvases are
  // placed here directly.
  placeCanvases();
  layers_->update();
  arc_->update();
  emit sizeChanged();
}

void PowerLayers::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (initialised_) {
    syncRing();
    layers_->update();
  }
  emit hoveredChanged();
}

void PowerLayers::componentComplete() {
  QQuickItem::componentComplete();
  // The first look is shown as it is, without animation.
  fill_ = look_ == PowerState::on ? 1 : 0;
  ring_ = powerColors(look_, hovered_).ring;
  initialised_ = true;
  syncSpin();
  layers_->update();
}

// The burst rings swell to 1.62 times the disc, past the control's square: the layers' canvas
// is that much larger, centred on the control, so that nothing is clipped.
void PowerLayers::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  placeCanvases();
}

void PowerLayers::placeCanvases() {
  // Whole pixels on either side keep the disc on the pixel grid.
  const qreal margin = qMax(0.0, std::ceil((size_ * 1.62 + 8 - width()) / 2));
  // A disc of 176 in a control of 212 needs 285.12 + 8 - 212 = 81.12 more, 40.56 on either side,
  // rounded up to 41: the canvas is 294 wide.
  const qreal side = width() + 2 * margin;
  layers_->setPosition({(width() - side) / 2, (height() - side) / 2});
  layers_->setSize({side, side});
  arc_->setPosition({0, 0});
  arc_->setSize({width(), height()});
}

// Fill and burst react just to entering or leaving the on state; moves between other looks affect
// the ring, the glyph and the arc.
void PowerLayers::changeLook(PowerState before) {
  const bool on = look_ == PowerState::on;
  const bool wasOn = before == PowerState::on;
  if (on && !wasOn) {
    if (reduced()) {
      fillAnimation_.stop();
      fill_ = 1;
    } else {
      // The time shrinks with the distance left, which keeps the speed constant: from 0.25 the
      // fill takes 620 * 0.75 = 465 ms.
      animate(fillAnimation_, fill_, 1, qRound(kFillForwardMs * (1 - fill_)));
      animate(burstAnimation_, 0, 1, kBurstMs);
    }
  } else if (!on && wasOn) {
    // A burst cut short would otherwise stay on screen where it stopped.
    burstAnimation_.stop();
    burst_ = 0;
    if (reduced()) {
      fillAnimation_.stop();
      fill_ = 0;
    } else {
      animate(fillAnimation_, fill_, 0, qRound(kFillReverseMs * fill_));
    }
  }
  syncRing();
  syncSpin();
  layers_->update();
  emit moved();
}

void PowerLayers::animate(QVariantAnimation& animation, qreal from, qreal to, int ms) {
  // start() does nothing on a running animation, so it has to be stopped first to begin again with
  // the new values.
  animation.stop();
  animation.setStartValue(from);
  animation.setEndValue(to);
  // With no distance left to cover the computed time is 0, which is raised to 1 ms.
  animation.setDuration(qMax(1, ms));
  animation.start();
}

// Starts from the colour now shown, so a fade interrupted by another look or hover goes on without
// a jump. When no fade is needed the colour is set at once, and the repaint is left to the caller.
void PowerLayers::syncRing() {
  const QColor target = powerColors(look_, hovered_).ring;
  ringAnimation_.stop();
  if (reduced() || target == ring_) {
    ring_ = target;
    return;
  }
  ringAnimation_.setStartValue(ring_);
  ringAnimation_.setEndValue(target);
  ringAnimation_.setDuration(kRingMs);
  ringAnimation_.start();
}

// Under reduced motion every animation jumps to where it would end.
void PowerLayers::settle() {
  // Stopping comes first, or a later tick would overwrite the values set below. The spin is left
  // to syncSpin, which the caller runs next.
  fillAnimation_.stop();
  burstAnimation_.stop();
  ringAnimation_.stop();
  fill_ = look_ == PowerState::on ? 1 : 0;
  burst_ = 0;
  ring_ = powerColors(look_, hovered_).ring;
  layers_->update();
  emit moved();
}

void PowerLayers::syncSpin() {
  const bool pending = look_ == PowerState::pending;
  arc_->setVisible(pending);
  if (pending && !reduced()) {
    // An arc already turning is left alone, so repeated calls do not throw it back to the top.
    if (!spinning()) {
      spinAnimation_.setStartValue(0.0);
      spinAnimation_.setEndValue(1.0);
      spinAnimation_.setDuration(kSpinMs);
      spinAnimation_.start();
    }
  } else if (spinning() || spin_ != 0) {
    // Also reached while pending under reduced motion: the arc then stays visible but stands
    // still, starting at the top.
    spinAnimation_.stop();
    spin_ = 0;
    arc_->update();
    emit moved();
  }
}

void PowerLayers::paintLayers(QPainter& p) const {
  const QPointF c(layers_->width() / 2, layers_->height() / 2);
  const qreal f = easeOutCubic(qBound(0.0, fill_, 1.0));
  const QColor accent = palette::color(palette::accent);
  const QEasingCurve ease = standardEase();

  // 1. Two burst rings swelling out of the disc's edge, the second 16 % later.
  for (qreal delay : {0.0, 0.16}) {
    const qreal t = qBound(0.0, (burst_ - delay) / (1 - delay), 1.0);
    // A burst rests at 0 before it runs and at 1 after it, and both are skipped here, so no ring
    // stays behind. The second ring is halfway at burst 0.58: (0.58 - 0.16) / 0.84 = 0.5.
    if (t <= 0 || t >= 1) continue;
    const qreal e = ease.valueForProgress(t);
    const qreal scale = 1 + 0.62 * e;
    p.setOpacity(0.55 * (1 - e));
    ring(p, c, size_ * scale, (0.6 + 2.2 * (1 - e)) * scale, accent);
  }
  // 2. The glow.
  if (f > 0) {
    p.setOpacity(f);
    disc(p, c, (size_ + 36) * (0.86 + 0.14 * f), palette::color(palette::accentTint));
  }
  // The painter keeps its opacity between calls, so it is reset before the solid layers.
  p.setOpacity(1);
  // 3. The base disc with the ring of the look.
  disc(p, c, size_, palette::color(palette::surface));
  // The fill is drawn over this ring and hides it once it reaches the full disc.
  ring(p, c, size_, 1.5, ring_);
  // 4. The fill.
  if (f > 0) disc(p, c, size_ * f, accent);
  // 5. The glyph, turning to on-accent as the disc fills, swelling while it fills.
  const bool forwards = fillAnimation_.state() == QAbstractAnimation::Running &&
                        fillAnimation_.endValue().toReal() > fillAnimation_.startValue().toReal();
  // The sine is 0 at both ends, so the glyph swells to 1.08 at f = 0.5 and is back at its own size
  // when the fill completes.
  const qreal glyphScale = forwards ? 1 + 0.08 * std::sin(M_PI * f) : 1;
  const qreal glyphSize = 0.34 * size_ * glyphScale;
  QFont font(kIconFamily);
  // QFont needs a pixel size above 0, which a very small disc would otherwise miss.
  font.setPixelSize(qMax(1, qRound(glyphSize)));
  p.setFont(font);
  p.setPen(lerpColor(powerColors(look_, hovered_).glyph, palette::color(palette::onAccent), f));
  p.drawText(QRectF(c.x() - glyphSize / 2, c.y() - glyphSize / 2, glyphSize, glyphSize),
             Qt::AlignCenter, Icons::power());
}

void PowerLayers::paintArc(QPainter& p) const {
  // A stroke 2.5 wide on the circle inset 0.75 in the disc's square, from 2πs - π/2 clockwise
  // through 0.55π. Qt counts angles anticlockwise in sixteenths of a degree.
  const QPointF c(arc_->width() / 2, arc_->height() / 2);
  const qreal r = size_ / 2 - 0.75;
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  QPen pen(palette::color(palette::accent), 2.5);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const qreal start = 360.0 * spin_ - 90.0;
  // Both angles are negated for Qt's direction. At spin 0 the start is 90 degrees, the top, and at
  // 0.25 it is 0, the right; the span is 99 degrees clockwise.
  p.drawArc(box, qRound(-start * 16), qRound(-0.55 * 180.0 * 16));
}

}  // namespace vexo::ui
