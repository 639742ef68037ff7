/*
 * Tells from /proc/self/exe whether the program lies in its build tree, and picks the tool search
 * path by that, once per process.
 */
#include "app/core/base/tool_path.h"

#include <filesystem>

#include "vexo/build_settings.h"

namespace vexo {

bool runs_from_build_tree() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) return false;
  const fs::path tree = fs::canonical(build::kBuildTree, ec);
  if (ec) return false;
  // With the tree /b, /b/app/x becomes app/x and /usr/x becomes ../usr/x, so a leading ".." means
  // outside.
  const fs::path inside = self.lexically_relative(tree);
  return !inside.empty() && *inside.begin() != "..";
}

const std::string& tool_path() {
  static const std::string path = runs_from_build_tree()
                                      ? std::string(build::kDevToolDir) + ":" + build::kToolPath
                                      : std::string(build::kToolPath);
  return path;
}

}  // namespace vexo
