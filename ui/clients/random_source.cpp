#include "ui/clients/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace vexo::ui {

uint8_t SecureRandom::byte() {
  uint8_t b = 0;
  for (;;) {
    const ssize_t n = getrandom(&b, 1, 0);
    if (n == 1) return b;
    // Only an interrupted call is retried; no secure source means no made-up numbers at all.
    if (n < 0 && errno != EINTR) std::abort();
  }
}

}  // namespace vexo::ui
