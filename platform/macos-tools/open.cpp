// open: a web page in the user's browser, through xdg-open with the address as its only argument.
// Accepted form:
//   open URL      (URL an https address)
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/macos-tools/open.h"
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

Argv plan_open(const Args& args) {
  if (args.size() != 1 || !args[0].starts_with("https://")) return {};
  return {"xdg-open", args[0]};
}

int open_tool(const Args& args) {
  Argv command = plan_open(args);
  if (command.empty()) return refuse("open", args, "  open URL   (an https address)\n");
  command[0] = system_program(command[0]);
  // The caller has detached this run already; xdg-open takes its place, no shell in between.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  std::fprintf(stderr, "open: cannot run %s: %s\n", argv[0], std::strerror(errno));
  return 1;
}

}  // namespace vexo::macos_tools
