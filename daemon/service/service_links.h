// What the service uses of the self-update and the warning pages. What this build cannot do yet
// answers with a text saying so; nothing here pretends to do the work.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/protocol.h"
#include "app/core/base/result.h"
#include "daemon/driver.h"

namespace vexo::account {
class Account;
}

namespace vexo::service::links {

/// Opens the account store of `state_dir` with the account-service client on its built-in
/// address (defined beside the service's account code).
std::shared_ptr<account::Account> open_account(const std::filesystem::path& state_dir);

// The self-update and its restart markers.
Result<std::string, std::string> install_update(std::optional<std::string> reconnect);
void mark_connected(const std::filesystem::path& folder, std::string_view protocol);
void clear_connected(const std::filesystem::path& folder);
/// At start outside simulation: schedules the clean-up of the update folder, then restores a
/// connection from the restart markers by calling `connect` on the restore thread.
void clean_up_and_restore(std::function<void(Protocol)> connect);

// The warning pages: their certificate authority lives in this folder.
std::filesystem::path warnings_dir();
driver::Outcome set_browser_warnings(bool on, const std::filesystem::path& folder);
/// The loaded authority's certificate path, or none.
std::optional<std::string> browser_warnings();
/// Forgets the sites the user chose to open anyway.
void forget_opened();

}  // namespace vexo::service::links
