// The colours of the power button's looks, apart from the item so that they are tested alone.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include "ui/models/models.h"

namespace vexo::ui {

/// The looks as QML names them (`PowerLook.Pending`), in the order of PowerState.
namespace power_look {
Q_NAMESPACE
QML_NAMED_ELEMENT(PowerLook)
enum Look { Off, Pending, On, Failed, Unavailable };
Q_ENUM_NS(Look)
}  // namespace power_look

static_assert(power_look::Pending == static_cast<int>(PowerState::pending) &&
              power_look::Unavailable == static_cast<int>(PowerState::unavailable));

struct PowerColors {
  QColor glyph;
  QColor ring;
};

/// The glyph and ring colours of `look`; only `off` answers to the mouse.
PowerColors powerColors(PowerState look, bool hovered);

/// Blends two colours channel by channel (alpha too), `t` from 0 (`a`) to 1 (`b`).
QColor lerpColor(const QColor& a, const QColor& b, qreal t);

}  // namespace vexo::ui
