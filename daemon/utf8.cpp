/*
 * Hands UTF-8 checks and repair to the shared text helpers, and trims leading space by decoding
 * from the front.
 */
#include "daemon/utf8.h"

#include <cstddef>
#include <cstdint>

#include "app/core/base/text.h"

namespace vexo::utf8 {
bool valid(std::string_view bytes) {
  return text::valid_utf8(bytes);
}

std::string lossy(std::string_view bytes) {
  return text::lossy_utf8(bytes);
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    const size_t len = text::decode_utf8(s, 0, cp);
    // A zero length must end the loop: removing nothing would repeat for ever.
    if (len == 0 || !text::is_unicode_space(cp)) break;
    s.remove_prefix(len);
  }
  return text::trim_end_space(s);
}

}  // namespace vexo::utf8
