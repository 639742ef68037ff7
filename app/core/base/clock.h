// Time as every program reads it: wall seconds, a monotonic reading and waiting. Every module that
// reads time or sleeps takes a Clock, so that tests run on a fake one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vexo {

/// A flag raised once, at shutdown, that wakes every wait on it.
class StopSignal {
 public:
  void raise();
  bool raised() const;
  /// Waits up to `d`, returning early when raised; true when raised.
  bool wait_for(std::chrono::milliseconds d);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Whole seconds since the Unix epoch; none when the clock reads before it.
  virtual std::optional<uint64_t> now() = 0;
  /// A monotonic reading, for measuring waits.
  virtual std::chrono::milliseconds monotonic() = 0;
  /// Sleeps `d`.
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  /// Sleeps `d` unless `stop` is raised first.
  virtual void pause(std::chrono::milliseconds d, StopSignal& stop) = 0;
};

/// The real clock.
std::shared_ptr<Clock> system_clock();

}  // namespace vexo
