// The screens' timers on the Qt event loop.
#pragma once

#include "ui/clients/scheduler.h"

namespace vexo::ui {

class QtScheduler final : public Scheduler {
 public:
  std::unique_ptr<Ticket> every(std::chrono::milliseconds period,
                                std::function<void()> tick) override;
  std::unique_ptr<Ticket> after(std::chrono::milliseconds delay,
                                std::function<void()> fire) override;
};

}  // namespace vexo::ui
