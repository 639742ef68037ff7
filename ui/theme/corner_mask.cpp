/*
 * Fills the space between the item's box and a rounded rectangle inside it, repainting when the
 * radius or colour changes.
 */
#include "ui/theme/corner_mask.h"

#include <QPainter>
#include <QPainterPath>

namespace vexo::ui {

CornerMask::CornerMask(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void CornerMask::setRadius(qreal radius) {
  // An equal value neither repaints nor notifies.
  if (radius == radius_) return;
  radius_ = radius;
  update();
  emit changed();
}

void CornerMask::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  emit changed();
}

void CornerMask::paint(QPainter* painter) {
  const QRectF box(0, 0, width(), height());
  QPainterPath outside;
  outside.addRect(box);
  QPainterPath card;
  card.addRoundedRect(box, radius_, radius_);
  painter->setRenderHint(QPainter::Antialiasing);
  // Only the four corner pieces remain; a radius of 0 leaves nothing to fill.
  painter->fillPath(outside.subtracted(card), color_);
}

}  // namespace vexo::ui
