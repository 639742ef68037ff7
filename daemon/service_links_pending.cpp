// Stand-in for the self-update while its module is not part of this build: an install is
// refused with a clear text, and the markers (used only outside simulation) are not kept.
#include "daemon/service_links.h"
#include "daemon/threads.h"


namespace vexo::service::links {

Result<std::string, std::string> install_update(std::optional<std::string>) {
  return Err(std::string("the self-update is not part of this build yet"));
}

void mark_connected(const std::filesystem::path&, std::string_view) {}
void clear_connected(const std::filesystem::path&) {}

void clean_up_and_restore(std::function<void(Protocol)>) {
  daemon::log_line("the self-update is not part of this build yet: no connection restored");
}

}  // namespace vexo::service::links
