// scutil on Linux: the daemon's one dynamic-store DNS entry becomes /etc/resolv.conf. The file is
// rewritten in place (containers and namespaces bind-mount it, so its inode must stay), marked as
// ours; the original is kept in a backup on persistent storage before the first change and put
// back on removal only while the file still carries our mark. Entries of other services (the
// daemon's repair of an old backup) name macOS network services, which Linux does not have.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::macos_tools::scutil {

/// The daemon's own service key in the dynamic store.
inline constexpr std::string_view kServiceKey =
    "State:/Network/Service/5645584F-0000-4000-8000-0000000000D5";

/// The first line of a resolv.conf that we wrote.
inline constexpr std::string_view kMarker =
    "# Written by vexo-daemon while the tunnel is up; the original comes back on disconnect.";

/// What a standard-input script asks for.
struct Plan {
  enum class Kind { SetOurDns, RemoveOurs, OtherService, Refused } kind = Kind::Refused;
  std::vector<std::string> servers;  // SetOurDns: canonical address texts
  std::string interface;             // SetOurDns
  std::string error;                 // Refused: names the line
};

/// Reads a script of the forms the daemon writes; anything else is refused.
Plan plan(std::string_view script);

/// The resolv.conf text for `servers`: the marker, then one "nameserver" line each.
std::string resolv_conf(const std::vector<std::string>& servers);

/// True when `text` begins with the marker line.
bool ours(std::string_view text);

/// Points `resolv` at `servers`: keeps the current text in `backup` first unless the file is
/// already ours, then rewrites `resolv` in place. Returns an error text, empty on success.
std::string set_dns(const std::filesystem::path& resolv, const std::filesystem::path& backup,
                    const std::vector<std::string>& servers);

/// Puts the backup back into `resolv` (in place) while `resolv` is still ours, then deletes the
/// backup. A file that is no longer ours was rewritten by the system since: it stays, and the
/// stale backup goes. Returns an error text, empty on success.
std::string remove_dns(const std::filesystem::path& resolv, const std::filesystem::path& backup);

}  // namespace vexo::macos_tools::scutil
