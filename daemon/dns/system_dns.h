// The system resolver while a tunnel is up: one dynamic-store DNS entry of the daemon's own,
// written through scutil and removed again on disconnect, and the repair at start of what an
// earlier run left behind (its per-service backup file and its own entry).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::dns {

/// The daemon's service key in the dynamic store.
inline constexpr char kServiceKey[] = "State:/Network/Service/5645584F-0000-4000-8000-0000000000D5";

/// A network service's DNS settings before an earlier run changed them.
struct Before {
  enum class Kind { Missing, None, Servers } kind = Kind::Missing;
  std::vector<std::string> servers;  // Servers: as written, empty items included
  friend bool operator==(const Before&, const Before&) = default;
};

/// The lines of a DNS backup file: "<service>\t<missing|none|servers>[\t<addresses>]", in file
/// order; malformed lines are skipped.
std::vector<std::pair<std::string, Before>> load_backup(std::string_view text);

/// The scutil script that puts one service's DNS settings back.
std::string restore_script(const std::string& service, const Before& before);

/// The scutil script of the tunnel's entry: `servers` for every domain, on `interface`.
std::string tunnel_entry(const std::vector<std::string>& servers, const std::string& interface);

class SystemDns {
 public:
  /// The handle at start: repairs the services named in `backup` (then deletes the file), then
  /// removes any entry an earlier run left and flushes the caches. The result is not applied.
  static SystemDns create(const std::filesystem::path& backup = default_backup());
  static std::filesystem::path default_backup();

  explicit SystemDns(bool applied) : applied_(applied) {}
  SystemDns(SystemDns&& other) noexcept : applied_(other.applied_.load()) {}

  /// Points the system resolver at `servers` through `interface`. Nothing with an empty list.
  /// A failure of scutil is returned (the entry then counts as applied all the same, so that the
  /// next restore removes whatever part of it was written).
  Result<void, std::string> apply(const std::vector<std::string>& servers,
                                  const std::string& interface);

  /// Removes the entry if this handle applied one; a second restore does nothing.
  void restore();

  bool applied() const { return applied_.load(); }

 private:
  std::atomic<bool> applied_;
};

}  // namespace vexo::dns
