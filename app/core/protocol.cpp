/*
 * Maps the two tunnel protocols to and from their names; reading a name ignores ASCII case, while
 * each writer gives one fixed spelling.
 */
#include "app/core/protocol.h"

namespace vexo {

namespace {

// `lower` must already be in lower case, as only `name` is folded. Bytes outside A to Z are
// compared unchanged.
bool equals_ascii_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<Protocol> protocol_from_name(std::string_view name) {
  if (equals_ascii_folded(name, "wireguard")) return Protocol::WireGuard;
  if (equals_ascii_folded(name, "openvpn")) return Protocol::OpenVPN;
  return std::nullopt;
}

std::string_view socket_name(Protocol p) {
  return p == Protocol::WireGuard ? "wireguard" : "openvpn";
}

std::string_view display_name(Protocol p) {
  return p == Protocol::WireGuard ? "WireGuard" : "OpenVPN";
}

}  // namespace vexo
