/*
 * Passes the service's calls on to the self-update code unchanged, except that the start-up call
 * joins two steps and supplies the state folder.
 */
#include "daemon/service/service_links.h"

#include "daemon/selfupdate/selfupdate.h"
#include "daemon/sys.h"

namespace vexo::service::links {

Result<std::string, std::string> install_update(std::optional<std::string> reconnect) {
  return selfupdate::install(std::move(reconnect));
}

void mark_connected(const std::filesystem::path& folder, std::string_view protocol) {
  selfupdate::mark_connected(folder, protocol);
}

void clear_connected(const std::filesystem::path& folder) {
  selfupdate::clear_connected(folder);
}

void clean_up_and_restore(std::function<void(Protocol)> connect) {
  selfupdate::clean_up_later();
  // `connect` runs later on the restore thread, so whatever it captures must outlive this call.
  selfupdate::restore_at_start(sys::state_dir(), std::move(connect));
}

}  // namespace vexo::service::links
