// killall: only the resolver-cache daemon's reload, which has no Linux counterpart. Never
// signals a process. Accepted form:
//   killall -HUP mDNSResponder
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

int killall(const Args& args) {
  if (args == Args{"-HUP", "mDNSResponder"}) return 0;
  return refuse("killall", args, "  killall -HUP mDNSResponder\n");
}

}  // namespace vexo::macos_tools
