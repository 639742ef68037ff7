// The warning pages, as the service uses them: switching their authority, its certificate path
// for the status, and forgetting the opened sites on a disconnect.
#include "daemon/service/service_links.h"
#include "daemon/warning/warning.h"
#include "vexo/build_settings.h"

namespace vexo::service::links {

std::filesystem::path warnings_dir() {
  return build::kWarningsDir;
}

driver::Outcome set_browser_warnings(bool on, const std::filesystem::path& folder) {
  return warning::set_browser_warnings(on, folder);
}

std::optional<std::string> browser_warnings() {
  return warning::browser_warnings();
}

void forget_opened() {
  warning::forget_opened();
}

}  // namespace vexo::service::links
