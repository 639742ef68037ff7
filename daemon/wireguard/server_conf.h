// One server location: a WireGuard configuration file with metadata comments, read once and then
// shared, unchanged, by every list and slot that holds it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/ip.h"
#include "app/core/base/result.h"
#include "app/core/ipc/ipc.h"

namespace vexo::wireguard {

/// Where the tunnel device keeps its control sockets and name files.
inline constexpr const char* kWireguardRunDir = "/var/run/wireguard";

class ServerConf;
using SharedServer = std::shared_ptr<const ServerConf>;

class ServerConf {
 public:
  /// Reads and parses the file at `path`. Errors: "cannot read {path}: {reason}" (also for text
  /// that is not UTF-8); "the config file name must be a valid interface name, e.g.
  /// vexo-test.conf"; "the config needs Endpoint = <ip>:<port> (an IP address, not a hostname)".
  /// The error never quotes the file's text, which holds the private key.
  static Result<SharedServer, std::string> load(const std::filesystem::path& path);

  std::filesystem::path path;
  /// The run copy the driver writes: the run-time folder, id + ".conf".
  std::filesystem::path run_path;
  /// The whole file as read. Holds the private key: never log it.
  std::string text;
  std::string id;
  std::optional<std::string> country;
  std::optional<std::string> country_code;
  std::optional<std::string> city;
  ip::SocketAddress endpoint{ip::Address::v4(0, 0, 0, 0), 0};
  std::optional<ip::Address> blocking_dns;
  std::optional<ip::Address> ads_only_dns;
  std::optional<ip::Address> plain_dns;
  std::optional<ip::Address> default_dns;

  /// The utun interface that runs this server's tunnel, from the device's name file in
  /// `run_dir`; the id when there is none. The file's content counts only when it is "utun" and
  /// digits: it ends up in firewall rules, resolver input and a socket path.
  std::string real_iface(const std::filesystem::path& run_dir = kWireguardRunDir) const;
  /// The location record of the server lists.
  ipc::Location location() const;
  /// The endpoint's address alone, in standard form (IPv6 without brackets).
  std::string endpoint_address() const { return endpoint.address.text(); }
};

/// The lines of `text` without its DNS settings (a line whose text before its first "=" is "dns"
/// in any case, trimmed). The driver joins them with "\n" and ends the text with one "\n".
std::vector<std::string> without_dns(std::string_view text);

/// The first non-empty value of a metadata comment "# key = value" (key in any case, one "#"
/// only, split at the first "="), or none.
std::optional<std::string> comment(std::string_view text, std::string_view key);

/// True for "utun" followed by decimal digits, at most 15 bytes in all.
bool valid_utun_name(std::string_view name);

}  // namespace vexo::wireguard
