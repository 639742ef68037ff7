// Small text functions that several screens share.
#pragma once

#include <optional>
#include <string>

#include "ui/models/time.h"

namespace vexo::ui {

/// An error text as a sentence: trimmed, the first letter in upper case, a full stop at the end;
/// "Something went wrong." when there is nothing to say.
std::string sentence(const std::optional<std::string>& text);

/// An amount in cents as euros: "€5" for whole euros, else two decimals ("€3.99").
std::string euros(int64_t cents);

/// An amount in cents, maybe fractional, as euros with two decimals ("€4.50"), in any locale.
std::string eurosTwoDecimals(double cents);

/// A time's local date, as in "5 March 2027".
std::string longDate(Time t);

/// A display account number with its second and third groups hidden; other texts unchanged.
std::string maskedNumber(const std::string& number);

}  // namespace vexo::ui
