// UTF-8 checks for bytes that come from outside: socket lines, child output, file names.
#pragma once

#include <string>
#include <string_view>

namespace vexo::utf8 {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart.
std::string lossy(std::string_view bytes);

}  // namespace vexo::utf8
