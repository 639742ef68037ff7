// The bridge runtime under the dispatchers: the worker pool, the posting of answers to the UI
// engine's ports, the panic guard and the library's logging.
//
// The pool has two lanes. Operations bounded by the daemon's 3-second read time-out (the status
// poll, connect, disconnect and the settings) run on the short lane; those that may wait far
// longer (install_update up to 1500 s, the account commands up to 60 s, the account service and
// the exposure check) on the long lane, so a status poll never queues behind them. The short lane
// keeps the few threads the status poll and a command beside it need; both lanes start more
// threads while jobs wait and none is free, up to one per processor, and let the extra ones end
// once they have been idle a while. Pool threads start with the asynchronous signals blocked and
// are named "vexo-bridge"; the library never touches the process's signal dispositions.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "native/bridge_table.h"
#include "native/include/vexo_native.h"

namespace vexo::bridge::runtime {

enum class Lane { Short, Long };

/// The lane of an asynchronous operation.
constexpr Lane lane_of(OpId id) {
  switch (id) {
    case OpId::daemon_allow_site:
    case OpId::daemon_connect:
    case OpId::daemon_disconnect:
    case OpId::daemon_select_location:
    case OpId::daemon_set_allow_lan:
    case OpId::daemon_set_always_require:
    case OpId::daemon_set_auto_connect:
    case OpId::daemon_set_block_ads:
    case OpId::daemon_set_browser_warnings:
    case OpId::daemon_set_disconnect_after:
    case OpId::daemon_set_warn_threats:
    case OpId::daemon_status:
    case OpId::init_app:
      return Lane::Short;
    default:
      return Lane::Long;
  }
}

inline constexpr size_t kMinLaneThreads = 2;

/// The most threads a lane runs at once on this machine: one per processor, at least
/// kMinLaneThreads.
size_t lane_threads();

/// How many threads a lane keeps and how many it may run.
struct LaneSize {
  size_t resident;  ///< started with the pool, never ending
  size_t most;      ///< at least 1 and at least `resident`
};

/// The short lane: the status poll and one command beside it always find a thread.
inline constexpr size_t kShortLaneResident = 2;
/// How long a thread beyond its lane's resident ones waits for a job before it ends.
inline constexpr std::chrono::milliseconds kIdleEnd = std::chrono::seconds(30);

/// Threads per lane taking jobs in order of arrival, started on demand. Never destroyed once
/// started by `handler()`; a Pool made by a test joins its threads on destruction.
class Pool {
 public:
  Pool(LaneSize short_lane, LaneSize long_lane, std::chrono::milliseconds idle_end = kIdleEnd);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// What a running job may tell its thread's queue.
  class Turn {
   public:
    /// The job is handing over its answer and the thread will look at its queue next, so a job
    /// queued meanwhile waits for this thread instead of waking a sleeping one.
    void returning();

   private:
    friend class Pool;
    explicit Turn(std::atomic<int>& counter) : counter_(counter) {}
    std::atomic<int>& counter_;
    bool counted_ = false;
  };
  using Job = std::function<void(Turn&)>;

  /// Queues `job` on `lane`. A job that throws is caught and the thread goes on.
  void queue(Lane lane, Job job);

  /// The threads `lane` runs now.
  size_t threads(Lane lane);

 private:
  // Idle threads wait each on their own signal, and a new job wakes the one that went idle
  // last: it is the likeliest to be still warm on its processor.
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };
  struct Queue {
    LaneSize size{};
    std::mutex mutex;
    std::deque<Job> jobs;
    std::vector<Idle*> idle;
    size_t waking = 0;              // woken or new threads that have not looked at the jobs yet
    std::atomic<int> returning{0};  // threads that posted an answer and are coming back
    std::list<std::thread> threads;
    std::vector<std::thread> ended;  // threads that ended idle, joined by the next start or stop
    bool stopping = false;
  };
  /// Wakes or starts threads while more jobs wait than threads are coming for them. Under the
  /// queue's lock.
  void dispatch(Queue& q);
  /// Starts one thread on `q`. Under the queue's lock.
  void start_thread(Queue& q);
  void stop();
  void work(Queue& q, std::list<std::thread>::iterator self_thread);

  std::chrono::milliseconds idle_end_;
  Queue short_;
  Queue long_;
};

/// The process's one runtime handler, made on the first call of either dispatcher.
Pool& handler();

/// Runs `f`; none when it returned, else the message of what it threw (a fixed placeholder for
/// anything that is not a std::exception).
template <class F>
std::optional<std::string> guard(F&& f) noexcept {
  try {
    f();
    return std::nullopt;
  } catch (const std::exception& e) {
    try {
      return std::string(e.what());
    } catch (...) {
      return std::string();
    }
  } catch (...) {
    return std::string();
  }
}

inline constexpr const char kPanicWithoutText[] = "the native side failed without a message";

/// init_app: turns the library's logging on (syslog, every level).
void set_up_defaults();

/// Logs one line when logging is on. Callers pass operation names and envelope kinds only, never
/// arguments or answers.
void log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

void register_poster(bridge_post_fn post);
bridge_shutdown_fn create_shutdown_callback();

/// Hands `data` (`size` bytes from malloc, an envelope) to the UI port `port` without a copy; the
/// engine frees it through the release hook. When it cannot be delivered it is freed here and,
/// unless the engines have gone, logged with the operation's name.
void post(int64_t port, uint8_t* data, size_t size, std::string_view operation);

/// Frees an envelope's bytes.
void release_bytes(uint8_t* data, int32_t size);

}  // namespace vexo::bridge::runtime
