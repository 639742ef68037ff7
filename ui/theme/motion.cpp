/*
 * Reads the desktop's animation preference through a child process and caches the answer in one
 * shared object.
 */
#include "ui/theme/motion.h"

#include <QProcess>

namespace vexo::ui {

Motion& Motion::instance() {
  static Motion* motion = new Motion;  // lives as long as the process, as the preference does
  return *motion;
}

bool Motion::reduced() const {
  // The first call runs the query and can block; later calls use the stored answer.
  if (!reduced_) const_cast<Motion*>(this)->reduced_ = desktopAsksReducedMotion();
  return *reduced_;
}

void Motion::setReducedForTesting(std::optional<bool> reduced) {
  Motion& m = instance();
  const bool before = m.reduced();
  // Passing none asks the desktop afresh.
  m.reduced_ = reduced ? *reduced : desktopAsksReducedMotion();
  if (*m.reduced_ != before) emit m.reducedChanged();
}

bool reducedFromGsettings(bool ran, int exitCode, const QString& output) {
  // The tool's output ends in a line break, hence the trim.
  return ran && exitCode == 0 && output.trimmed() == QLatin1String("false");
}

bool desktopAsksReducedMotion() {
  QProcess gsettings;
  gsettings.setProcessChannelMode(QProcess::SeparateChannels);
  gsettings.setStandardInputFile(QProcess::nullDevice());
  gsettings.start(QStringLiteral("gsettings"),
                  {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                   QStringLiteral("enable-animations")});
  if (!gsettings.waitForStarted(2000)) return false;
  // The waits add up: at worst 2,000 ms to start, 2,000 to finish and 500 after the kill.
  if (!gsettings.waitForFinished(2000)) {
    gsettings.kill();
    gsettings.waitForFinished(500);
    return false;
  }
  const bool ran = gsettings.exitStatus() == QProcess::NormalExit;
  return reducedFromGsettings(ran, gsettings.exitCode(),
                              QString::fromUtf8(gsettings.readAllStandardOutput()));
}

}  // namespace vexo::ui
