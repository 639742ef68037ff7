/*
 * Reduces two portal settings to one flag and passes it from DesktopMotion to the process-wide
 * Motion, where a value fixed by a test takes precedence. Each stage signals only when its own
 * result changes.
 */
#include "ui/theme/motion.h"

namespace vexo::ui {

bool reducedFromDesktop(const QVariant& reducedMotion, const QVariant& enableAnimations) {
  // The type is checked first because toUInt() would also turn a bool true or the string "1" into
  // 1.
  if (reducedMotion.metaType() == QMetaType::fromType<uint>() && reducedMotion.toUInt() == 1)
    return true;
  if (enableAnimations.metaType() == QMetaType::fromType<bool>()) return !enableAnimations.toBool();
  return false;
}

DesktopMotion::DesktopMotion(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      reducedMotion_(bus, QStringLiteral("org.freedesktop.appearance"),
                     QStringLiteral("reduced-motion")),
      enableAnimations_(bus, QStringLiteral("org.gnome.desktop.interface"),
                        QStringLiteral("enable-animations")) {
  connect(&reducedMotion_, &PortalSetting::changed, this, &DesktopMotion::update);
  connect(&enableAnimations_, &PortalSetting::changed, this, &DesktopMotion::update);
}

void DesktopMotion::update() {
  const bool reduced = reducedFromDesktop(reducedMotion_.value(), enableAnimations_.value());
  if (reduced == reduced_) return;
  reduced_ = reduced;
  emit reducedChanged();
}

Motion::Motion() : desktop_(QDBusConnection::sessionBus()) {
  connect(&desktop_, &DesktopMotion::reducedChanged, this, [this] {
    // While a test value is fixed, a desktop change does not alter reduced().
    if (!testing_) emit reducedChanged();
  });
}

Motion& Motion::instance() {
  static Motion* motion = new Motion;  // lives as long as the process, as the preference does
  return *motion;
}

void Motion::setReducedForTesting(std::optional<bool> reduced) {
  Motion& m = instance();
  const bool before = m.reduced();
  // Fixing the value that already holds changes nothing visible, so it emits no signal.
  m.testing_ = reduced;
  if (m.reduced() != before) emit m.reducedChanged();
}

}  // namespace vexo::ui
