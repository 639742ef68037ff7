/*
 * Loops over getrandom until the buffer is full; a size of 0 succeeds without a call.
 */
#include "app/core/base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace vexo::random {

Result<void, int> fill(void* out, size_t size) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      // Interrupted before any byte arrived, so the same request is repeated.
      if (errno == EINTR) continue;
      return Err(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace vexo::random
