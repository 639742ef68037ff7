// dscacheutil: the C library's resolver keeps no cache to flush. Accepted form:
//   dscacheutil -flushcache
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

int dscacheutil(const Args& args) {
  if (args == Args{"-flushcache"}) return 0;
  return refuse("dscacheutil", args, "  dscacheutil -flushcache\n");
}

}  // namespace vexo::macos_tools
