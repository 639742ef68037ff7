// Bytes from the system's secure random generator. A failure is always reported: nothing here
// falls back to a clock, a counter or a constant, so each caller decides what it does without.
#pragma once

#include <cstddef>
#include <type_traits>

#include "app/core/base/result.h"

namespace vexo::random {

/// Fills `size` bytes at `out` from getrandom, through short reads and interruptions. The error
/// number when the generator fails (the bytes are then not to be used).
Result<void, int> fill(void* out, size_t size);

/// One value of `T` made wholly of random bytes, or the error number.
template <class T>
Result<T, int> value() {
  static_assert(std::is_trivially_copyable_v<T>);
  T v{};
  if (auto filled = fill(&v, sizeof v); !filled) return Err(filled.error());
  return v;
}

}  // namespace vexo::random
