// Where the background service is installed, and whether it is installed, missing, or older
// than the copy the app carries.
#pragma once

#include <string>

namespace vexo::shell {

struct ServicePaths {
  std::string job;     // the installed service unit (the job file)
  std::string helper;  // the installed daemon executable
  std::string copy;    // the daemon the app carries (resources folder + "/vexo-daemon")
};

/// The installed paths of this build (the ones packaging/install_service.sh writes) with the
/// app's copy in `resources`.
ServicePaths installedPaths(const std::string& resources);

/// "missing" when the job file or the installed executable is not there; "outdated" when the
/// app's copy exists and differs from the installed executable in any byte; else "installed".
/// Reads whole files: call it off the UI thread.
std::string checkService(const ServicePaths& paths);

}  // namespace vexo::shell
