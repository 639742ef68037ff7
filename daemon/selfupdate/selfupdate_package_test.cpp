// The release's update package, made by the packaging script from the build's install rules,
// passes the installer's checks: the two agree on the bundle's layout, its identifier and its
// version key.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/core/base/sha256.h"

#include <cstdlib>

#include <vexo/build_settings.h>

#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

int make_package(const fs::path& build, const fs::path& out, const fs::path& printed) {
  const std::string cmd = std::string("sh '") + VEXO_PACKAGING_DIR + "/make_package.sh' '" +
                          build.string() + "' '" + out.string() + "' >'" + printed.string() +
                          "' 2>&1 </dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The zip `file` in `dir` again, its bundle's version changed from this build's to `version`:
/// the same package as a later release.
void restamp(const fs::path& dir, const std::string& file, const std::string& version) {
  const std::string cmd = "cd '" + dir.string() + "' && rm -f '" + file +
                          "' && sed -i 's|<string>" + build::kVersion + "</string>|<string>" +
                          version + "</string>|' VEXO.app/Contents/Info.plist && zip -qry '" +
                          file + "' VEXO.app";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(SelfUpdatePackage, TheReleasePackageInstalls) {
  vexo::testing::TempDir tmp = vexo::testing::TempDir::for_other_users();
  fixture::TestService service;
  const fs::path out = tmp.path() / "out";
  ASSERT_EQ(make_package(VEXO_BUILD_DIR, out, tmp.path() / "printed"), 0)
      << read_file(tmp.path() / "printed");
  const std::string made = "VEXO-" + std::string(build::kVersion) + ".zip";
  const std::string first = read_file(out / made);
  EXPECT_EQ(read_file(tmp.path() / "printed"),
            "{\"file\":\"" + made + "\",\"sha256\":\"" + sha256_hex(first) +
                "\",\"size\":" + std::to_string(first.size()) + "}\n");

  // Offered as a later release, it passes every check of the installer.
  restamp(out, "VEXO-0.9.0.zip", "0.9.0");
  const std::string bytes = read_file(out / "VEXO-0.9.0.zip");
  const update::Package package{"VEXO-0.9.0.zip", sha256_hex(bytes), bytes.size()};
  testing::publish(service, "0.9.0", package, bytes);

  const imp::Installer installer{tmp.path() / "state",
                                 tmp.path() / "apps",
                                 {"vexo-daemon", "--socket-user", "501"},
                                 api::Client(service.base(), service.pin()),
                                 "/bin/true"};
  auto installed = imp::install_offer(installer, std::nullopt);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "0.9.0");
  const fs::path resources = tmp.path() / "state/update/app/VEXO.app/Contents/Resources";
  EXPECT_EQ(read_file(resources / "vexo-daemon"), read_file(VEXO_DAEMON_PATH));
  EXPECT_TRUE(fs::is_regular_file(resources / "../MacOS/VEXO"));
  EXPECT_TRUE(fs::is_regular_file(resources / "../Frameworks/libvexo_native.so"));
  EXPECT_EQ(read_file(resources / "install_service.sh"),
            read_file(fs::path(VEXO_PACKAGING_DIR) / "install_service.sh"));
  // The stand-ins travel with the daemon: the installed daemon runs nothing from a build tree.
  const fs::path tools = resources / "macos-tools";
  EXPECT_EQ(read_file(tools / "macos-tools"),
            read_file(fs::path(VEXO_MACOS_TOOLS_DIR) / "macos-tools"));
  for (const char* name : {"ifconfig", "route", "pfctl", "scutil", "ditto", "plutil"}) {
    EXPECT_EQ(fs::read_symlink(tools / "bin" / name), "../macos-tools") << name;
  }
}

TEST(SelfUpdatePackage, RefusesAFolderThatIsNoBuild) {
  vexo::testing::TempDir tmp = vexo::testing::TempDir::for_other_users();
  for (const fs::path& build : {tmp.path() / "none", fs::path(VEXO_PACKAGING_DIR)}) {
    EXPECT_EQ(make_package(build, tmp.path() / "out", tmp.path() / "printed"), 2) << build;
    EXPECT_FALSE(fs::exists(tmp.path() / "out")) << build;
  }
}

}  // namespace
}  // namespace vexo::selfupdate
