// UTF-8 checks for bytes that come from outside: socket lines, child output, file names.
#pragma once

#include <string>
#include <string_view>

namespace vexo::utf8 {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart.
std::string lossy(std::string_view bytes);

/// `text` (valid UTF-8) without the Unicode white space at both ends (a no-break space, an
/// ideographic space, ... as well as the ASCII ones).
std::string_view trim_space(std::string_view text);

}  // namespace vexo::utf8
