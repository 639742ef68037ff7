// Prints the table's content hash as a C macro, for the C test of the built library.
#include <cstdio>

#include "native/bridge_table.h"

int main() {
  std::printf("#define VEXO_BRIDGE_EXPECTED_HASH ((int32_t)%ld)\n",
              static_cast<long>(vexo::bridge::kContentHash));
  return 0;
}
