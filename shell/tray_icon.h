// The tray's logo: two shapes in the label colour and a bar in the tunnel state's colour, drawn
// from polygons on a 256 by 232 grid scaled to the image.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QVariant>

namespace vexo::shell {

/// The logo's size in logical pixels.
inline constexpr double kLogoWidth = 16.5;
inline constexpr double kLogoHeight = 15;

/// Whether the panel is dark: the desktop's colour scheme as the settings portal gives it
/// (org.freedesktop.appearance color-scheme: 1 dark, 2 light), else the desktop theme's palette.
bool darkPanel(const QVariant& colorScheme, const QPalette& palette);

/// The label colour on a dark or a light panel: white or black at 85 %.
QColor labelColour(bool dark);

/// The contrast ratio of two opaque colours by their relative luminance, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

/// The bar's colour for a tray state: red when connected, translucent red while changing,
/// orange on an error, `tertiary` for anything else.
QColor stateColour(const QString& state, const QColor& tertiary);

/// Fills the logo's three polygons into `rect`: two in `label`, then the bar in `bar`.
void drawLogo(QPainter& painter, const QRectF& rect, const QColor& label, const QColor& bar);

/// The logo at `scale` device pixels per logical pixel, on a transparent background.
QImage logoImage(const QColor& label, const QColor& bar, double scale);

}  // namespace vexo::shell
