// The text style every screen uses: one call gives the font, colour, tracking and line height.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

#include "ui/theme/palette.h"

namespace vexo::ui {

inline const QString kTextFamily = QStringLiteral("Inter");
inline const QString kMonoFamily = QStringLiteral("JetBrains Mono");
inline const QString kIconFamily = QStringLiteral("Material Icons");

struct TextOptions {
  QColor color = palette::color(palette::ink);
  std::optional<qreal> height;    // line height as a factor of the font size
  bool mono = false;              // the monospaced font, whose figures all have one width
  std::optional<qreal> tracking;  // letter spacing in logical pixels
  int weight = 400;
};

struct TextStyle {
  QFont font;
  QColor color;
  std::optional<qreal> height;
};

/// The style of a text of `size` logical pixels (rounded to whole pixels). The weight picks the
/// face of the family (Qt 6.4 has no variation axes); the monospaced family's figures line up
/// without a feature.
TextStyle vexoText(qreal size, const TextOptions& options = {});

}  // namespace vexo::ui
