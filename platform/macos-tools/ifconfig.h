// The ifconfig forms the daemon runs, as pure translations into iproute2 command lines, so that
// tests check every translation without touching a network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

using Argv = std::vector<std::string>;

/// What one accepted ifconfig command line does: the ip commands to run in order, and how the
/// output of the last one is printed.
struct IfconfigPlan {
  enum class Print {
    nothing,  ///< the commands' own output goes to standard error
    names,    ///< "-l": the interface names on one line
    link,     ///< "<interface>": "<name>: flags=<...> mtu <n>"
  };
  Print print = Print::nothing;
  std::vector<Argv> commands;
  friend bool operator==(const IfconfigPlan&, const IfconfigPlan&) = default;
};

/// The plan for an ifconfig command line, or none when the form is not one of the accepted ones.
/// Every address is read with the one address reader and printed in canonical form.
std::optional<IfconfigPlan> plan_ifconfig(const Args& args);

/// A Linux interface name as the tools accept it: 1 to 15 bytes of ASCII letters, digits, "_",
/// "." and "-", not starting with "-" and not "." or "..".
bool valid_link_name(std::string_view name);

/// "-l" output from `ip -o link show` output: the names, one space apart, ending in a line feed.
std::string link_names(std::string_view ip_output);

/// "<name>: flags=<FLAGS> mtu <n>" and a line feed, from the first line of `ip -o link show dev
/// <name>` output; none when that line does not have this shape.
std::optional<std::string> link_summary(std::string_view ip_output);

}  // namespace vexo::macos_tools
