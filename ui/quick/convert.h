// Conversions from the controllers' records to the plain values QML binds to.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>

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

}  // namespace vexo::ui::views
