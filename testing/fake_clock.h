// A clock whose time moves only when the test says so. Sleeping threads wait until the test
// advances the time past their deadline; a clock made `instant` instead moves its time by every
// sleep at once, for code whose waits a test wants to pass over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "app/core/base/clock.h"

namespace vexo::testing {

class FakeClock final : public Clock {
 public:
  using ms = std::chrono::milliseconds;
  static constexpr uint64_t kStart = 1'700'000'000;

  /// A stepped clock whose wall time starts at `start` seconds since the epoch.
  explicit FakeClock(uint64_t start = kStart) : start_(start) {}

  /// A clock whose sleeps return at once, moving the time.
  static std::shared_ptr<FakeClock> instant() {
    auto clock = std::make_shared<FakeClock>();
    clock->instant_ = true;
    return clock;
  }

  /// With an instant clock: every pause waits on its stop signal (bounded) as a real one would.
  std::atomic<bool> hold{false};

  std::optional<uint64_t> now() override {
    std::lock_guard lock(m_);
    if (fixed_utc_) return *fixed_utc_;
    return start_ + static_cast<uint64_t>(virtual_.count() / 1000);
  }
  /// Moves the wall clock to `utc`; later advances move it on from there.
  void set(uint64_t utc) {
    std::lock_guard lock(m_);
    fixed_utc_.reset();
    start_ = utc - static_cast<uint64_t>(virtual_.count() / 1000);
  }
  /// From now on the wall clock reads `utc` (none: before the epoch), whatever the time does.
  void set_utc(std::optional<uint64_t> utc) {
    std::lock_guard lock(m_);
    fixed_utc_ = utc;
  }
  ms monotonic() override {
    std::lock_guard lock(m_);
    return virtual_;
  }
  void sleep_for(ms d) override {
    if (instant_) {
      advance(d);
      return;
    }
    std::unique_lock lock(m_);
    const ms deadline = virtual_ + d;
    auto it = deadlines_.insert(deadline);
    ++sleeps_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return virtual_ >= deadline; });
    deadlines_.erase(it);
    cv_.notify_all();
  }
  /// A stepped clock does not look at `stop`: the test moves its time.
  void pause(ms d, StopSignal& stop) override {
    if (instant_ && hold) (void)stop.wait_for(std::chrono::seconds(10));
    sleep_for(d);
  }

  /// Waits (real time, bounded) until a thread sleeps towards a deadline still ahead.
  bool wait_for_sleeper() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return pending() != nullptr; });
  }

  /// Moves the time to the earliest deadline still ahead, waiting for a sleeper first. False
  /// when nobody slept within the bound.
  bool step() {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return pending() != nullptr; })) {
      return false;
    }
    virtual_ = *pending();
    cv_.notify_all();
    return true;
  }

  /// Moves the time forward by `d`, waking every sleeper whose deadline it passes.
  void advance(ms d) {
    std::lock_guard lock(m_);
    virtual_ += d;
    cv_.notify_all();
  }

  /// Waits (real time, bounded) until `n` sleeps have begun in total.
  bool wait_for_sleeps(uint64_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return sleeps_ >= n; });
  }

  uint64_t sleeps() {
    std::lock_guard lock(m_);
    return sleeps_;
  }
  ms elapsed() { return monotonic(); }

 private:
  /// The earliest deadline after the current time, or null.
  const ms* pending() const {
    auto it = deadlines_.upper_bound(virtual_);
    return it == deadlines_.end() ? nullptr : &*it;
  }

  bool instant_ = false;
  std::mutex m_;
  uint64_t start_;
  std::condition_variable cv_;
  ms virtual_{0};
  std::optional<std::optional<uint64_t>> fixed_utc_;
  std::multiset<ms> deadlines_;
  uint64_t sleeps_ = 0;
};

}  // namespace vexo::testing
