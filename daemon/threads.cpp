#include "daemon/threads.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace vexo::daemon {

void log_line(std::string_view message) {
  std::string line = "vexo-daemon: ";
  line.append(message);
  line.push_back('\n');
  // One write(2) per line, so that lines of different threads never interleave.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void fatal(std::string_view message, int status) {
  log_line(message);
  std::fflush(stdout);
  std::_Exit(status);
}

void spawn(std::string_view what, std::function<void()> body) {
  std::string name(what);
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
    fatal("cannot start the " + name + " thread: " + e.what(), 101);
  }
}

}  // namespace vexo::daemon
