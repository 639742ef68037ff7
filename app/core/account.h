// The account number: 16 ASCII digits, read leniently from what a user types.
#pragma once

#include <string>
#include <string_view>

#include "app/core/base/result.h"

namespace vexo {

/// Why a text is not an account number.
struct AccountError {
  enum class Kind { WrongLength, NotDigits };
  Kind kind;
  size_t length = 0;  // WrongLength: bytes of the cleaned text

  /// "an account number has 16 digits, got {n}" or "an account number only contains digits".
  std::string text() const;
};

class AccountNumber {
 public:
  /// Trims Unicode white space, drops one leading "vexo" (any case), removes every white-space
  /// character and "-", then requires exactly 16 ASCII digits.
  static Result<AccountNumber, AccountError> parse(std::string_view input);

  /// The 16 digits.
  const std::string& digits() const { return digits_; }
  /// "VEXO 1234 5678 9012 3456".
  std::string display() const;

  friend bool operator==(const AccountNumber&, const AccountNumber&) = default;

 private:
  explicit AccountNumber(std::string digits) : digits_(std::move(digits)) {}
  std::string digits_;
};

}  // namespace vexo
