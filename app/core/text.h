// Small text helpers shared by the core's readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexo::text {

/// The Unicode White_Space property.
bool is_unicode_space(uint32_t c);

/// `s` without the Unicode white space at its end (a line feed, a carriage return, a no-break
/// space, ...). Bytes that are not valid UTF-8 are not white space.
std::string_view trim_end_space(std::string_view s);

}  // namespace vexo::text
