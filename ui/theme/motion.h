// Whether the UI animates. One process-wide setting that follows the desktop's preference
// through the settings portal (motion is on until the desktop says otherwise); tests fix it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>
#include <optional>

#include "ui/theme/portal_setting.h"

namespace vexo::ui {

/// Reduced motion from the desktop's two settings, as the portal gives them (invalid when
/// unknown): the freedesktop appearance's `reduced-motion` at 1 (reduced), else GNOME's
/// `enable-animations` at false; anything else leaves motion on.
bool reducedFromDesktop(const QVariant& reducedMotion, const QVariant& enableAnimations);

/// The desktop's reduced-motion preference on `bus`, read and followed without ever waiting.
class DesktopMotion : public QObject {
  Q_OBJECT

 public:
  explicit DesktopMotion(const QDBusConnection& bus, QObject* parent = nullptr);
  bool reduced() const { return reduced_; }

 signals:
  void reducedChanged();

 private:
  void update();

  PortalSetting reducedMotion_;
  PortalSetting enableAnimations_;
  bool reduced_ = false;
};

class Motion : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

 public:
  /// The one setting; created on first use, on the UI thread.
  static Motion& instance();

  /// True when every animation must stop or jump to its end state.
  bool reduced() const { return testing_.value_or(desktop_.reduced()); }

  /// Tests and benchmarks fix the setting; none goes back to the desktop's.
  static void setReducedForTesting(std::optional<bool> reduced);

 signals:
  void reducedChanged();

 private:
  Motion();
  DesktopMotion desktop_;
  std::optional<bool> testing_;
};

}  // namespace vexo::ui
