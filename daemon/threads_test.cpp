#include "daemon/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

namespace vexo::daemon {
namespace {

TEST(Together, StepsRunAtTheSameTimeAndAllEndBeforeItReturns) {
  // Each step waits for all the others to have started: only steps that run at once get past.
  constexpr int kSteps = 4;
  std::latch started(kSteps);
  std::atomic<int> ended{0};
  std::vector<std::function<void()>> steps;
  for (int i = 0; i < kSteps; ++i) {
    steps.push_back([&] {
      started.arrive_and_wait();
      ++ended;
    });
  }
  together(std::move(steps));
  EXPECT_EQ(ended.load(), kSteps);
}

TEST(Together, TheFirstExceptionComesOutAfterEveryStepEnded) {
  std::atomic<bool> other_ended{false};
  EXPECT_THROW(together({[] { throw std::runtime_error("first"); },
                         [&] {
                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                           other_ended = true;
                         }}),
               std::runtime_error);
  EXPECT_TRUE(other_ended.load());
  together({});  // nothing to run
}

}  // namespace
}  // namespace vexo::daemon
