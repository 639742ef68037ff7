/*
 * Hands the picker and the button to QML as maps and lists of Qt values. PickerView wraps a
 * LocationPicker: it copies the rows once at construction and forwards pick and close, then
 * signals changed so that bindings read closed again.
 */
#include "ui/locations/location_views.h"

#include "ui/quick/convert.h"

namespace vexo::ui::views {

QVariantMap locationButton(const LocationInfo& location, const std::vector<CountryInfo>& countries,
                           const std::vector<LocationInfo>& locations) {
  const LocationButtonLook look = locationButtonLook(location, countries, locations);
  return {{"label", qs(look.label)},
          {"flag", qopt(look.flag)},
          {"accessibleName", qs(look.accessibleName)},
          {"id", qs(location.id)}};
}

PickerView::PickerView(const std::vector<CountryInfo>& countries,
                       const std::vector<LocationInfo>& locations,
                       const std::optional<std::string>& selectedId,
                       LocationPicker::Finished finished, QObject* parent)
    : QObject(parent), picker_(countries, locations, selectedId, std::move(finished)) {
  // The location id stays out of the map; QML sees only whether there is one and picks by index,
  // so the order must match the picker's rows.
  for (const PickerRow& r : picker_.rows()) {
    rows_.append(QVariantMap{{"flag", qs(r.flag)},
                             {"title", qs(r.title)},
                             {"subtitle", qopt(r.subtitle)},
                             {"available", r.locationId.has_value()},
                             {"selected", r.selected},
                             {"dim", r.dim}});
  }
}

void PickerView::pick(int index) {
  // A negative index would become a huge size_t in the cast below.
  if (index < 0) return;
  picker_.pick(static_cast<size_t>(index));
  emit changed();
}

void PickerView::close() {
  picker_.close();
  emit changed();
}

}  // namespace vexo::ui::views
