// The tunnel protocol, with its socket and display names.
#pragma once

#include <optional>
#include <string_view>

namespace vexo {

enum class Protocol { WireGuard, OpenVPN };

/// The protocol whose socket name equals `name` when compared ASCII case-insensitively
/// ("WireGuard", "OPENVPN"); none for anything else. Nothing is trimmed.
std::optional<Protocol> protocol_from_name(std::string_view name);

/// "wireguard" or "openvpn": the JSON form on the socket.
std::string_view socket_name(Protocol p);

/// "WireGuard" or "OpenVPN": what the UI shows and the restart markers hold.
std::string_view display_name(Protocol p);

}  // namespace vexo
