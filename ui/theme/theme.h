// The theme as QML sees it: `Theme.accent`, `Theme.ease`, `Theme.reducedMotion`,
// `Theme.vexoText(16, 600)`. Colours are the palette roles of palette.h.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>

namespace vexo::ui {

// Groups the look into one QML singleton. Everything but reducedMotion is a CONSTANT property, so
// QML expects no change signal and a binding such as `color: Theme.accent` is not evaluated again
// on its account; a property whose value can change while the program runs needs a NOTIFY signal,
// as reducedMotion has. The two invokable functions depend only on their arguments and on fixed
// values, so their results can be kept.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor raisedSurface READ raisedSurface CONSTANT)
  Q_PROPERTY(QColor ink READ ink CONSTANT)
  Q_PROPERTY(QColor mutedInk READ mutedInk CONSTANT)
  Q_PROPERTY(QColor secondaryInk READ secondaryInk CONSTANT)
  Q_PROPERTY(QColor faintInk READ faintInk CONSTANT)
  Q_PROPERTY(QColor line READ line CONSTANT)
  Q_PROPERTY(QColor hairline READ hairline CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor accentTint READ accentTint CONSTANT)
  Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
  Q_PROPERTY(QColor warning READ warning CONSTANT)
  Q_PROPERTY(QColor hover READ hover CONSTANT)
  Q_PROPERTY(QColor pressed READ pressed CONSTANT)
  Q_PROPERTY(QColor scrim READ scrim CONSTANT)
  Q_PROPERTY(QColor accentPressed READ accentPressed CONSTANT)
  Q_PROPERTY(QColor outlinePressed READ outlinePressed CONSTANT)
  Q_PROPERTY(QColor accentDisabled READ accentDisabled CONSTANT)
  Q_PROPERTY(QColor onAccentDisabled READ onAccentDisabled CONSTANT)
  Q_PROPERTY(QColor positive READ positive CONSTANT)
  Q_PROPERTY(QColor sidebar READ sidebar CONSTANT)
  Q_PROPERTY(QColor selected READ selected CONSTANT)

  Q_PROPERTY(QEasingCurve ease READ ease CONSTANT)
  /// A control's change of state, in milliseconds.
  Q_PROPERTY(int quickDuration READ quickDuration CONSTANT)
  /// The cross-fade between screens and pages, in milliseconds.
  Q_PROPERTY(int switchDuration READ switchDuration CONSTANT)
  Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged)

  Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
  Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
  Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

 public:
  // The QML engine creates the singleton through this constructor, so it must stay callable
  // without arguments. It also subscribes to Motion, which puts the first Theme on the UI thread.
  explicit Theme(QObject* parent = nullptr);

  // The getters of the constant properties are static, so C++ code can ask for Theme::accent()
  // without an instance.
  static QColor background();
  static QColor surface();
  static QColor raisedSurface();
  static QColor ink();
  static QColor mutedInk();
  static QColor secondaryInk();
  static QColor faintInk();
  static QColor line();
  static QColor hairline();
  static QColor accent();
  static QColor accentTint();
  static QColor onAccent();
  static QColor warning();
  static QColor hover();
  static QColor pressed();
  static QColor scrim();
  static QColor accentPressed();
  static QColor outlinePressed();
  static QColor accentDisabled();
  static QColor onAccentDisabled();
  static QColor positive();
  static QColor sidebar();
  static QColor selected();
  static QEasingCurve ease();
  static int quickDuration();
  static int switchDuration();
  // Asks Motion at each call and caches nothing, so a value fixed through
  // Motion::setReducedForTesting shows here at once.
  bool reducedMotion() const;
  static QString textFamily();
  static QString monoFamily();
  static QString iconFamily();

  /// The font of `vexoText` (size in logical pixels, weight 100 to 900, tracking in pixels).
  Q_INVOKABLE QFont vexoText(qreal size, int weight = 400, bool mono = false,
                             qreal tracking = 0) const;
  /// `t` (0 to 1) through the standard ease.
  Q_INVOKABLE qreal eased(qreal t) const;

 signals:
  // Relayed from Motion::reducedChanged. QML evaluates bindings that read Theme.reducedMotion
  // again on this signal, which lets a running animation stop when the desktop's preference
  // changes.
  void reducedMotionChanged();
};

}  // namespace vexo::ui
