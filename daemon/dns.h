// Site names as the resolver exceptions and the warning pages accept them.
#pragma once

#include <string_view>

namespace vexo::dns {

/// True for a host name of 1 to 253 bytes, with at least one ".", not starting with "-" or ".",
/// without "..", made only of a-z, 0-9, "-", "." and "_". Upper case is refused: callers pass
/// names as the resolver sees them, and a name of other bytes must never reach a resolver file.
bool valid_host(std::string_view host);

}  // namespace vexo::dns
