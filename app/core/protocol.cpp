/*
 * Turns a protocol's name into the enum in any ASCII letter case, and the enum back into fixed
 * literals that callers may keep.
 */
#include "app/core/protocol.h"

#include "app/core/base/text.h"

namespace vexo {

std::optional<Protocol> protocol_from_name(std::string_view name) {
  if (text::equal_ascii_case(name, "wireguard")) return Protocol::WireGuard;
  if (text::equal_ascii_case(name, "openvpn")) return Protocol::OpenVPN;
  return std::nullopt;
}

std::string_view socket_name(Protocol p) {
  // Anything but WireGuard takes the second name, so a new enumerator needs its own branch here
  // and in display_name.
  return p == Protocol::WireGuard ? "wireguard" : "openvpn";
}

std::string_view display_name(Protocol p) {
  return p == Protocol::WireGuard ? "WireGuard" : "OpenVPN";
}

}  // namespace vexo
