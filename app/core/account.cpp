/*
 * Reads an account number from typed text and formats it for display. Parsing decodes the input
 * into code points that keep their byte positions, narrows a from/to window over them, then copies
 * the surviving bytes out of the input for the length and digit checks. Those checks precede the
 * private constructor, so display can rely on 16 digits.
 */
#include "app/core/account.h"

#include <vector>

#include "app/core/base/text.h"

namespace vexo {

namespace {

struct CodePoint {
  uint32_t value;  // U+FFFD stands in for a byte that starts no valid sequence
  size_t offset;
  size_t length;
};

std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t len = text::decode_utf8(s, i, cp);
    if (len == 0) {
      // Neither white space nor a digit: it stays and fails the number (an overlong space too).
      out.push_back({0xFFFD, i, 1});
      ++i;
    } else {
      out.push_back({cp, i, len});
      i += len;
    }
  }
  return out;
}

bool starts_with_prefix(const std::vector<CodePoint>& cps, size_t from, size_t to) {
  static constexpr char kPrefix[] = "vexo";
  if (to - from < 4) return false;
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t c = cps[from + k].value;
    // The range test must come before the cast: U+0176 cut to one byte would be 0x76, an ASCII
    // "v".
    if (c >= 0x80 || text::ascii_lower(static_cast<char>(c)) != kPrefix[k]) return false;
  }
  return true;
}

}  // namespace

std::string AccountError::text() const {
  if (kind == Kind::WrongLength) {
    return "an account number has 16 digits, got " + std::to_string(length);
  }
  return "an account number only contains digits";
}

Result<AccountNumber, AccountError> AccountNumber::parse(std::string_view input) {
  std::vector<CodePoint> cps = code_points(input);
  size_t from = 0;
  size_t to = cps.size();
  while (from < to && text::is_unicode_space(cps[from].value)) ++from;
  while (to > from && text::is_unicode_space(cps[to - 1].value)) --to;
  // Dropped once only: "vexovexo" and 16 digits leaves 20 bytes, a WrongLength.
  if (starts_with_prefix(cps, from, to)) from += 4;

  std::string cleaned;
  for (size_t k = from; k < to; ++k) {
    if (text::is_unicode_space(cps[k].value) || cps[k].value == '-') continue;
    cleaned.append(input.substr(cps[k].offset, cps[k].length));
  }
  // Bytes are counted, not characters: 14 digits and a two-byte "é" pass here and fail below as
  // NotDigits.
  if (cleaned.size() != 16)
    return Err(AccountError{AccountError::Kind::WrongLength, cleaned.size()});
  for (char c : cleaned) {
    if (c < '0' || c > '9') return Err(AccountError{AccountError::Kind::NotDigits, 0});
  }
  return AccountNumber(std::move(cleaned));
}

std::string AccountNumber::display() const {
  std::string out = "VEXO";
  for (size_t i = 0; i < digits_.size(); i += 4) {
    out.push_back(' ');
    out.append(digits_, i, 4);
  }
  return out;
}

}  // namespace vexo
