// Prints where this program would look for libvexo_native, for the test that copies it out of
// the build tree.
#include <cstdio>

#include "ui/bridge/native_lib_wire.h"

int main() {
  const vexo::ui::bridge::LibrarySearch search = vexo::ui::bridge::defaultLibrarySearch();
  std::printf("development: %s\nframeworks: %s\n", search.developmentDir.value_or("-").c_str(),
              search.frameworksDir.c_str());
  return 0;
}
