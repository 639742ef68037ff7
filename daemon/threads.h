// Starting the daemon's threads and writing its log lines.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace vexo::daemon {

/// Starts a detached thread running `body`. A thread that cannot be started is a fatal error of
/// the daemon. An exception that escapes `body` ends only that thread, with a log line naming
/// `what` (locks it held are handled by their own poisoning).
void spawn(std::string_view what, std::function<void()> body);

/// The same, for a thread the daemon can do without (one client's connection): false, and no
/// log line, when the thread cannot be started.
bool try_spawn(std::string_view what, std::function<void()> body);

/// Runs `steps` at the same time, the first on the caller's thread and each other on a thread of
/// its own, and returns when all have ended: independent tool runs then take as long as the
/// slowest of them. A step whose thread cannot be started runs on the caller's thread at the end.
/// The first exception a step throws goes on to the caller once all have ended.
void together(std::vector<std::function<void()>> steps);

/// Writes "vexo-daemon: " + `message` and a line feed to standard error, as one write.
void log_line(std::string_view message);

/// Writes the log line and ends the process with status `status` (2 for start-up failures).
[[noreturn]] void fatal(std::string_view message, int status = 2);

}  // namespace vexo::daemon
