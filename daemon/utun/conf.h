// The tunnel configuration as the device reads it: WireGuard INI text with comments, keys in
// base64, one peer. The same line rules (and the one Endpoint rule) serve the server list's
// reader, so a file that loads as a server also brings a tunnel up with the same endpoint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/ip.h"
#include "app/core/base/result.h"

namespace vexo::utun {

/// One setting line: the text before the first "#" split at its first "=", both sides trimmed
/// (Unicode white space). None for a line without "=" there (headers, blanks, comments).
struct Setting {
  std::string_view key;
  std::string_view value;
};
std::optional<Setting> setting(std::string_view line);

/// The Endpoint of `text`: the first setting line with the key "endpoint" (any letter case) whose
/// value is an IPv4 address and port or a bracketed IPv6 address and port. Lines that do not
/// parse (host names, junk) are passed over. `seen` tells whether any endpoint line was there.
struct EndpointSearch {
  std::optional<ip::SocketAddress> endpoint;
  bool seen = false;
};
EndpointSearch find_endpoint(std::string_view text);

/// A WireGuard key.
using Key = std::array<uint8_t, 32>;

/// The key in base64 `text` (trimmed first), or "a key in the config is not a WireGuard key".
Result<Key, std::string> key(std::string_view text);

/// 64 lower-case hexadecimal digits, as the control socket writes keys.
std::string hex(const Key& key);

/// What the device needs of a configuration.
struct Conf {
  std::vector<ip::Network> addresses;
  Key private_key{};
  Key public_key{};
  ip::SocketAddress endpoint{ip::Address::v4(0, 0, 0, 0), 0};
  /// Items without a prefix length are host networks (/32, /128): the device refuses them bare.
  std::vector<ip::Network> allowed_ips;
  std::optional<uint16_t> persistent_keepalive;
};

/// Reads a configuration text. Errors: "the config is not UTF-8 text"; "a key in the config is
/// not a WireGuard key"; "Endpoint must be ip:port" (endpoint lines, none usable); "line {n}:
/// {item} is not an IP address or network"; then, checked in this order, "the config has no
/// PrivateKey", "the config has no peer PublicKey", "the config has no Endpoint". The error
/// never quotes a key.
Result<Conf, std::string> parse(std::string_view text);

/// The control-socket request that configures the device with `conf`, closed by the empty line.
/// It holds the private key: never log it.
std::string set_request(const Conf& conf);

}  // namespace vexo::utun
