// Timers for the screens' controllers: the app runs them on the UI event loop, tests move a fake
// clock by hand. A timer lives as long as its Ticket; dropping the ticket cancels it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vexo::ui {

class Ticket {
 public:
  virtual ~Ticket() = default;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  /// Runs `tick` every `period` until the ticket is dropped.
  virtual std::unique_ptr<Ticket> every(std::chrono::milliseconds period,
                                        std::function<void()> tick) = 0;
  /// Runs `fire` once after `delay` unless the ticket is dropped first.
  virtual std::unique_ptr<Ticket> after(std::chrono::milliseconds delay,
                                        std::function<void()> fire) = 0;
};

/// Tells asynchronous answers whether their screen is still shown: a screen owns one and answers
/// capture `watch()`, which reads false once the screen is gone.
class Presence {
 public:
  Presence() : alive_(std::make_shared<bool>(true)) {}
  ~Presence() { *alive_ = false; }
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  class Watch {
   public:
    explicit Watch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    bool shown() const { return *alive_; }

   private:
    std::shared_ptr<const bool> alive_;
  };
  Watch watch() const { return Watch(alive_); }

 private:
  std::shared_ptr<bool> alive_;
};

}  // namespace vexo::ui
