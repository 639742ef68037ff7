// Starting the two programs that the self-update runs itself, outside sys::run: the Info.plist
// reader, whose output it captures, and the update script, which it leaves running.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::selfupdate::imp {

/// `name` looked up in the build's tool path (the Info.plist reader is a platform tool), or none.
std::optional<std::string> find_tool(const std::string& name);

/// Runs `program` with `args` in the daemon's own environment, input from the null device and
/// error output discarded, and returns its standard output when it ends with status 0 within
/// sys::kToolBound (after that it is stopped). Errors: the system's text when it does not start,
/// "failed" when it ends otherwise or is stopped.
Result<std::string, std::string> capture_output(const std::string& program,
                                                const std::vector<std::string>& args);

/// What the update script is started with.
struct Detached {
  std::string program;
  std::vector<std::string> args;  // after the program name
  std::string working_dir;
  int output = -1;  // becomes standard output and standard error
  int held = -1;    // passed on as descriptor 9, which the script keeps for its whole run
};

/// Starts `d` in a session of its own, with input from the null device, default signal
/// handling and an empty signal mask, and no other descriptors of the daemon. It is not waited
/// for (a detached thread reaps it, so that it leaves no zombie). Error: the system's text.
Result<void, std::string> start_detached(const Detached& d);

/// The descriptor number the script finds its lock on.
inline constexpr int kHeldDescriptor = 9;

}  // namespace vexo::selfupdate::imp
