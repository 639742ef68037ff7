// Readers of scalar values, and the error-member lookup.
#include "app/core/json/json.h"

#include <limits>

namespace vexo::json {

// `out` is assigned only after the token has been checked, and the expected type goes into the
// message, as in "expected a boolean".
void read(Parser& p, bool& out) {
  Token t = p.peek();
  if (t != Token::kTrue && t != Token::kFalse) p.invalid_type("a boolean");
  out = p.read_bool();
}

void read(Parser& p, std::string& out) {
  if (p.peek() != Token::kString) p.invalid_type("a string");
  // The returned view may point into `scratch`, so its bytes are copied to `out` while `scratch`
  // is still alive.
  std::string scratch;
  std::string_view s = p.read_string(scratch);
  out.assign(s.data(), s.size());
}

namespace {

// Shared by the three widths, which differ only in `max` and in the wording of the error.
uint64_t read_unsigned(Parser& p, uint64_t max, std::string_view wanted) {
  if (p.peek() != Token::kNumber) p.invalid_type(wanted);
  Number n = p.read_number();
  // A float is refused by its form, even if its value is whole: `1.0` is an invalid type, not 1.
  if (n.kind == Number::Kind::kFloat) {
    p.fail("invalid type: " + describe(n) + ", expected " + std::string(wanted));
  }
  // For 16 bits 65535 passes and 65536 is an invalid value. This check is what lets the callers
  // narrow the result without losing bits.
  if (n.kind == Number::Kind::kNegative || n.u > max) p.invalid_value(n, wanted);
  return n.u;
}

}  // namespace

void read(Parser& p, uint64_t& out) {
  out = read_unsigned(p, std::numeric_limits<uint64_t>::max(), "an unsigned 64-bit integer");
}

void read(Parser& p, uint32_t& out) {
  out = static_cast<uint32_t>(
      read_unsigned(p, std::numeric_limits<uint32_t>::max(), "an unsigned 32-bit integer"));
}

void read(Parser& p, uint16_t& out) {
  out = static_cast<uint16_t>(
      read_unsigned(p, std::numeric_limits<uint16_t>::max(), "an unsigned 16-bit integer"));
}

namespace detail {

std::string with_elements(std::string_view name, size_t count) {
  std::string out(name);
  out += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return out;
}

}  // namespace detail

std::optional<std::string> string_member(std::string_view text, std::string_view key) {
  try {
    Parser p(text, false);
    if (p.peek() != Token::kObject) {
      p.skip();
      p.finish();
      return std::nullopt;
    }
    // As in a map built from the object, a later member of the same name replaces an earlier one.
    std::optional<std::string> found;
    LiveMembers members(p);
    while (members.next()) {
      bool wanted = members.key() == key;
      Parser& v = members.value();
      if (!wanted) {
        v.skip();
      } else if (v.peek() == Token::kString) {
        std::string s;
        read(v, s);
        found = std::move(s);
      } else {
        v.skip();
        // A later member that is not a string also replaces the earlier one:
        // `{"error":"a","error":5}` gives none, not "a".
        found.reset();
      }
    }
    // `found` is returned only once the rest of the text has been accepted; a failure on the way
    // drops it.
    p.finish();
    return found;
  } catch (Failure&) {
    return std::nullopt;
  }
}

}  // namespace vexo::json
