/*
 * Converts between clock readings, UI times and local calendar fields, clamping counts that are
 * too large and leaving time zone rules to the C library.
 */
#include "ui/models/time.h"

#include <ctime>
#include <optional>

namespace vexo::ui {

Time timeFromSeconds(uint64_t seconds) {
  // Compared unsigned, before the cast, so a huge count cannot turn negative.
  return seconds > static_cast<uint64_t>(kLatestTime) ? kLatestTime : static_cast<Time>(seconds);
}

Time timeNow(Clock& clock) {
  const std::optional<uint64_t> now = clock.now();
  return now ? timeFromSeconds(*now) : 0;
}

LocalDateTime localDateTime(Time t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Time fromLocal(const LocalDateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // -1 makes mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  return static_cast<Time>(std::mktime(&tm));
}

}  // namespace vexo::ui
