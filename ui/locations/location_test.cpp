/*
 * Checks the naming, flag, country-list, button and picker rules against small hand-made lists.
 * The tests share kBuiltIn as the built-in countries and loc to build locations; the picker tests
 * collect the callback results in a vector, so that both the value and the number of calls are
 * checked.
 */
#include "ui/locations/location.h"

#include <gtest/gtest.h>

namespace vexo::ui {
namespace {

const std::vector<CountryInfo> kBuiltIn = {
    {"de", "Germany"}, {"se", "Sweden"}, {"ch", "Switzerland"}};

LocationInfo loc(std::string id, std::optional<std::string> country,
                 std::optional<std::string> city, std::optional<std::string> code = std::nullopt) {
  return {std::move(id), std::move(country), std::move(city), std::move(code)};
}

TEST(PlaceName, CityNumberedOnlyWhenShared) {
  const std::vector<LocationInfo> all = {
      loc("de-fra-1", "Germany", "Frankfurt"), loc("de-fra-2", "Germany", "Frankfurt"),
      loc("de-ber-1", "Germany", "Berlin"), loc("se-any", "Sweden", std::nullopt)};
  // Two locations share Frankfurt, so the part after the last dash of the id is added; Berlin has
  // one and stays bare.
  EXPECT_EQ(placeName(all[0], all), "Frankfurt 1");
  EXPECT_EQ(placeName(all[1], all), "Frankfurt 2");
  EXPECT_EQ(placeName(all[2], all), "Berlin");
  EXPECT_EQ(placeName(all[3], all), "se-any");
}

TEST(FlagOf, CodeFirstThenTheBuiltInCountryByExactName) {
  // The location's own code wins although the built-in list gives "de" for Germany.
  EXPECT_EQ(flagOf(loc("x", "Germany", {}, "at"), kBuiltIn), "at");
  EXPECT_EQ(flagOf(loc("x", "Germany", {}), kBuiltIn), "de");
  // Names are compared with case, so "germany" finds no code.
  EXPECT_EQ(flagOf(loc("x", "germany", {}), kBuiltIn), std::nullopt);
  EXPECT_EQ(flagOf(loc("x", std::nullopt, {}), kBuiltIn), std::nullopt);
}

TEST(PickerCountries, BuiltInWhileNothingIsAnnounced) {
  EXPECT_EQ(pickerCountries(kBuiltIn, {loc("fr-1", "France", "Paris")}, std::nullopt), kBuiltIn);
}

TEST(PickerCountries, LocationsFirstThenAnnouncedOnesOnce) {
  // Sweden comes twice but is listed once, in the place of its first location; "nc" has no country
  // and adds nothing.
  const std::vector<LocationInfo> locations = {
      loc("se-1", "Sweden", "Stockholm"), loc("fr-1", "France", "Paris"),
      loc("se-2", "Sweden", "Malmo"), loc("nc", std::nullopt, std::nullopt),
      loc("xx-1", "Atlantis", "Poseidonia")};
  // "nl" repeats the name Sweden and is dropped. "fr" stays: France got an empty code, as kBuiltIn
  // does not list it, and "La France" is a different name, so neither field matches.
  const std::vector<CountryInfo> announced = {
      {"fr", "La France"}, {"nl", "Sweden"}, {"no", "Norway"}};
  const std::vector<CountryInfo> expected = {
      {"se", "Sweden"}, {"", "France"}, {"", "Atlantis"}, {"fr", "La France"}, {"no", "Norway"}};
  EXPECT_EQ(pickerCountries(kBuiltIn, locations, announced), expected);
}

TEST(LocationButton, LabelFlagAndAccessibleName) {
  const std::vector<LocationInfo> all = {loc("de-fra-1", "Germany", "Frankfurt"),
                                         loc("de-fra-2", "Germany", "Frankfurt")};
  EXPECT_EQ(locationButtonLook(all[1], kBuiltIn, all),
            (LocationButtonLook{"Germany, Frankfurt 2", "de", "Location: Germany, Frankfurt 2"}));
  // With neither country nor city the label falls back to the id.
  EXPECT_EQ(locationButtonLook(loc("zz-9", std::nullopt, std::nullopt), kBuiltIn, all),
            (LocationButtonLook{"zz-9", std::nullopt, "Location: "}));
  EXPECT_EQ(locationButtonLook(loc("at-1", "Austria", std::nullopt), kBuiltIn, all).flag,
            std::nullopt);
}

TEST(LocationPicker, RowsPerCountryWithSoonAndTheSelectedMark) {
  const std::vector<LocationInfo> all = {loc("de-fra-1", "Germany", "Frankfurt"),
                                         loc("de-x", "Germany", std::nullopt),
                                         loc("fr-1", "France", "Paris")};
  std::vector<std::optional<std::string>> results;
  LocationPicker picker(kBuiltIn, all, std::string("de-x"),
                        [&](std::optional<std::string> id) { results.push_back(id); });
  // France is not in kBuiltIn, so fr-1 gets no row; the countries without locations get one dim
  // row each.
  const std::vector<PickerRow> expected = {
      {"de", "Germany", "Frankfurt", "de-fra-1", false, false},
      {"de", "Germany", std::nullopt, "de-x", true, false},
      {"se", "Sweden", std::nullopt, std::nullopt, false, true},
      {"ch", "Switzerland", std::nullopt, std::nullopt, false, true},
  };
  EXPECT_EQ(picker.rows(), expected);
  picker.pick(2);  // "Soon" rows cannot be tapped
  EXPECT_TRUE(results.empty());
  picker.pick(1);  // choosing the selected location again still answers its id
  // The pick has already closed the picker, so this adds no second result.
  picker.close();
  EXPECT_EQ(results, (std::vector<std::optional<std::string>>{"de-x"}));
}

TEST(LocationPicker, ClosingAnswersNone) {
  std::vector<std::optional<std::string>> results;
  LocationPicker picker(kBuiltIn, {}, std::nullopt,
                        [&](std::optional<std::string> id) { results.push_back(id); });
  picker.close();
  // One call with no value, as opposed to no call at all.
  EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace
}  // namespace vexo::ui
