// Conversions from the controllers' records to the plain values QML binds to.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include "ui/models/models.h"

namespace vexo::ui::views {

inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string ss(const QString& s) {
  return s.toStdString();
}

/// A text, or an undefined value for none (QML's `if (x)` reads it as absent).
inline QVariant qopt(const std::optional<std::string>& s) {
  return s ? QVariant(qs(*s)) : QVariant();
}

/// A location button's look: label, flag and accessible name.
QVariantMap locationButton(const LocationInfo& location, const std::vector<CountryInfo>& countries,
                           const std::vector<LocationInfo>& locations);

}  // namespace vexo::ui::views
