/*
 * Decides the service's state from files alone, without asking whether the daemon runs. Existence
 * is tested first, and the contents are compared only when both installed files and the app's copy
 * are there.
 */
#include "shell/service_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vexo::shell {
namespace {

bool sameBytes(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const auto size_a = std::filesystem::file_size(a, ea), size_b = std::filesystem::file_size(b, eb);
  // A file that can't be read counts as different, so checkService() then says "outdated".
  if (ea || eb || size_a != size_b) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(65536), bb(65536);
  while (true) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    const std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    // Only an empty read ends the loop: 200000 bytes arrive as three blocks of 65536, one of 3392,
    // then none.
    if (na == 0) return true;
  }
}

}  // namespace

ServicePaths installedPaths(const std::string& resources) {
  return {VEXO_INSTALLED_JOB, VEXO_INSTALLED_HELPER, resources + "/vexo-daemon"};
}

std::string checkService(const ServicePaths& paths) {
  std::error_code ec;
  if (!std::filesystem::exists(paths.job, ec)) return "missing";
  if (!std::filesystem::exists(paths.helper, ec)) return "missing";
  if (std::filesystem::exists(paths.copy, ec) && !sameBytes(paths.copy, paths.helper)) {
    return "outdated";
  }
  return "installed";
}

}  // namespace vexo::shell
