// VEXO: the application executable.
#include "shell/shell.h"

int main(int argc, char** argv) {
  return vexo::shell::runShell(argc, argv);
}
