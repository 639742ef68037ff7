// The drawn part of the power button: burst rings, glow, base disc, fill, glyph and the busy arc,
// with the fill, burst, spin and ring-colour animations. Input, focus, tooltip and accessibility
// are PowerButton.qml's. Paints only while something moves: an idle button costs no frames.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QVariantAnimation>

#include "ui/models/models.h"

namespace vexo::ui {

class PowerLayers;

/// One painted layer of the button; the button decides what it draws.
class PowerPaint : public QQuickPaintedItem {
 public:
  PowerPaint(PowerLayers* owner, bool arc);
  void paint(QPainter* painter) override;

 private:
  PowerLayers* owner_;
  bool arc_;
};

class PowerLayers : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int look READ look WRITE setLook NOTIFY lookChanged)
  Q_PROPERTY(qreal size READ discSize WRITE setDiscSize NOTIFY sizeChanged)
  Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
  Q_PROPERTY(qreal fill READ fill NOTIFY moved)
  Q_PROPERTY(qreal burst READ burst NOTIFY moved)
  Q_PROPERTY(qreal spin READ spin NOTIFY moved)
  Q_PROPERTY(bool spinning READ spinning NOTIFY moved)
  Q_PROPERTY(bool animating READ animating NOTIFY moved)
  Q_PROPERTY(QColor ringColor READ ringColor NOTIFY moved)

 public:
  explicit PowerLayers(QQuickItem* parent = nullptr);

  int look() const { return static_cast<int>(look_); }
  void setLook(int look);
  /// The disc's diameter; the control is 36 larger.
  qreal discSize() const { return size_; }
  void setDiscSize(qreal size);
  bool hovered() const { return hovered_; }
  void setHovered(bool hovered);

  qreal fill() const { return fill_; }  // 0 empty to 1 full, before its curve
  qreal burst() const { return burst_; }
  qreal spin() const { return spin_; }
  bool spinning() const { return spinAnimation_.state() == QAbstractAnimation::Running; }
  bool animating() const;
  QColor ringColor() const { return ring_; }

  /// Layers 1 to 5, centred in the layers' canvas.
  void paintLayers(QPainter& painter) const;
  /// The busy arc, centred in the control's square.
  void paintArc(QPainter& painter) const;

 signals:
  void lookChanged();
  void sizeChanged();
  void hoveredChanged();
  void moved();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  void changeLook(PowerState before);
  void settle();
  void syncSpin();
  void syncRing();
  void placeCanvases();
  static void animate(QVariantAnimation& animation, qreal from, qreal to, int ms);

  PowerState look_ = PowerState::off;
  qreal size_ = 176;
  bool hovered_ = false;
  bool initialised_ = false;
  qreal fill_ = 0;
  qreal burst_ = 0;
  qreal spin_ = 0;
  QColor ring_;
  QVariantAnimation fillAnimation_;
  QVariantAnimation burstAnimation_;
  QVariantAnimation spinAnimation_;
  QVariantAnimation ringAnimation_;
  PowerPaint* layers_;
  PowerPaint* arc_;
};

}  // namespace vexo::ui
