/*
 * Threads started singly are detached and catch whatever their body throws, because an exception
 * leaving a thread would end the process. A failed start travels back as text, which spawn makes
 * fatal and try_spawn turns into false. Steps run by together are joined instead, and their
 * exceptions are kept for the caller.
 */
#include "daemon/threads.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

namespace vexo::daemon {

void log_line(std::string_view message) {
  std::string line = "vexo-daemon: ";
  line.append(message);
  line.push_back('\n');
  // One write(2) per line, so that lines of different threads never interleave.
  size_t done = 0;
  // write may take only part of the line, so the loop sends the rest; an error drops what remains.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void fatal(std::string_view message, int status) {
  log_line(message);
  // _Exit does not flush stdio buffers, so pending standard output is written here first.
  std::fflush(stdout);
  std::_Exit(status);
}

namespace {

/// Starts the thread; the failure's text when it cannot be started.
std::optional<std::string> start(std::string name, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& e) {
        log_line(name + " failed: " + e.what());
      } catch (...) {
        log_line(name + " failed");
      }
    }).detach();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

void spawn(std::string_view what, std::function<void()> body) {
  std::string name(what);
  if (auto failed = start(name, std::move(body))) {
    fatal("cannot start the " + name + " thread: " + *failed, 101);
  }
}

bool try_spawn(std::string_view what, std::function<void()> body) {
  return !start(std::string(what), std::move(body));
}

void together(std::vector<std::function<void()>> steps) {
  // Each step has its own slot, sized up front, so the threads store exceptions without a lock.
  std::vector<std::exception_ptr> thrown(steps.size());
  auto run = [&](size_t i) {
    try {
      steps[i]();
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<size_t> left;
  for (size_t i = 1; i < steps.size(); ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  if (!steps.empty()) run(0);
  for (std::thread& t : threads) t.join();
  for (size_t i : left) run(i);
  // Runs after the joins and the leftover steps; the lowest step index wins, not the earliest
  // throw.
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace vexo::daemon
