// The location picker and the location button, with the naming rules the home screen shares
// with them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/models/models.h"

namespace vexo::ui {

/// The name of a location within its country: its city, the city and the id's last dash-separated
/// part when several locations share the city, or its id when it has no city.
std::string placeName(const LocationInfo& location, const std::vector<LocationInfo>& locations);

/// The code of the first country whose name is exactly `name`.
std::optional<std::string> codeOf(const std::vector<CountryInfo>& countries,
                                  const std::string& name);

/// The code to draw a location's flag with.
std::optional<std::string> flagOf(const LocationInfo& location,
                                  const std::vector<CountryInfo>& countries);

/// The picker's countries: the built-in list while the service announces none; otherwise the
/// countries of the locations in the order of their first location, then the announced ones
/// without locations.
std::vector<CountryInfo> pickerCountries(const std::vector<CountryInfo>& builtIn,
                                         const std::vector<LocationInfo>& locations,
                                         const std::optional<std::vector<CountryInfo>>& announced);

/// What the location button shows.
struct LocationButtonLook {
  std::string label;                // the country and the place, or the id
  std::optional<std::string> flag;  // the flag's country code, when one is found
  std::string accessibleName;       // "Location: " and the country and place
  bool operator==(const LocationButtonLook&) const = default;
};
LocationButtonLook locationButtonLook(const LocationInfo& location,
                                      const std::vector<CountryInfo>& countries,
                                      const std::vector<LocationInfo>& locations);

/// One row of the picker.
struct PickerRow {
  std::string flag;                       // the country code to draw (empty: the neutral tile)
  std::string title;                      // the country's name
  std::optional<std::string> subtitle;    // the place, for a location with a city
  std::optional<std::string> locationId;  // tapping it picks this location; none: "Soon"
  bool selected = false;                  // the accent check mark
  bool dim = false;                       // a country without servers yet
  bool operator==(const PickerRow&) const = default;
};

/// The picker: the rows as they were when it opened (a status poll meanwhile does not change
/// them), and its one result.
class LocationPicker {
 public:
  using Finished = std::function<void(std::optional<std::string>)>;

  LocationPicker(const std::vector<CountryInfo>& countries,
                 const std::vector<LocationInfo>& locations,
                 const std::optional<std::string>& selectedId, Finished finished);

  const std::vector<PickerRow>& rows() const { return rows_; }
  /// A tap on row `index`; rows without a location do nothing.
  void pick(size_t index);
  /// The close button or a click outside: no choice.
  void close();
  bool closed() const { return closed_; }

 private:
  void finish(std::optional<std::string> id);

  std::vector<PickerRow> rows_;
  Finished finished_;
  bool closed_ = false;
};

}  // namespace vexo::ui
