/*
 * Checks, decodes, trims and splits byte strings without using the locale. One private scanner
 * decides what well-formed UTF-8 is; validation, lossy conversion and decoding call it, and the
 * trimming functions reach it through decoding, so they agree on which bytes are invalid. Trimming
 * and splitting return views into the caller's bytes, which must outlive them.
 */
#include "app/core/base/text.h"

namespace vexo::text {

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Length of the well-formed sequence at `s[i]`, or 0 when it is ill-formed; then `*bad` is the
// length of its maximal invalid subpart (at least 1). The allowed range of the second byte
// excludes overlong forms, surrogates and values past U+10FFFF.
size_t sequence_at(std::string_view s, size_t i, size_t* bad) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After E0, a second byte below A0 would encode a value under U+0800, which fits in two bytes;
    // after ED, one above 9F would give a surrogate, U+D800 to U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<uint8_t>(s[i + k]);
    // The failing byte is not counted in the bad length, so the caller looks at it again as a
    // possible start: E2 82 78 gives 2, and the 78 survives as "x".
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      *bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

size_t decode_utf8(std::string_view s, size_t i, uint32_t& code_point) {
  size_t bad = 0;
  const size_t len = sequence_at(s, i, &bad);
  if (len == 0) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The shift leaves the payload bits of the lead byte: mask 1F for two bytes, 0F for three, 07
  // for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  code_point = cp;
  return len;
}

bool valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    const size_t n = sequence_at(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes, bool* replaced) {
  std::string out;
  out.reserve(bytes.size());
  bool any = false;
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    const size_t n = sequence_at(bytes, i, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      any = true;
      // The bad length is at least 1, so the loop moves on even over garbage.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  if (replaced) *replaced = any;
  return out;
}

std::string_view trim_end_space(std::string_view s) {
  for (;;) {
    size_t n = s.size();
    if (n == 0) return s;
    // Walk back over continuation bytes to the start of the last sequence; only a whole, valid
    // sequence can be white space (an overlong form of a line feed is not one).
    size_t start = n - 1;
    while (start > 0 && n - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    uint32_t cp = 0;
    // The length must match exactly: in a space followed by a stray 0x80, the space decodes to 1
    // byte while 2 were walked back, so nothing is trimmed.
    if (decode_utf8(s, start, cp) != n - start || !is_unicode_space(cp)) return s;
    s.remove_suffix(n - start);
  }
}

std::string_view trim_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(s, i, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    i += len;
  }
  return trim_end_space(s.substr(i));
}

std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t most) {
  // Only one sign is dropped: "++1" still holds a "+" that fails the digit test, and a lone "+"
  // becomes empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // One CR at most is removed, so "a\r\r\n" yields "a\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    // Blanks at the end of the line leave j equal to i, which must not count as an empty word.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    // Unsigned, since a negative char would shift to a negative index into the digits. 0xA5 gives
    // "a", then "5".
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool interface_name(std::string_view s) {
  if (s.empty() || s.size() > 15) return false;
  // Explicit ranges keep the test to ASCII, so the bytes of an accented letter are refused.
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '=' || c == '+' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vexo::text
