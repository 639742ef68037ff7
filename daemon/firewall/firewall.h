// The kill switch: the interface the WireGuard driver drives, and the record of what may pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/ip.h"
#include "app/core/base/result.h"

namespace vexo::firewall {

/// What may leave the machine while the kill switch holds. Built afresh for every application.
struct Policy {
  std::optional<std::string> tunnel;              // interface whose outgoing traffic passes
  std::optional<ip::SocketAddress> endpoint;      // the WireGuard server (UDP)
  std::optional<ip::SocketAddress> api_endpoint;  // the account service (TCP)
  bool allow_lan = false;           // local networks may be reached (their DNS may not)
  std::vector<std::string> bypass;  // IPv4 addresses or CIDR blocks routed outside the tunnel
};

/// The kill switch. Owned by the driver for the daemon's life; safe to call from any thread.
class Firewall {
 public:
  virtual ~Firewall() = default;
  /// Lets through exactly what `policy` names and blocks every other outgoing packet.
  virtual Result<void, std::string> apply(const Policy& policy) = 0;
  /// Lifts the kill switch.
  virtual Result<void, std::string> reset() = 0;
};

/// The account service's address and port from the build's account-service base
/// ("https://<literal IP>:<port>", checked when the build is configured); none if it does not
/// parse that way.
std::optional<ip::SocketAddress> api_endpoint();

/// `base` read as "https://<IPv4>:<port>" or "https://[<IPv6>]:<port>" (port 1 to 65535), a
/// trailing "/" allowed.
std::optional<ip::SocketAddress> endpoint_of_base(std::string_view base);

}  // namespace vexo::firewall
