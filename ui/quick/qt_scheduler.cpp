/*
 * Runs the screens' timers as one QTimer per ticket: both scheduler calls hand back a ticket whose
 * timer is already started, and dropping the ticket cancels it. Callbacks therefore need a running
 * event loop, and a caller has to keep the ticket for as long as it wants the calls.
 */
#include "ui/quick/qt_scheduler.h"

#include <QPointer>
#include <QTimer>

namespace vexo::ui {
namespace {

class TimerTicket final : public Ticket {
 public:
  TimerTicket(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn)
      : timer_(new QTimer) {
    timer_->setInterval(interval);
    timer_->setSingleShot(!repeat);
    QObject::connect(timer_, &QTimer::timeout, timer_, [fn = std::move(fn)] { fn(); });
    timer_->start();
  }
  // The ticket may be dropped from inside its own timeout: the timer goes later.
  ~TimerTicket() override {
    if (!timer_) return;
    // Deletion waits for the event loop; stopping first keeps a repeating timer from firing again
    // in between.
    timer_->stop();
    timer_->deleteLater();
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

std::unique_ptr<Ticket> QtScheduler::every(std::chrono::milliseconds period,
                                           std::function<void()> tick) {
  return std::make_unique<TimerTicket>(period, true, std::move(tick));
}

std::unique_ptr<Ticket> QtScheduler::after(std::chrono::milliseconds delay,
                                           std::function<void()> fire) {
  return std::make_unique<TimerTicket>(delay, false, std::move(fire));
}

}  // namespace vexo::ui
