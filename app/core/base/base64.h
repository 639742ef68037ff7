// Standard base64 (RFC 4648 alphabet, "=" padding), decoded by the account module's own lenient
// rules: white space anywhere is skipped and each group of four is padded on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::api {

/// The decoded bytes, or none when the text is refused: its length without space, tab, LF, FF and
/// CR is not a multiple of 4, a character is outside the alphabet, a non-"=" follows "=" within a
/// group, or a group is "====".
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

/// Standard base64 with padding and no line breaks.
std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace vexo::api
