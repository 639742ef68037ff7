// One daemon at a time. A second daemon must notice the first before it touches anything that
// the first one owns (its device, kill switch, resolver file, markers, warning alias, socket):
// the real daemon claims the system with a lock that the kernel holds for it until the process
// ends, so two daemons started at the same moment can never both pass, and a crashed one leaves
// nothing stale behind.
#pragma once

#include <filesystem>
#include <string>

#include "app/core/base/result.h"

namespace vexo::daemon {

/// The lock file in the run folder.
inline constexpr char kLockName[] = "daemon.lock";

/// Takes the exclusive lock on `kLockName` in `run_dir` (made private when missing) for the rest
/// of the process's life and writes `socket` into the file, so that a daemon refused later can
/// say where the holder serves. The descriptor is closed on exec: no child keeps the lock.
/// Errors: "another daemon is running on {holder's socket}", or the failure of a step.
Result<void, std::string> claim_system(const std::filesystem::path& run_dir,
                                       const std::string& socket);

}  // namespace vexo::daemon
