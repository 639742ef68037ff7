// Small text helpers shared by the core's readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::text {

/// The Unicode White_Space property.
bool is_unicode_space(uint32_t c);

/// Decodes the UTF-8 sequence that starts at `s[i]`: gives its length (1 to 4) and sets
/// `code_point`, or gives 0 when the bytes there are not valid UTF-8 (a stray or truncated
/// sequence, an overlong form, a surrogate or a value above U+10FFFF).
size_t decode_utf8(std::string_view s, size_t i, uint32_t& code_point);

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart;
/// `*replaced` (when given) tells whether anything was.
std::string lossy_utf8(std::string_view bytes, bool* replaced = nullptr);

/// `s` without the Unicode white space at its end (a line feed, a carriage return, a no-break
/// space, ...). Bytes that are not valid UTF-8 are not white space.
std::string_view trim_end_space(std::string_view s);

/// `s` without the Unicode white space at either end.
std::string_view trim_space(std::string_view s);

/// An unsigned decimal number: one optional "+", then one or more ASCII digits and nothing else,
/// at most `most`; none for anything else, including a value that overflows.
std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t most = UINT64_MAX);

/// ASCII case folding: "A" to "Z" become "a" to "z", every other byte stays.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
/// True when `a` and `b` are equal after ASCII case folding.
bool equal_ascii_case(std::string_view a, std::string_view b);

/// The lines of `text`, split at LF, each without one trailing CR; a last line without LF counts,
/// an empty one after the last LF does not.
std::vector<std::string_view> lines(std::string_view text);

/// The words of `line`: the runs of bytes between ASCII spaces and tabs.
std::vector<std::string_view> words(std::string_view line);

/// `bytes` as lower-case hexadecimal digits, two per byte.
std::string hex(std::string_view bytes);

/// A network interface name as the tunnel device and the system make them: 1 to 15 of a-z A-Z
/// 0-9 _ = + . -
bool interface_name(std::string_view s);

}  // namespace vexo::text
