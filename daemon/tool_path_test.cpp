// Every system tool the daemon runs by name must resolve to the platform's stand-in, so that a
// Linux program of the same name (net-tools' ifconfig and route, say) can never run in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <vexo/dev_keys.h>

#include "daemon/sys.h"

namespace vexo::sys {
namespace {

namespace fs = std::filesystem;

/// The names in every `sys::run("name", ...)` of the daemon's own sources (tests left out).
std::set<std::string> tools_named_in_sources() {
  std::set<std::string> names;
  const std::regex call(R"re(sys::run\(\s*"([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(dev::kSourceDir) / "daemon")) {
    const std::string file = entry.path().filename();
    if (!entry.is_regular_file() || file.find("_test") != std::string::npos) continue;
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
      names.insert((*m)[1]);
    }
  }
  return names;
}

TEST(ToolPath, EveryToolTheDaemonRunsIsTheStandIn) {
  std::set<std::string> names = tools_named_in_sources();
  // The tunnel's tools, whatever form the calls take.
  names.insert({"ifconfig", "route"});
  const fs::path stand_ins = fs::path(dev::kBuildDir) / "platform" / "macos-tools";
  for (const std::string& name : names) {
    if (name.find('/') != std::string::npos) continue;  // an absolute program path is its own
    auto file = find_tool(name);
    ASSERT_TRUE(file) << name << " is not on the daemon's tool path";
    EXPECT_EQ(fs::path(*file), stand_ins / "bin" / name) << name;
    std::error_code ec;
    EXPECT_EQ(fs::canonical(*file, ec), fs::canonical(stand_ins / "macos-tools"))
        << name << " is not the stand-in program";
  }
}

}  // namespace
}  // namespace vexo::sys
