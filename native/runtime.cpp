#include "native/runtime.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vexo::bridge::runtime {
namespace {

std::atomic<bool> logging{false};
std::atomic<bridge_post_fn> poster{nullptr};
std::atomic<int> engines{0};
std::atomic<bool> dropping{false};

// The mask pool threads start with: everything but the signals that a fault raises on the
// faulting thread, which must stay deliverable.
sigset_t pool_mask() {
  sigset_t set;
  sigfillset(&set);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, s);
  return set;
}

void engine_gone() {
  int n = engines.load();
  while (n > 0 && !engines.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 1) dropping.store(true);
}

}  // namespace

size_t lane_threads() {
  const size_t processors = std::thread::hardware_concurrency();
  return processors > kMinLaneThreads ? processors : kMinLaneThreads;
}

Pool::Pool(LaneSize short_lane, LaneSize long_lane, std::chrono::milliseconds idle_end)
    : idle_end_(idle_end) {
  short_.size = short_lane;
  long_.size = long_lane;
  try {
    for (Queue* q : {&short_, &long_}) {
      std::lock_guard lock(q->mutex);
      while (q->threads.size() < q->size.resident) start_thread(*q);
    }
  } catch (...) {
    stop();
    throw;
  }
}

void Pool::start_thread(Queue& q) {
  for (std::thread& t : q.ended) t.join();
  q.ended.clear();
  // New threads inherit the creating thread's mask: block around their creation and restore the
  // caller's own mask afterwards, whatever happens.
  const sigset_t blocked = pool_mask();
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, &blocked, &saved);
  struct Restore {
    sigset_t* saved;
    ~Restore() { pthread_sigmask(SIG_SETMASK, saved, nullptr); }
  } restore{&saved};
  const auto slot = q.threads.emplace(q.threads.end());
  try {
    *slot = std::thread([this, &q, slot] { work(q, slot); });
  } catch (...) {
    q.threads.erase(slot);
    throw;
  }
  ++q.waking;
}

Pool::~Pool() {
  stop();
}

void Pool::stop() {
  std::vector<std::thread> all;
  for (Queue* q : {&short_, &long_}) {
    std::lock_guard lock(q->mutex);
    q->stopping = true;
    for (Idle* idle : q->idle) {
      idle->woken = true;
      idle->wake.notify_one();
      ++q->waking;
    }
    q->idle.clear();
    for (std::thread& t : q->threads) all.push_back(std::move(t));
    for (std::thread& t : q->ended) all.push_back(std::move(t));
    q->ended.clear();
  }
  for (std::thread& t : all) {
    if (t.joinable()) t.join();
  }
}

void Pool::dispatch(Queue& q) {
  while (!q.stopping &&
         q.jobs.size() > q.waking + static_cast<size_t>(std::max(q.returning.load(), 0))) {
    if (!q.idle.empty()) {
      Idle* idle = q.idle.back();
      q.idle.pop_back();
      idle->woken = true;
      idle->wake.notify_one();
      ++q.waking;
    } else if (q.threads.size() < q.size.most) {
      try {
        start_thread(q);
      } catch (const std::system_error&) {
        // The threads that run go on taking the jobs.
        log(LOG_WARNING, "no further bridge thread could be started");
        return;
      }
    } else {
      return;
    }
  }
}

void Pool::queue(Lane lane, Job job) {
  Queue& q = lane == Lane::Short ? short_ : long_;
  std::lock_guard lock(q.mutex);
  q.jobs.push_back(std::move(job));
  dispatch(q);
}

size_t Pool::threads(Lane lane) {
  Queue& q = lane == Lane::Short ? short_ : long_;
  std::lock_guard lock(q.mutex);
  return q.threads.size();
}

void Pool::Turn::returning() {
  if (counted_) return;
  counter_.fetch_add(1);
  counted_ = true;
}

void Pool::work(Queue& q, std::list<std::thread>::iterator self_thread) {
  pthread_setname_np(pthread_self(), "vexo-bridge");
  Idle self;
  Turn turn(q.returning);
  std::unique_lock lock(q.mutex);
  --q.waking;  // started to look at the jobs
  for (;;) {
    // Under the lock: a job queued while this thread counted as returning is in the queue now.
    if (turn.counted_) {
      q.returning.fetch_sub(1);
      turn.counted_ = false;
    }
    while (q.jobs.empty() && !q.stopping) {
      self.woken = false;
      q.idle.push_back(&self);
      if (self.wake.wait_for(lock, idle_end_, [&self] { return self.woken; })) {
        --q.waking;
        continue;
      }
      std::erase(q.idle, &self);
      if (q.stopping || q.threads.size() <= q.size.resident) continue;
      // Idle long enough and not needed: the next start or the stop joins it.
      q.ended.push_back(std::move(*self_thread));
      q.threads.erase(self_thread);
      return;
    }
    if (q.jobs.empty()) return;
    Job job = std::move(q.jobs.front());
    q.jobs.pop_front();
    // What is left waiting may need another thread.
    dispatch(q);
    lock.unlock();
    // Jobs build their own panic envelope; this only keeps the thread alive.
    if (guard([&] { job(turn); })) log(LOG_ERR, "a bridge job failed outside its guard");
    job = nullptr;
    lock.lock();
  }
}

Pool& handler() {
  // Made once and never destroyed: its threads live as long as the process.
  static Pool* pool = new Pool({kShortLaneResident, lane_threads()}, {0, lane_threads()});
  return *pool;
}

void set_up_defaults() {
  logging.store(true);
}

void log(int priority, const char* format, ...) {
  if (!logging.load(std::memory_order_relaxed)) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  syslog(LOG_USER | priority, "vexo_native: %s", line);
}

void register_poster(bridge_post_fn post) {
  poster.store(post);
}

bridge_shutdown_fn create_shutdown_callback() {
  engines.fetch_add(1);
  return &engine_gone;
}

void release_bytes(uint8_t* data, int32_t) {
  std::free(data);
}

void post(int64_t port, uint8_t* data, size_t size, std::string_view operation) {
  if (dropping.load()) {
    std::free(data);
    return;
  }
  const bridge_post_fn post_fn = poster.load();
  if (post_fn == nullptr) {
    std::free(data);
    log(LOG_WARNING, "answer of %.*s dropped: no poster registered",
        static_cast<int>(operation.size()), operation.data());
    return;
  }
  if (!post_fn(port, data, static_cast<int32_t>(size), &release_bytes)) {
    std::free(data);
    log(LOG_WARNING, "answer of %.*s dropped: the port is closed",
        static_cast<int>(operation.size()), operation.data());
  }
}

}  // namespace vexo::bridge::runtime
