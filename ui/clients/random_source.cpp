#include "ui/clients/random_source.h"

#include <cstdlib>

#include "app/core/base/random.h"

namespace vexo::ui {

uint8_t SecureRandom::byte() {
  // No secure source means no made-up numbers at all.
  const auto b = random::value<uint8_t>();
  if (!b) std::abort();
  return *b;
}

}  // namespace vexo::ui
