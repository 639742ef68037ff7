/*
 * Implements the real clock on the standard chrono clocks, and the stop flag that can cut its
 * pause short through a mutex and a condition variable.
 */
#include "app/core/base/clock.h"

#include <thread>

namespace vexo {
namespace {

class SystemClock final : public Clock {
 public:
  std::optional<uint64_t> now() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  }
  std::chrono::milliseconds monotonic() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void pause(std::chrono::milliseconds d, StopSignal& stop) override { (void)stop.wait_for(d); }
};

}  // namespace

void StopSignal::raise() {
  {
    // Changed under the mutex, so a waiter cannot find the flag down, miss the notification and
    // then sleep on.
    std::lock_guard lock(mutex_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

bool StopSignal::wait_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping too, so a flag raised earlier returns at once.
  return cv_.wait_for(lock, d, [&] { return raised_; });
}

std::shared_ptr<Clock> system_clock() {
  return std::make_shared<SystemClock>();
}

}  // namespace vexo
