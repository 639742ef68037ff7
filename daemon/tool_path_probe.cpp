// Prints sys::tool_path() of this program, for the test that copies it out of the build tree.
#include <cstdio>

#include "daemon/sys.h"

int main() {
  std::puts(vexo::sys::tool_path().c_str());
  return 0;
}
