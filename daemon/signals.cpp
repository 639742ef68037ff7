#include "daemon/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace vexo::daemon {
namespace {

std::mutex stop_mutex;
std::function<void()>* stop_hook = nullptr;  // set once, never freed: threads may run it at exit

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void unblock_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void set_stop_hook(std::function<void()> hook) {
  std::lock_guard lock(stop_mutex);
  if (stop_hook == nullptr) stop_hook = new std::function<void()>(std::move(hook));
}

void stop() {
  std::function<void()>* hook;
  {
    std::lock_guard lock(stop_mutex);
    hook = stop_hook;
  }
  if (hook != nullptr) (*hook)();
}

bool start_signal_thread() {
  try {
    std::thread([] {
      const sigset_t set = stop_signals();
      int signal_number = 0;
      while (sigwait(&set, &signal_number) != 0) {
      }
      stop();
      std::fflush(nullptr);
      // _exit: the other threads are still running, and static destructors must not meet them.
      ::_exit(0);
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vexo::daemon
