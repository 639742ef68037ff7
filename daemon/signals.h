// Stop signals and the stop hook. SIGINT, SIGTERM and SIGHUP are blocked in every thread and
// taken by one signal thread, which runs the stop hook and exits with status 0.
#pragma once

#include <functional>

namespace vexo::daemon {

/// Blocks the stop signals in the calling thread and ignores SIGPIPE. Call first in main,
/// before any thread starts, so that every thread inherits the mask.
void block_stop_signals();

/// Sets the stop hook; a later call leaves the first hook in place.
void set_stop_hook(std::function<void()> hook);

/// Runs the stop hook when one is set.
void stop();

/// Starts the thread that waits for the first stop signal, runs `stop` and ends the process with
/// status 0. False when the thread could not be started.
bool start_signal_thread();

/// Lets the stop signals through to the calling thread again, where their default action ends
/// the process (without the stop hook): the fallback when no signal thread runs.
void unblock_stop_signals();

}  // namespace vexo::daemon
