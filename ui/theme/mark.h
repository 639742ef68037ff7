// The logo mark, drawn in code: two stems and a diagonal on a 256 by 232 grid, with a bar of
// `fill` in the gap of the right stem. The shell's tray icon draws the same shape.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainter>
#include <QQuickPaintedItem>

namespace vexo::ui {

inline constexpr QRgb kMarkBody = 0xFFFFFFFF;
inline constexpr QRgb kMarkBar = 0xFFFF6666;

/// The box of a mark `height` high: the grid's proportions (256 wide per 232 high).
QSizeF markSize(qreal height);

/// Draws the mark scaled to `box`; `fill` is clamped to 0..1 and no bar is drawn at 0.
void paintMark(QPainter& painter, const QRectF& box, qreal fill, QColor bar = QColor(kMarkBar),
               QColor body = QColor(kMarkBody));

class MarkItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(VexoMark)
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)
  Q_PROPERTY(qreal fill READ fill WRITE setFill NOTIFY changed)

 public:
  explicit MarkItem(QQuickItem* parent = nullptr);

  qreal size() const { return size_; }
  void setSize(qreal size);
  qreal fill() const { return fill_; }
  void setFill(qreal fill);

  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  void resize();

  qreal size_ = 30;
  qreal fill_ = 1;
};

}  // namespace vexo::ui
