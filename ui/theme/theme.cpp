/*
 * Answers QML's questions about the look by forwarding them: colours come from the palette
 * constants, durations and font families from their own headers, and the motion setting from the
 * process-wide Motion. Theme keeps no copy of these values; its one link to changing state is the
 * signal it relays from Motion.
 */
#include "ui/theme/theme.h"

#include "ui/theme/durations.h"
#include "ui/theme/motion.h"
#include "ui/theme/text_style.h"

namespace vexo::ui {

Theme::Theme(QObject* parent) : QObject(parent) {
  // The first Theme also creates Motion if nothing has used it yet. With this object as the
  // receiver, Qt drops the connection when the Theme is destroyed, while Motion lives on.
  connect(&Motion::instance(), &Motion::reducedChanged, this, &Theme::reducedMotionChanged);
}

QColor Theme::background() {
  return palette::color(palette::background);
}
QColor Theme::surface() {
  return palette::color(palette::surface);
}
QColor Theme::raisedSurface() {
  return palette::color(palette::raisedSurface);
}
QColor Theme::ink() {
  return palette::color(palette::ink);
}
QColor Theme::mutedInk() {
  return palette::color(palette::mutedInk);
}
QColor Theme::secondaryInk() {
  return palette::color(palette::secondaryInk);
}
QColor Theme::faintInk() {
  return palette::color(palette::faintInk);
}
QColor Theme::line() {
  return palette::color(palette::line);
}
QColor Theme::hairline() {
  return palette::color(palette::hairline);
}
QColor Theme::accent() {
  return palette::color(palette::accent);
}
QColor Theme::accentTint() {
  return palette::color(palette::accentTint);
}
QColor Theme::onAccent() {
  return palette::color(palette::onAccent);
}
QColor Theme::warning() {
  return palette::color(palette::warning);
}
QColor Theme::hover() {
  return palette::color(palette::hover);
}
QColor Theme::pressed() {
  return palette::color(palette::pressed);
}
QColor Theme::scrim() {
  return palette::color(palette::scrim);
}
QColor Theme::accentPressed() {
  return palette::color(palette::accentPressed);
}
QColor Theme::outlinePressed() {
  return palette::color(palette::outlinePressed);
}
QColor Theme::accentDisabled() {
  return palette::color(palette::accentDisabled);
}
QColor Theme::onAccentDisabled() {
  return palette::color(palette::onAccentDisabled);
}
QColor Theme::positive() {
  return palette::color(palette::positive);
}
QColor Theme::sidebar() {
  return palette::color(palette::sidebar);
}
QColor Theme::selected() {
  return palette::color(palette::selected);
}
int Theme::quickDuration() {
  // count() gives the bare number of ticks without converting it, so the constant itself must be
  // in milliseconds.
  return static_cast<int>(durations::kQuick.count());
}
int Theme::switchDuration() {
  return static_cast<int>(durations::kSwitch.count());
}
QEasingCurve Theme::ease() {
  return standardEase();
}
bool Theme::reducedMotion() const {
  return Motion::instance().reduced();
}
QString Theme::textFamily() {
  return kTextFamily;
}
QString Theme::monoFamily() {
  return kMonoFamily;
}
QString Theme::iconFamily() {
  return kIconFamily;
}

QFont Theme::vexoText(qreal size, int weight, bool mono, qreal tracking) const {
  TextOptions options;
  options.weight = weight;
  options.mono = mono;
  // QML cannot leave an optional empty, so 0 stands for no tracking: vexoText(16, 600) leaves it
  // unset.
  if (tracking != 0) options.tracking = tracking;
  // The ui:: prefix is needed because the member of the same name hides the free function. Only
  // the font is kept; colour and line height are dropped.
  return ui::vexoText(size, options).font;
}

qreal Theme::eased(qreal t) const {
  // Progress outside the range is clamped first: 1.4 is evaluated as 1.
  return standardEase().valueForProgress(qBound(0.0, t, 1.0));
}

}  // namespace vexo::ui
