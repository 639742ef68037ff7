#include "app/core/base/named_lock.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexo {

void poisoned(std::string_view name) {
  std::string line = "vexo-daemon: ";
  line.append(name);
  line.push_back('\n');
  // Plain write(2): this may run during unwinding, where stdio could itself be mid-update.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

}  // namespace vexo
