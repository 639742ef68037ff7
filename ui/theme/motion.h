// Whether the UI animates. One process-wide setting, read once from the desktop's preference
// (GNOME's enable-animations; an absent setting means motion is on); tests override it.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace vexo::ui {

class Motion : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

 public:
  /// The one setting; created on first use, on the UI thread.
  static Motion& instance();

  /// True when every animation must stop or jump to its end state.
  bool reduced() const;

  /// Tests and benchmarks fix the setting; none reads the desktop's preference again.
  static void setReducedForTesting(std::optional<bool> reduced);

 signals:
  void reducedChanged();

 private:
  Motion() = default;
  std::optional<bool> reduced_;
};

/// The answer of `gsettings get org.gnome.desktop.interface enable-animations`: reduced motion
/// only when the tool ran and printed "false"; any failure or other output leaves motion on.
bool reducedFromGsettings(bool ran, int exitCode, const QString& output);

/// Asks the desktop (runs gsettings, bounded to two seconds).
bool desktopAsksReducedMotion();

}  // namespace vexo::ui
