// Entry point of the multi-call program: the tool is named by the name the program was started
// under (a symlink such as bin/ditto) or, when started as itself, by its first argument.
#include <cstdio>
#include <string>

#include "platform/macos-tools/tool.h"

namespace {

std::string base_name(const char* path) {
  std::string s = path ? path : "";
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

int usage(const std::string& name) {
  std::string known;
  for (const auto& t : vexo::macos_tools::tools()) {
    known += known.empty() ? "" : ", ";
    known += t.name;
  }
  if (name.empty()) {
    std::fprintf(stderr, "macos-tools: name a tool (%s)\n", known.c_str());
  } else {
    std::fprintf(stderr, "macos-tools: unknown tool %s (known: %s)\n", name.c_str(), known.c_str());
  }
  return vexo::macos_tools::kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = base_name(argc > 0 ? argv[0] : nullptr);
  int first = 1;
  if (!vexo::macos_tools::find_tool(name)) {
    if (argc < 2) return usage("");
    name = argv[1];
    first = 2;
  }
  const auto* tool = vexo::macos_tools::find_tool(name);
  if (!tool) return usage(name);
  vexo::macos_tools::Args args(argv + first, argv + argc);
  return tool->run(args);
}
