// Times in the UI: whole seconds since the Unix epoch, read from a clock that tests replace.
#pragma once

#include <cstdint>

#include "app/core/base/clock.h"

namespace vexo::ui {

/// A moment as whole seconds since the Unix epoch; shown in the local time zone.
using Time = int64_t;

/// The latest time the UI holds: the last second of the year 9999 (UTC). Later values from the
/// bridge are clamped to it, so every time can still be shown as a date.
inline constexpr Time kLatestTime = 253'402'300'799;

/// Turns a count of seconds from the bridge into a time, clamped to `kLatestTime`.
Time timeFromSeconds(uint64_t seconds);

/// The current time on `clock`, clamped to the times the UI holds: a clock that reads before the
/// epoch gives the epoch.
Time timeNow(Clock& clock);

/// A calendar date and time of day in the local time zone.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The local calendar date and time of `t`.
LocalDateTime localDateTime(Time t);

/// The time of a local calendar date and time (the time zone's rules decide gaps and overlaps).
Time fromLocal(const LocalDateTime& local);

}  // namespace vexo::ui
