// The runtime's pool: its two lanes, its signal mask, and jobs that throw.
#include "native/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/core/ipc/ipc.h"

namespace vexo::bridge::runtime {
namespace {

using namespace std::chrono_literals;

TEST(BridgePool, AShortJobRunsWhileEveryLongThreadIsBusy) {
  Pool pool({1, 1}, {0, 1});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> long_started;
  pool.queue(Lane::Long, [&](Pool::Turn&) {
    long_started.set_value();
    released.wait();
  });
  std::promise<void> queued_behind;
  pool.queue(Lane::Long, [&](Pool::Turn&) { queued_behind.set_value(); });
  long_started.get_future().wait();

  std::promise<void> short_done;
  pool.queue(Lane::Short, [&](Pool::Turn&) { short_done.set_value(); });
  auto done = short_done.get_future();
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  auto behind = queued_behind.get_future();
  EXPECT_EQ(behind.wait_for(0s), std::future_status::timeout);  // the long lane is still held
  release.set_value();
  EXPECT_EQ(behind.wait_for(10s), std::future_status::ready);
}

TEST(BridgePool, AThrowingJobLeavesItsThreadTakingJobs) {
  Pool pool({1, 1}, {1, 1});
  pool.queue(Lane::Short, [](Pool::Turn&) { throw std::runtime_error("boom"); });
  pool.queue(Lane::Short, [](Pool::Turn& turn) {
    turn.returning();
    throw 42;
  });
  std::promise<void> next;
  pool.queue(Lane::Short, [&](Pool::Turn&) { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
}

// A job queued while a thread is handing over its answer waits for that thread rather than
// waking a sleeping one; it must still run, whichever thread takes it.
TEST(BridgePool, AJobQueuedWhileAThreadReturnsIsTaken) {
  Pool pool({2, 2}, {1, 1});
  for (int round = 0; round < 100; ++round) {
    std::promise<void> second;
    pool.queue(Lane::Short, [&](Pool::Turn& turn) {
      turn.returning();
      pool.queue(Lane::Short, [&](Pool::Turn&) { second.set_value(); });
    });
    ASSERT_EQ(second.get_future().wait_for(10s), std::future_status::ready) << round;
  }
}

TEST(BridgePool, ThreadsStartWithTheAsynchronousSignalsBlocked) {
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  Pool pool({1, 1}, {0, 1});
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int s = 1; s < NSIG; ++s) {
    EXPECT_EQ(sigismember(&before, s), sigismember(&after, s)) << "caller's mask, signal " << s;
  }
  for (Lane lane : {Lane::Short, Lane::Long}) {
    std::promise<sigset_t> seen;
    pool.queue(lane, [&](Pool::Turn&) {
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      seen.set_value(mask);
    });
    const sigset_t mask = seen.get_future().get();
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
      EXPECT_TRUE(sigismember(&mask, s)) << "signal " << s;
    }
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      EXPECT_FALSE(sigismember(&mask, s)) << "fault signal " << s;
    }
  }
}

// An idle pool holds only the short lane's resident threads; jobs that wait start more, up to
// the lane's bound, and those beyond the resident ones end once idle.
TEST(BridgePool, ThreadsStartWhileJobsWaitAndEndWhenIdle) {
  Pool pool({1, 2}, {0, 3}, 100ms);
  EXPECT_EQ(pool.threads(Lane::Short), 1u);
  EXPECT_EQ(pool.threads(Lane::Long), 0u);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0}, done{0};
  for (int i = 0; i < 4; ++i) {
    pool.queue(Lane::Long, [&](Pool::Turn&) {
      ++running;
      released.wait();
      ++done;
    });
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (running.load() < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(running.load(), 3);  // the bound, with the fourth job waiting
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running.load(), 3);
  EXPECT_EQ(pool.threads(Lane::Long), 3u);
  release.set_value();
  while (done.load() < 4 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(done.load(), 4);

  while (pool.threads(Lane::Long) > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(pool.threads(Lane::Long), 0u);
  EXPECT_EQ(pool.threads(Lane::Short), 1u);
  // A lane whose threads all ended starts one again.
  std::promise<void> again;
  pool.queue(Lane::Long, [&](Pool::Turn&) { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
}

// Two jobs queued while the only running thread hands over its answer: the second must not wait
// for the first to finish while another thread could take it.
TEST(BridgePool, AJobLeftWaitingBehindAReturningThreadGetsAThreadOfItsOwn) {
  Pool pool({2, 2}, {0, 1});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second;
  pool.queue(Lane::Short, [&](Pool::Turn& turn) {
    turn.returning();
    pool.queue(Lane::Short, [&](Pool::Turn&) { released.wait(); });
    pool.queue(Lane::Short, [&](Pool::Turn&) { second.set_value(); });
  });
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
}

TEST(BridgePool, TheHandlerHasAtLeastTheFloorOfThreadsPerLane) {
  EXPECT_GE(lane_threads(), kMinLaneThreads);
  EXPECT_GE(lane_threads(), std::thread::hardware_concurrency());
}

TEST(BridgeGuard, GivesTheMessageOfWhatWasThrown) {
  EXPECT_EQ(guard([] {}), std::nullopt);
  EXPECT_EQ(guard([] { throw std::runtime_error("boom"); }), "boom");
  EXPECT_EQ(guard([] { throw 1; }), "");
}

// The short lane holds exactly the daemon commands that the socket exchange bounds by 3 seconds
// (and init_app, which does no input or output); everything that may wait longer is on the long
// lane.
TEST(BridgeLanes, FollowTheDaemonsReadTimeOuts) {
  for (const OperationRow& row : kOperations) {
    if (row.mode != Mode::Async) continue;
    const Lane lane = lane_of(static_cast<OpId>(row.id));
    constexpr std::string_view kDaemon = "daemon_";
    if (row.name.substr(0, kDaemon.size()) != kDaemon) {
      EXPECT_EQ(lane, row.name == "init_app" ? Lane::Short : Lane::Long) << row.name;
      continue;
    }
    const std::string_view command = row.name.substr(kDaemon.size());
    size_t index = 0;
    while (index < 22 && ipc::kCommandNames[index] != command) ++index;
    ASSERT_LT(index, 22u) << row.name;
    EXPECT_EQ(lane == Lane::Short, ipc::read_timeout_seconds(index) == 3) << row.name;
  }
}

}  // namespace
}  // namespace vexo::bridge::runtime
