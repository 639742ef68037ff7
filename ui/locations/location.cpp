/*
 * Names locations, gathers the countries to offer and runs the picker's one choice. placeName
 * feeds both the button label and the picker subtitles, so a place reads the same in both; flagOf
 * and pickerCountries fall back on codeOf for a code that a location lacks. The LocationPicker
 * constructor turns countries and locations into fixed rows, and pick and close both end in
 * finish, which reports at most one result.
 */
#include "ui/locations/location.h"

#include <algorithm>

namespace vexo::ui {

std::string placeName(const LocationInfo& location, const std::vector<LocationInfo>& locations) {
  if (!location.city) return location.id;
  // The count includes the location itself when it is in the list, so two matches mean that the
  // city is shared. With de-fra-1 and de-fra-2 both in Frankfurt, the second becomes "Frankfurt
  // 2".
  const auto sameCity = std::count_if(locations.begin(), locations.end(), [&](const auto& l) {
    return l.country == location.country && l.city == location.city;
  });
  if (sameCity < 2) return *location.city;
  const size_t dash = location.id.rfind('-');
  return *location.city + " " +
         (dash == std::string::npos ? location.id : location.id.substr(dash + 1));
}

std::optional<std::string> codeOf(const std::vector<CountryInfo>& countries,
                                  const std::string& name) {
  for (const CountryInfo& c : countries) {
    if (c.name == name) return c.code;
  }
  return std::nullopt;
}

std::optional<std::string> flagOf(const LocationInfo& location,
                                  const std::vector<CountryInfo>& countries) {
  if (location.countryCode) return location.countryCode;
  if (!location.country) return std::nullopt;
  return codeOf(countries, *location.country);
}

std::vector<CountryInfo> pickerCountries(const std::vector<CountryInfo>& builtIn,
                                         const std::vector<LocationInfo>& locations,
                                         const std::optional<std::vector<CountryInfo>>& announced) {
  if (!announced) return builtIn;
  std::vector<CountryInfo> out;
  const auto hasName = [&](const std::string& name) {
    return std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.name == name; });
  };
  for (const LocationInfo& l : locations) {
    if (!l.country || hasName(*l.country)) continue;
    // The code comes from the location, then from the built-in list by name, and stays empty when
    // neither has one.
    out.push_back(
        {l.countryCode ? *l.countryCode : codeOf(builtIn, *l.country).value_or(""), *l.country});
  }
  for (const CountryInfo& c : *announced) {
    // Either match drops the country, and out grows during the loop, so a repeat within the
    // announced list is dropped too.
    const bool listed = std::any_of(out.begin(), out.end(), [&](const auto& o) {
      return o.code == c.code || o.name == c.name;
    });
    if (!listed) out.push_back(c);
  }
  return out;
}

LocationButtonLook locationButtonLook(const LocationInfo& location,
                                      const std::vector<CountryInfo>& countries,
                                      const std::vector<LocationInfo>& locations) {
  std::string joined = location.country.value_or("");
  if (location.city) {
    if (!joined.empty()) joined += ", ";
    joined += placeName(location, locations);
  }
  return {joined.empty() ? location.id : joined, flagOf(location, countries),
          "Location: " + joined};
}

LocationPicker::LocationPicker(const std::vector<CountryInfo>& countries,
                               const std::vector<LocationInfo>& locations,
                               const std::optional<std::string>& selectedId, Finished finished)
    : finished_(std::move(finished)) {
  for (const CountryInfo& country : countries) {
    bool any = false;
    for (const LocationInfo& l : locations) {
      // A location without a country never equals a name, so it gets no row; nor does one whose
      // country is not in the list.
      if (l.country != country.name) continue;
      any = true;
      std::optional<std::string> subtitle;
      if (l.city) subtitle = placeName(l, locations);
      rows_.push_back({country.code, country.name, subtitle, l.id, selectedId == l.id, false});
    }
    if (!any)
      rows_.push_back({country.code, country.name, std::nullopt, std::nullopt, false, true});
  }
}

void LocationPicker::pick(size_t index) {
  if (index >= rows_.size() || !rows_[index].locationId) return;
  finish(rows_[index].locationId);
}

void LocationPicker::close() {
  finish(std::nullopt);
}

void LocationPicker::finish(std::optional<std::string> id) {
  if (closed_) return;
  // Set before the callback runs, so a callback that calls pick or close again gets no second
  // result.
  closed_ = true;
  if (finished_) finished_(std::move(id));
}

}  // namespace vexo::ui
