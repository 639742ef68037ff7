// Tests of local times run in UTC so that dates do not depend on the machine's zone.
#pragma once

#include <cstdlib>
#include <ctime>

namespace vexo::ui::testing {

inline const bool kUtcZone = [] {
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

}  // namespace vexo::ui::testing
