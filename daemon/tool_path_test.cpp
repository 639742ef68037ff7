// Every system tool the daemon runs by name must resolve to the platform's stand-in, so that a
// Linux program of the same name (net-tools' ifconfig and route, say) can never run in its place;
// and nothing another user could change is ever run.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <vexo/build_settings.h>
#include <vexo/dev_keys.h>

#include "daemon/sys.h"
#include "testing/as_user.h"
#include "testing/temp_dir.h"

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

/// A root-owned script `name` in a new folder `dir` with the folder's and the script's modes.
void tool_at(const fs::path& dir, mode_t dir_mode, mode_t tool_mode) {
  fs::create_directories(dir);
  std::ofstream(dir / "ifconfig") << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(::chmod((dir / "ifconfig").c_str(), tool_mode), 0);
  ASSERT_EQ(::chmod(dir.c_str(), dir_mode), 0);
}

TEST(ToolPath, NothingAnotherUserCouldChangeIsRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting files as another user needs root";
  // In the build tree, whose folders above are root's and not writable by others (unlike /tmp).
  // In /tmp, which another user can reach wherever the checkout lies; sticky and root's, so
  // nobody else can rename or remove what root makes there.
  const testing::TempDir dir("/tmp", fs::perms(0755));
  const fs::path att = dir / "att";
  fs::create_directory(att);
  ASSERT_EQ(::chown(att.c_str(), testing::kNobody, testing::kNobody), 0);
  // The attacker plants a tool, an empty folder and a tool a root-owned link points at.
  const std::string planted = (att / "bin").string();
  ASSERT_EQ(testing::run_as(testing::kNobody, {"/bin/sh", "-c",
                                               "mkdir " + planted + " " + (att / "empty").string() +
                                                   " && printf '#!/bin/sh\\nexit 0\\n' > " +
                                                   planted + "/ifconfig && chmod 755 " + planted +
                                                   " " + planted + "/ifconfig"}),
            0);
  fs::create_directory(dir / "linked");
  fs::create_symlink(att / "bin" / "ifconfig", dir / "linked" / "ifconfig");
  tool_at(dir / "good", 0755, 0755);
  tool_at(dir / "group", 0775, 0755);
  tool_at(dir / "open-tool", 0755, 0757);
  tool_at(dir / "outer" / "inner", 0755, 0755);
  // Sticky, as /tmp is: others may add names but not rename or remove ours.
  ASSERT_EQ(::chmod((dir / "outer").c_str(), 01777), 0);

  const std::string good = (dir / "good" / "ifconfig").string();
  struct Case {
    std::string path;
    std::string want;  // the file found, or the error
    bool found;
  } cases[] = {
      {planted, att.string() + " belongs to another user", false},
      {(dir / "linked").string(), att.string() + " belongs to another user", false},
      {(dir / "group").string(), (dir / "group").string() + " is writable by group or others",
       false},
      {(dir / "open-tool").string(),
       (dir / "open-tool" / "ifconfig").string() + " is writable by group or others", false},
      {(dir / "outer" / "inner").string(), (dir / "outer" / "inner" / "ifconfig").string(), true},
      // A folder without the tool is passed over, however it is owned; so is an empty entry.
      {(att / "empty").string() + "::" + (dir / "good").string(), good, true},
      {(dir / "nothing").string(), "No such file or directory", false},
  };
  for (const auto& c : cases) {
    auto located = locate_tool("ifconfig", c.path);
    EXPECT_EQ(located.ok(), c.found) << c.path;
    EXPECT_EQ(located ? *located : located.error(), c.want) << c.path;
  }
  // By path, the same check.
  EXPECT_EQ(locate_tool(planted + "/ifconfig", "").error(),
            att.string() + " belongs to another user");
  EXPECT_EQ(locate_tool(good, "").value(), good);
}

TEST(ToolPath, OnlyADaemonInItsBuildTreeUsesTheTreesStandIns) {
  const std::string probe = VEXO_TOOL_PATH_PROBE;
  auto here = run_process(probe, {}, std::nullopt);
  ASSERT_TRUE(here) << here.error();
  EXPECT_EQ(here->out, std::string(build::kDevToolDir) + ":" + build::kToolPath + "\n");
  // A copy elsewhere, as the package and the installed daemon are, keeps to the fixed folders.
  const testing::TempDir elsewhere_dir("/tmp");
  const fs::path copy = elsewhere_dir / "probe";
  fs::copy_file(probe, copy);
  auto elsewhere = run_process("/bin/sh", {"-c", "exec \"$0\"", copy.string()}, std::nullopt);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_EQ(elsewhere->out, std::string(build::kToolPath) + "\n");
  EXPECT_EQ(std::string(build::kToolPath),
            "/usr/local/libexec/vexo/bin:/usr/sbin:/usr/bin:/sbin:/bin");
}

}  // namespace
}  // namespace vexo::sys
