// The route forms the daemon runs, as pure translations into iproute2 command lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/macos-tools/ifconfig.h"

namespace vexo::macos_tools {

/// One accepted route command line: the ip command, and whether its output is the default route
/// to be printed in the macOS "route get" form.
struct RoutePlan {
  bool show_default = false;
  Argv command;
  friend bool operator==(const RoutePlan&, const RoutePlan&) = default;
};

/// The plan for a route command line, or none when the form is not one of the accepted ones.
/// Destinations and gateways are read with the one address reader; a destination's host bits are
/// cleared (10.1.2.3/8 is 10.0.0.0/8, as route itself treats it) and a bare address is a host
/// route.
std::optional<RoutePlan> plan_route(const Args& args);

/// The "route -n get default" answer from `ip -4 route show table main exact 0.0.0.0/0` output:
/// lines "route to", "destination", "mask", then "gateway" (when the route has one) and
/// "interface"; none when there is no default route.
std::optional<std::string> default_route_text(std::string_view ip_output);

}  // namespace vexo::macos_tools
