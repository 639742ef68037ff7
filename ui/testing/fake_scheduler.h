// A scheduler whose time moves only when a test calls advance().
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ui/clients/scheduler.h"

namespace vexo::ui::testing {

// Each timer's entry is shared between entries_ and the ticket handed out. Destroying the ticket
// only marks the entry cancelled and leaves it in the map, so a callback may drop tickets, its own
// included, while advance() runs.
class FakeScheduler final : public Scheduler {
 public:
  std::unique_ptr<Ticket> every(std::chrono::milliseconds period,
                                std::function<void()> tick) override {
    return add(period, period, std::move(tick));
  }
  std::unique_ptr<Ticket> after(std::chrono::milliseconds delay,
                                std::function<void()> fire) override {
    // A period of 0 marks a one-shot timer.
    return add(delay, std::chrono::milliseconds(0), std::move(fire));
  }

  /// Moves time forward, running every timer that comes due, in time order.
  void advance(std::chrono::milliseconds by) {
    const std::chrono::milliseconds end = now_ + by;
    for (;;) {
      Entry* next = nullptr;
      for (auto& [id, e] : entries_) {
        // The strict < lets the lower id win a tie, so timers due together run in the order they
        // were armed.
        if (!e->cancelled && e->due <= end && (!next || e->due < next->due)) next = e.get();
      }
      if (!next) break;
      // The clock stands at the due time during the callback, so a timer armed there counts from
      // that moment and can still fire in this call. With every(10ms) armed at 0, advance(25ms)
      // runs it at 10 and 20, then leaves the time at 25.
      now_ = next->due;
      std::shared_ptr<Entry> keep = entries_.at(next->id);
      // Rearmed or retired before the callback runs, so armed() called inside it already reflects
      // this run.
      if (keep->period.count() > 0) {
        keep->due += keep->period;
      } else {
        keep->cancelled = true;
      }
      keep->fn();
    }
    now_ = end;
  }

  /// How many timers are still armed.
  size_t armed() const {
    size_t n = 0;
    for (const auto& [id, e] : entries_) n += e->cancelled ? 0 : 1;
    return n;
  }

 private:
  struct Entry {
    int id = 0;
    std::chrono::milliseconds due{0};
    std::chrono::milliseconds period{0};
    std::function<void()> fn;
    bool cancelled = false;
  };
  class FakeTicket final : public Ticket {
   public:
    explicit FakeTicket(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
    ~FakeTicket() override { entry_->cancelled = true; }

   private:
    std::shared_ptr<Entry> entry_;
  };

  std::unique_ptr<Ticket> add(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                              std::function<void()> fn) {
    auto e = std::make_shared<Entry>();
    e->id = ++last_id_;
    e->due = now_ + delay;
    e->period = period;
    e->fn = std::move(fn);
    entries_[e->id] = e;
    return std::make_unique<FakeTicket>(e);
  }

  std::chrono::milliseconds now_{0};
  int last_id_ = 0;
  std::map<int, std::shared_ptr<Entry>> entries_;
};

}  // namespace vexo::ui::testing
