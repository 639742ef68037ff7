#include "native/runtime.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

Pool::Pool(size_t short_threads, size_t long_threads) {
  // New threads inherit the creating thread's mask: block around their creation and restore the
  // caller's own mask afterwards, whatever happens.
  const sigset_t blocked = pool_mask();
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, &blocked, &saved);
  struct Restore {
    sigset_t* saved;
    ~Restore() { pthread_sigmask(SIG_SETMASK, saved, nullptr); }
  } restore{&saved};
  try {
    start(short_, short_threads);
    start(long_, long_threads);
  } catch (...) {
    stop();
    throw;
  }
}

void Pool::start(Queue& q, size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([&q] { work(q); });
}

Pool::~Pool() {
  stop();
}

void Pool::stop() {
  for (Queue* q : {&short_, &long_}) {
    std::lock_guard lock(q->mutex);
    q->stopping = true;
    for (Idle* idle : q->idle) {
      idle->woken = true;
      idle->wake.notify_one();
    }
    q->idle.clear();
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void Pool::queue(Lane lane, Job job) {
  Queue& q = lane == Lane::Short ? short_ : long_;
  std::lock_guard lock(q.mutex);
  q.jobs.push_back(std::move(job));
  if (!q.idle.empty() && q.returning.load() == 0) {
    Idle* idle = q.idle.back();
    q.idle.pop_back();
    idle->woken = true;
    idle->wake.notify_one();
  }
}

void Pool::Turn::returning() {
  if (counted_) return;
  counter_.fetch_add(1);
  counted_ = true;
}

void Pool::work(Queue& q) {
  Idle self;
  Turn turn(q.returning);
  std::unique_lock lock(q.mutex);
  for (;;) {
    // Under the lock: a job queued while this thread counted as returning is in the queue now.
    if (turn.counted_) {
      q.returning.fetch_sub(1);
      turn.counted_ = false;
    }
    while (q.jobs.empty() && !q.stopping) {
      self.woken = false;
      q.idle.push_back(&self);
      self.wake.wait(lock, [&self] { return self.woken; });
    }
    if (q.jobs.empty()) return;
    Job job = std::move(q.jobs.front());
    q.jobs.pop_front();
    lock.unlock();
    // Jobs build their own panic envelope; this only keeps the thread alive.
    if (guard([&] { job(turn); })) log(LOG_ERR, "a bridge job failed outside its guard");
    job = nullptr;
    lock.lock();
  }
}

Pool& handler() {
  // Made once and never destroyed: its threads live as long as the process.
  static Pool* pool = new Pool(lane_threads(), lane_threads());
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
