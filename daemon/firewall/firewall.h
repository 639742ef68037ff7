// The kill switch: the interface the WireGuard driver drives, and the record of what may pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::firewall {

/// An IP address in its standard text form (IPv6 without brackets) and a port.
struct Endpoint {
  std::string address;
  uint16_t port = 0;
  bool ipv6() const { return address.find(':') != std::string::npos; }
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

/// What may leave the machine while the kill switch holds. Built afresh for every application.
struct Policy {
  std::optional<std::string> tunnel;     // interface whose outgoing traffic passes
  std::optional<Endpoint> endpoint;      // the WireGuard server (UDP)
  std::optional<Endpoint> api_endpoint;  // the account service (TCP)
  bool allow_lan = false;                // local networks may be reached (their DNS may not)
  std::vector<std::string> bypass;       // IPv4 addresses or CIDR blocks routed outside the tunnel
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
std::optional<Endpoint> api_endpoint();

/// `base` read as "https://<IPv4>:<port>" or "https://[<IPv6>]:<port>", a trailing "/" allowed;
/// the address in standard text form.
std::optional<Endpoint> endpoint_of_base(std::string_view base);

}  // namespace vexo::firewall
