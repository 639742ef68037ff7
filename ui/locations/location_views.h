// The location picker's object that QML binds to, and the location button as QML shows it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include "ui/locations/location.h"

namespace vexo::ui::views {

class PickerView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QVariantList rows READ rows CONSTANT)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

 public:
  PickerView(const std::vector<CountryInfo>& countries, const std::vector<LocationInfo>& locations,
             const std::optional<std::string>& selectedId, LocationPicker::Finished finished,
             QObject* parent = nullptr);
  QVariantList rows() const { return rows_; }
  bool closed() const { return picker_.closed(); }
  Q_INVOKABLE void pick(int index);
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  LocationPicker picker_;
  QVariantList rows_;
};

/// The location button as QML shows it.
QVariantMap locationButton(const LocationInfo& location, const std::vector<CountryInfo>& countries,
                           const std::vector<LocationInfo>& locations);

}  // namespace vexo::ui::views
