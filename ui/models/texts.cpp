/*
 * Formats error texts, amounts, dates and account numbers for display. The functions keep no state
 * and work on their own; the English month names and the decimal point are written here, so the
 * locale does not change them.
 */
#include "ui/models/texts.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "app/core/base/text.h"

namespace vexo::ui {

std::string sentence(const std::optional<std::string>& text) {
  const std::string_view trimmed = text ? text::trim_space(*text) : std::string_view{};
  if (trimmed.empty()) return "Something went wrong.";
  std::string out(trimmed);
  // The texts are English; only an ASCII first letter changes case.
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  if (out.back() != '.') out += '.';
  return out;
}

std::string euros(int64_t cents) {
  const bool negative = cents < 0;
  // Negating after the cast to unsigned is defined for the lowest int64_t too, whose magnitude
  // does not fit int64_t. For -250 it gives 250, so "-€2.50".
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string out = negative ? "-€" : "€";
  out += std::to_string(magnitude / 100);
  if (magnitude % 100 != 0) {
    char frac[4];
    std::snprintf(frac, sizeof frac, ".%02u", static_cast<unsigned>(magnitude % 100));
    out += frac;
  }
  return out;
}

std::string eurosTwoDecimals(double cents) {
  // printf would write the user's decimal comma; to_chars never looks at the locale.
  char amount[48];
  // to_chars writes no terminator, so the string ends at written.ptr.
  const auto written =
      std::to_chars(amount, amount + sizeof amount, cents / 100.0, std::chars_format::fixed, 2);
  return "€" + std::string(amount, written.ptr);
}

std::string longDate(Time t) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const LocalDateTime d = localDateTime(t);
  return std::to_string(d.day) + " " + kMonths[static_cast<size_t>(d.month - 1)] + " " +
         std::to_string(d.year);
}

std::string maskedNumber(const std::string& number) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t blank = number.find(' ', start);
    // For the last part blank is npos, and substr cuts the oversized length at the end of the
    // text.
    parts.push_back(number.substr(start, blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  // Two blanks in a row or one at the end make an empty sixth part, so such a text comes back
  // unchanged.
  if (parts.size() != 5) return number;
  return parts[0] + " " + parts[1] + " •••• •••• " + parts[4];
}

}  // namespace vexo::ui
