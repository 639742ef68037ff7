// Stand-in while the account store is not part of this build: no store can be bound, so the
// service behaves as one without a store ("accounts are not available in this build").
#include "daemon/service.h"
#include "daemon/service_internal.h"
#include "daemon/service_links.h"
#include "daemon/threads.h"

namespace vexo::service {

std::shared_ptr<account::Account> links::open_account(const std::filesystem::path&) {
  daemon::fatal("the account store is not part of this build yet");
}

Service Service::with_account(std::shared_ptr<account::Account>) const {
  daemon::fatal("the account store is not part of this build yet");
}

void Service::start_account_threads() const {}
void Service::reload_servers() const {}
void Service::refresh_account() const {}
std::optional<std::string> Service::paid_time_refusal() const { return std::nullopt; }
void Service::account_status(ipc::Status&) const {}

ipc::Response Service::handle_account(const ipc::Request&) const {
  return ipc::Response::error("accounts are not available in this build");
}

}  // namespace vexo::service
