// The account service's server list and the checks it passes before anyone uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/core/ipc/ipc.h"
#include "app/core/json/json.h"
#include "app/core/base/result.h"

namespace vexo::api {

/// One VPN server of the service.
struct Server {
  std::string id;  // 1 to 15 letters, digits and "-": names the server's configuration file
  std::string country;
  std::string country_code;
  std::string city;
  std::string host;        // IP address of the WireGuard endpoint
  uint16_t port = 0;       // UDP port of the endpoint, not 0
  std::string public_key;  // standard base64 of 32 bytes
  std::string dns;
  std::optional<std::string> blocking_dns;
  std::optional<std::string> ads_only_dns;
  std::optional<std::string> plain_dns;

  /// Checks id, addresses, key, names and port, in that order. The failure text is
  /// "server {id}: bad {id|address|key|name|port}" with the id quoted (quote_id).
  Result<void, std::string> validate() const;

  friend bool operator==(const Server&, const Server&) = default;
};

/// The server-list answer as the service sends it.
struct List {
  std::vector<Server> servers;
  std::vector<ipc::Country> coming;
};

/// The checked server list: every server valid, ids unique, coming countries filtered.
struct ServerList {
  std::vector<Server> servers;
  std::vector<ipc::Country> coming;
  friend bool operator==(const ServerList&, const ServerList&) = default;
};

/// Checks every server of `list` in order (validate, then a repeated id gives
/// "server {id} twice") and filters the coming countries. The error is the first failure text.
Result<ServerList, std::string> check_server_list(List list);

/// The countries a user may be told are coming: two capital ASCII letters as code, a trimmed name
/// of 1 to 40 characters without control characters, the first of each code, at most 60; order
/// kept.
std::vector<ipc::Country> coming_countries(const std::vector<ipc::Country>& countries);

/// True when `id` is 1 to 15 bytes of ASCII letters, digits and "-".
bool valid_id(std::string_view id);

/// True when `key` is 44 bytes of base64 that decode to exactly 32 bytes.
bool valid_key(std::string_view key);

/// The id as a quoted string for failure texts: `"`, `\` escaped, tab, CR, LF, NUL as \t \r \n \0,
/// other control characters (C0, DEL and C1) as \u{XX}.
std::string quote_id(std::string_view id);

}  // namespace vexo::api

namespace vexo::json {

template <>
struct Record<api::Server> {
  static constexpr std::string_view name = "struct Server";
  static constexpr auto fields = std::make_tuple(
      required("id", &api::Server::id), required("country", &api::Server::country),
      required("country_code", &api::Server::country_code), required("city", &api::Server::city),
      required("host", &api::Server::host), required("port", &api::Server::port),
      required("public_key", &api::Server::public_key), required("dns", &api::Server::dns),
      optional_default("blocking_dns", &api::Server::blocking_dns),
      optional_default("ads_only_dns", &api::Server::ads_only_dns),
      optional_default("plain_dns", &api::Server::plain_dns));
};

template <>
struct Record<api::List> {
  static constexpr std::string_view name = "struct List";
  static constexpr auto fields = std::make_tuple(required("servers", &api::List::servers),
                                                 defaulted("coming", &api::List::coming));
};

}  // namespace vexo::json
