/*
 * Maps a fixed 256 by 232 grid onto a box and draws the mark there as one body path with a bar
 * over its gap. MarkItem derives its implicit size from the same grid and repaints when a property
 * changes.
 */
#include "ui/theme/mark.h"

#include <QPainterPath>

namespace vexo::ui {

QSizeF markSize(qreal height) {
  return {height * 256.0 / 232.0, height};
}

void paintMark(QPainter& painter, const QRectF& box, qreal fill, QColor bar, QColor body) {
  const qreal sx = box.width() / 256.0;
  const qreal sy = box.height() / 232.0;
  auto at = [&](qreal x, qreal y) { return QPointF(box.x() + x * sx, box.y() + y * sy); };

  QPainterPath path;
  path.moveTo(at(0, 0));
  for (auto [x, y] : {std::pair{59, 0},
                      {190, 154},
                      {190, 141},
                      {256, 141},
                      {256, 232},
                      {185, 232},
                      {60, 86},
                      {60, 232},
                      {0, 232}}) {
    path.lineTo(at(x, y));
  }
  path.closeSubpath();
  // The upper right stem ends at 86 and the lower one starts at 141, which leaves the gap for the
  // bar.
  path.addRect(QRectF(at(190, 0), at(256, 86)));
  path.setFillRule(Qt::WindingFill);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.fillPath(path, body);
  fill = qBound(0.0, fill, 1.0);
  // The bar grows from the left: a fill of 0.5 ends it at 190 + 33 = 223.
  if (fill > 0) painter.fillRect(QRectF(at(190, 101), at(190 + 66 * fill, 127)), bar);
  painter.restore();
}

MarkItem::MarkItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Needed here because setSize() returns early for the default size.
  resize();
}

void MarkItem::setSize(qreal size) {
  if (size == size_) return;
  size_ = size;
  resize();
  update();
  emit changed();
}

void MarkItem::setFill(qreal fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
  emit changed();
}

void MarkItem::resize() {
  const QSizeF s = markSize(size_);
  setImplicitWidth(s.width());
  setImplicitHeight(s.height());
}

void MarkItem::paint(QPainter* painter) {
  // Uses the item's actual size, so a layout that overrides the implicit size stretches the mark.
  paintMark(*painter, QRectF(0, 0, width(), height()), fill_);
}

}  // namespace vexo::ui
