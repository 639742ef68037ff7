#include "app/core/text.h"

namespace vexo::text {

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_end_space(std::string_view s) {
  for (;;) {
    size_t n = s.size();
    if (n == 0) return s;
    unsigned char last = static_cast<unsigned char>(s[n - 1]);
    if (last < 0x80) {
      if (!is_unicode_space(last)) return s;
      s.remove_suffix(1);
      continue;
    }
    // Walk back over continuation bytes to the start of the last sequence.
    size_t start = n - 1;
    while (start > 0 && n - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    unsigned char lead = static_cast<unsigned char>(s[start]);
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len != n - start) return s;
    uint32_t cp = lead & (0x7F >> len);
    for (size_t i = start + 1; i < n; ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (!is_unicode_space(cp)) return s;
    s.remove_suffix(len);
  }
}

}  // namespace vexo::text
