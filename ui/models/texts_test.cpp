/*
 * Checks the text functions with tables of inputs and outputs, then repeats amounts and a date
 * under a German locale to show that they do not follow it. The loops over cases print the input
 * on failure, so the failing row can be found.
 */
#include "ui/models/texts.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/german_locale.h"
#include "ui/models/utc_zone.h"

namespace vexo::ui {
namespace {

TEST(Sentence, Table) {
  // "\xC2\xA0" is a no-break space in UTF-8 and is trimmed like a blank; "ärger" starts with a
  // byte outside ASCII and keeps its small letter.
  const struct {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::nullopt, "Something went wrong."},
      {"", "Something went wrong."},
      {" \t\n ", "Something went wrong."},
      {"\xC2\xA0", "Something went wrong."},
      {"the VEXO service is not running", "The VEXO service is not running."},
      {"  padded text  ", "Padded text."},
      {"Already done.", "Already done."},
      {"x", "X."},
      {"42 is odd", "42 is odd."},
      {"ärger", "ärger."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(c.in), c.out) << c.in.value_or("(none)");
}

TEST(Euros, Table) {
  // Whole euros lose the decimals, and 5 cents need the padding zero in "€0.05".
  const struct {
    int64_t cents;
    std::string out;
  } cases[] = {{500, "€5"},  {399, "€3.99"}, {1099, "€10.99"}, {14900, "€149"},
               {5, "€0.05"}, {0, "€0"},      {10, "€0.10"},    {-250, "-€2.50"}};
  for (const auto& c : cases) EXPECT_EQ(euros(c.cents), c.out) << c.cents;
}

TEST(LongDate, Table) {
  EXPECT_EQ(longDate(fromLocal({2027, 3, 5, 12, 0, 0})), "5 March 2027");
  EXPECT_EQ(longDate(0), "1 January 1970");
  EXPECT_EQ(longDate(fromLocal({2024, 12, 31, 23, 59, 59})), "31 December 2024");
  EXPECT_EQ(longDate(kLatestTime), "31 December 9999");
}

TEST(EurosTwoDecimals, Table) {
  EXPECT_EQ(eurosTwoDecimals(450), "€4.50");
  EXPECT_EQ(eurosTwoDecimals(400), "€4.00");
  EXPECT_EQ(eurosTwoDecimals(1000.0 / 3), "€3.33");
  // 149900 / 12 is about 12491.67 cents, which rounds to €124.92.
  EXPECT_EQ(eurosTwoDecimals(149900 / 12.0), "€124.92");
  EXPECT_EQ(eurosTwoDecimals(0), "€0.00");
}

// The app speaks English whatever the user's locale.
TEST(Texts, IgnoreAGermanLocale) {
  vexo::testing::GermanLocale german;
  if (!german.available()) GTEST_SKIP() << "localedef cannot build de_DE here";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 4.5);
  // Without a comma from snprintf the locale is not active, and the checks below would prove
  // nothing.
  ASSERT_STREQ(probe, "4,50") << "the German locale is not in effect";
  EXPECT_EQ(eurosTwoDecimals(450), "€4.50");
  // The amount gets no thousands separator either.
  EXPECT_EQ(eurosTwoDecimals(123456.0), "€1234.56");
  EXPECT_EQ(euros(1350), "€13.50");
  EXPECT_EQ(euros(123456), "€1234.56");
  EXPECT_EQ(longDate(fromLocal({2027, 3, 5, 12, 0, 0})), "5 March 2027");
}

TEST(MaskedNumber, Table) {
  // Only a text of five parts between single blanks is masked; the doubled and the trailing blank
  // each make a sixth part.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"VEXO 1234 5678 9012 3456", "VEXO 1234 •••• •••• 3456"},
      {"VEXO  1234 5678 9012 3456", "VEXO  1234 5678 9012 3456"},
      {"VEXO 1234 5678 9012", "VEXO 1234 5678 9012"},
      {"1234567890123456", "1234567890123456"},
      {"", ""},
      {"VEXO 1234 5678 9012 3456 ", "VEXO 1234 5678 9012 3456 "},
  };
  for (const auto& c : cases) EXPECT_EQ(maskedNumber(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vexo::ui
