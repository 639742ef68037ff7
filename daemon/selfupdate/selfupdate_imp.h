// The self-update's private steps, with the seams the tests use: where the state folder and the
// applications folder are, whose command line names the user, which account service is asked.
// Only daemon/selfupdate*.cpp and its tests include this.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/api.h"
#include "app/core/base/named_lock.h"
#include "app/core/base/result.h"
#include "app/core/update/update.h"

namespace vexo::selfupdate::imp {

/// Everything an install depends on besides the package.
struct Installer {
  std::filesystem::path state_dir;         // holds the work folder and the markers
  std::filesystem::path applications_dir;  // where the script puts VEXO.app
  std::vector<std::string> command_line;   // the daemon's own arguments, program name first
  api::Client client;                      // the account service
  std::string shell = "/bin/sh";           // runs the update script
};

/// The daemon's installer: the default state folder, the build's applications folder, the
/// daemon's own command line and Client::standard().
Installer standard();

/// The install steps after the offer: version and package come from the offer, `reconnect` is
/// the protocol name for the update marker. None on success, otherwise the text to answer with.
Result<void, std::string> install(const Installer& installer, const std::string& version,
                                  const update::Package& package,
                                  const std::optional<std::string>& reconnect);

/// The whole install: ask for the offer, then install it. The version, or the text to answer with.
Result<std::string, std::string> install_offer(const Installer& installer,
                                               const std::optional<std::string>& reconnect);

/// The value of --socket-user in `command_line` when it is non-empty and only digits 0-9.
std::optional<std::string> user_id(const std::vector<std::string>& command_line);

/// The arguments this process was started with (program name first).
std::vector<std::string> own_command_line();

/// `key` of Contents/Info.plist of the application folder, read with plutil in the daemon's own
/// environment, trimmed; none when plutil does not start or fails.
std::optional<std::string> plist_value(const std::filesystem::path& app, std::string_view key);

/// The text of update.sh for an application folder in `applications_dir`.
std::string script_text(const std::filesystem::path& applications_dir);

/// Held from the first step of an install to its last; the clean-up only tries it.
NamedMutex& busy();

/// The file in the work folder that a running update script keeps locked.
inline constexpr char kScriptLock[] = "update.lock";

/// True when an update script started from `work` still runs (it holds kScriptLock).
bool script_running(const std::filesystem::path& work);

}  // namespace vexo::selfupdate::imp
