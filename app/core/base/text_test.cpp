#include "app/core/base/text.h"

#include <gtest/gtest.h>

namespace vexo::text {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

TEST(Text, ValidAndLossy) {
  const std::string r = kReplacement;
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"", true, ""},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"a\xFF"
       "b",
       false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                  // overlong
      {"\xE0\x80\xAF", false, r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xE2\x82", false, r},                      // cut short: one replacement
      {"\xE2\x82x", false, r + "x"},               // cut short by an ASCII byte
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
      {"\x80", false, r},                          // a stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.bytes), c.valid) << c.bytes;
    bool replaced = false;
    EXPECT_EQ(lossy_utf8(c.bytes, &replaced), c.lossy) << c.bytes;
    EXPECT_EQ(replaced, !c.valid) << c.bytes;
  }
}

TEST(Text, DecodesOneSequence) {
  struct Case {
    std::string bytes;
    size_t at;
    size_t length;  // 0: not valid there
    uint32_t code_point;
  } cases[] = {
      {"A", 0, 1, 0x41},
      {"x\xC3\xA9", 1, 2, 0xE9},
      {"\xE2\x80\xA8", 0, 3, 0x2028},
      {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
      {"\xC3\xA9", 1, 0, 0},      // inside a sequence
      {"\xC1\x81", 0, 0, 0},      // overlong "A"
      {"\xED\xBF\xBF", 0, 0, 0},  // surrogate
      {"\xF0\x9F\x98", 0, 0, 0},  // cut short
  };
  for (const auto& c : cases) {
    uint32_t cp = 0xDEAD;
    EXPECT_EQ(decode_utf8(c.bytes, c.at, cp), c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(cp, c.code_point) << c.bytes;
    }
  }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  for (uint32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                     0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(is_unicode_space(c)) << std::hex << c;
  }
  // Look-alikes that are not White_Space: the zero-width space, the byte order mark, the Mongolian
  // vowel separator (White_Space only in old Unicode versions), and the separators' neighbours.
  for (uint32_t c : {0x08u, 0x0Eu, 0x1Fu, 0x21u, 0x84u, 0x200Bu, 0xFEFFu, 0x180Eu, 0x2030u}) {
    EXPECT_FALSE(is_unicode_space(c)) << std::hex << c;
  }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, both, end;
  } cases[] = {
      {"  a b \n", "a b", "  a b"},
      {" \t\xC2\xA0key\n\xE2\x80\x83", "key", " \t\xC2\xA0key"},
      {"   ", "", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x"},  // no-break and ideographic spaces
      {"\r\n\t", "", ""},
      {"", "", ""},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},            // a zero-width space is not white space
      {"x\xC0\x8A", "x\xC0\x8A", "x\xC0\x8A"},  // an overlong line feed is not one
      {"\xA0x", "\xA0x", "\xA0x"},              // a lone continuation byte is not one
      {" \xFF ", "\xFF", " \xFF"},              // invalid bytes stay, the spaces go
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_space(c.in), c.both) << c.in;
    EXPECT_EQ(trim_end_space(c.in), c.end) << c.in;
  }
}

TEST(Text, Decimal) {
  struct Case {
    std::string_view text;
    uint64_t most;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", UINT64_MAX, 0},
      {"+7", UINT64_MAX, 7},
      {"007", UINT64_MAX, 7},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},  // overflows
      {"99999999999999999999", UINT64_MAX, std::nullopt},
      {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"255", 255, 255},
      {"256", 255, std::nullopt},
      {"", UINT64_MAX, std::nullopt},
      {"+", UINT64_MAX, std::nullopt},
      {"++1", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {" 1", UINT64_MAX, std::nullopt},
      {"1 ", UINT64_MAX, std::nullopt},
      {"1e3", UINT64_MAX, std::nullopt},
      {"0x10", UINT64_MAX, std::nullopt},
      {"\xD9\xA3", UINT64_MAX, std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text, c.most), c.value) << c.text;
}

TEST(Text, AsciiCaseFolding) {
  EXPECT_EQ(ascii_lower("Content-LENGTH: 1"), "content-length: 1");
  EXPECT_EQ(ascii_lower("\xC3\x89"), "\xC3\x89");  // only ASCII letters change
  EXPECT_TRUE(equal_ascii_case("ABCDEF0123", "abcdef0123"));
  EXPECT_FALSE(equal_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equal_ascii_case("[", "{"));  // 0x5B is not a letter, though 0x7B is 0x5B | 0x20
}

TEST(Text, LinesAndWords) {
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(lines("a\r\nb\n\nc"), (Views{"a", "b", "", "c"}));
  EXPECT_EQ(lines("a\n"), (Views{"a"}));
  EXPECT_EQ(lines("a\r\r\n"), (Views{"a\r"}));
  EXPECT_EQ(lines(""), Views{});
  EXPECT_EQ(words("  pass\tquick  on lo0 "), (Views{"pass", "quick", "on", "lo0"}));
  EXPECT_EQ(words(" \t "), Views{});
}

TEST(Text, HexAndInterfaceNames) {
  EXPECT_EQ(hex(std::string_view("\x00\x7f\xff\xa5", 4)), "007fffa5");
  EXPECT_EQ(hex(""), "");
  for (const char* good : {"utun7", "vexo-test", "a", "A_b=c+d.e-f", "fifteen-chars15"}) {
    EXPECT_TRUE(interface_name(good)) << good;
  }
  for (const char* bad : {"", "sixteen-chars-16", "a b", "a/b", "a:b", "\xc3\xa9"}) {
    EXPECT_FALSE(interface_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace vexo::text
