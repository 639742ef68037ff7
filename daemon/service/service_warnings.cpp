// The warning-page server is not part of this build yet: browser warnings are refused, no
// authority is ever loaded and no site is ever opened from a warning page.
#include "daemon/service/service_links.h"

#include "vexo/build_settings.h"

namespace vexo::service::links {

std::filesystem::path warnings_dir() {
  return build::kWarningsDir;
}

driver::Outcome set_browser_warnings(bool, const std::filesystem::path&) {
  return Err(std::string("browser warnings are not part of this build yet"));
}

std::optional<std::string> browser_warnings() {
  return std::nullopt;
}

void forget_opened() {}

}  // namespace vexo::service::links
