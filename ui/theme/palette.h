// The UI's one dark look: colours by role (ARGB) and the standard ease curve.
#pragma once

#include <QColor>
#include <QEasingCurve>

namespace vexo::ui::palette {

inline constexpr QRgb background = 0xFF0B0A0C;        // page background, fill of input fields
inline constexpr QRgb surface = 0xFF131114;           // cards, outlined buttons, the power disc
inline constexpr QRgb raisedSurface = 0xFF1C191D;     // tooltips, switch track off, unknown flag
inline constexpr QRgb ink = 0xFFF6F3F4;               // main text and icons
inline constexpr QRgb mutedInk = 0xBDF6F3F4;          // secondary labels, icon buttons
inline constexpr QRgb secondaryInk = 0x94F6F3F4;      // section and field labels, detail lines
inline constexpr QRgb faintInk = 0x5CF6F3F4;          // disabled text, hints, placeholders
inline constexpr QRgb line = 0x24FFFFFF;              // borders of fields and outlined buttons
inline constexpr QRgb hairline = 0x14FFFFFF;          // dividers, card borders
inline constexpr QRgb accent = 0xFFFF6F68;            // primary actions, selection, connected
inline constexpr QRgb accentTint = 0x1FFF6F68;        // selected segment, glow, text-button press
inline constexpr QRgb onAccent = 0xFF1A0B0A;          // text and icons on the accent colour
inline constexpr QRgb warning = 0xFFFFB340;           // errors, warning notes, failed states
inline constexpr QRgb hover = 0x0AFFFFFF;             // hover overlay
inline constexpr QRgb pressed = 0x12FFFFFF;           // press overlay
inline constexpr QRgb scrim = 0x99000000;             // behind a modal dialog: dims the page
inline constexpr QRgb accentPressed = 0x14000000;     // press overlay on an accent fill
inline constexpr QRgb outlinePressed = 0x0FFFFFFF;    // press overlay on an outlined button
inline constexpr QRgb accentDisabled = 0x33FF6F68;    // an accent fill that is off
inline constexpr QRgb onAccentDisabled = 0x99FF8A84;  // text on an accent fill that is off
inline constexpr QRgb positive = 0xFF3DD68C;          // a good state: the service is set up
inline constexpr QRgb sidebar = 0xFF0E0C0F;           // the wide layout's sidebar
inline constexpr QRgb selected = 0x10FFFFFF;          // the selected navigation item

/// A colour from an ARGB constant, keeping its alpha.
inline QColor color(QRgb argb) {
  return QColor::fromRgba(argb);
}

}  // namespace vexo::ui::palette

namespace vexo::ui {

/// The standard ease: a cubic Bézier through (0.22, 1.0) and (0.36, 1.0), a strong ease-out.
QEasingCurve standardEase();

}  // namespace vexo::ui
