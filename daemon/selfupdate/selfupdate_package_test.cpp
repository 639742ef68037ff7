// The release's update package, made by the packaging script from the built daemon, passes the
// installer's checks: the two agree on the bundle's layout, its identifier and its version key.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/core/base/sha256.h"

#include <cstdlib>

#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

int make_package(const std::string& version, const fs::path& out, const fs::path& printed) {
  const std::string cmd = std::string("sh '") + VEXO_PACKAGING_DIR + "/make_package.sh' '" +
                          version + "' '" + VEXO_DAEMON_PATH + "' '" + out.string() + "' '" +
                          VEXO_MACOS_TOOLS_DIR + "' >'" + printed.string() + "' 2>&1 </dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SelfUpdatePackage, TheReleasePackageInstalls) {
  vexo::testing::TempDir tmp = vexo::testing::TempDir::for_other_users();
  fixture::TestService service;
  const fs::path out = tmp.path() / "out";
  ASSERT_EQ(make_package("0.9.0", out, tmp.path() / "printed"), 0)
      << read_file(tmp.path() / "printed");

  const std::string bytes = read_file(out / "VEXO-0.9.0.zip");
  const update::Package package{"VEXO-0.9.0.zip", sha256_hex(bytes), bytes.size()};
  EXPECT_EQ(read_file(tmp.path() / "printed"),
            "{\"file\":\"VEXO-0.9.0.zip\",\"sha256\":\"" + package.sha256 +
                "\",\"size\":" + std::to_string(package.size) + "}\n");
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

TEST(SelfUpdatePackage, RefusesAVersionThatIsNoVersion) {
  vexo::testing::TempDir tmp = vexo::testing::TempDir::for_other_users();
  for (const char* version : {"", "1.0-beta", "1/2"}) {
    EXPECT_EQ(make_package(version, tmp.path() / "out", tmp.path() / "printed"), 2) << version;
    EXPECT_FALSE(fs::exists(tmp.path() / "out")) << version;
  }
}

}  // namespace
}  // namespace vexo::selfupdate
