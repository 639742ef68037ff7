// networksetup: Linux has no macOS network services, so the list is empty and nothing carries
// manual DNS servers of its own. Accepted forms:
//   networksetup -listallnetworkservices
//   networksetup -getdnsservers <service>
//   networksetup -setdnsservers <service> Empty
#include <cstdio>

#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

namespace {

constexpr std::string_view kForms =
    "  networksetup -listallnetworkservices\n"
    "  networksetup -getdnsservers <service>\n"
    "  networksetup -setdnsservers <service> Empty\n";

}  // namespace

int networksetup(const Args& args) {
  if (args == Args{"-listallnetworkservices"}) {
    std::printf("An asterisk (*) denotes that a network service is disabled.\n");
    return 0;
  }
  if (args.size() == 2 && args[0] == "-getdnsservers" && !args[1].empty()) {
    std::printf("There aren't any DNS Servers set on %s.\n", args[1].c_str());
    return 0;
  }
  if (args.size() == 3 && args[0] == "-setdnsservers" && !args[1].empty() && args[2] == "Empty") {
    return 0;
  }
  return refuse("networksetup", args, kForms);
}

}  // namespace vexo::macos_tools
