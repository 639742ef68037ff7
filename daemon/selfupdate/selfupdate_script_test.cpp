// The update script's refusals, run directly with /bin/sh on private folders.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class UpdateScript : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = tmp_.path() / "apps";
    testing::write_file(apps_ / "VEXO.app/Contents/Info.plist", "old app");
    testing::write_file(tmp_.path() / "update.sh", imp::script_text(apps_), 0600);
  }

  /// Runs the script (after `setup`, a shell command run in the same mount namespace); its exit
  /// status, with both outputs in `output_`.
  int run(const std::string& new_app, const std::string& id, const std::string& setup = "") {
    std::string script =
        "/bin/sh '" + (tmp_.path() / "update.sh").string() + "' '" + new_app + "' '" + id + "'";
    if (!setup.empty()) script = "unshare -m sh -c \"" + setup + " && exec " + script + "\"";
    const std::string cmd = script + " >'" + (tmp_.path() / "log").string() + "' 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    output_ = read_file(tmp_.path() / "log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  vexo::testing::TempDir tmp_ = vexo::testing::TempDir::for_other_users();
  fs::path apps_;
  std::string output_;
};

TEST_F(UpdateScript, BadUserIdEndsBeforeAnythingIsTouched) {
  for (const char* id : {"", "12a", "-1", "1 2", "+5"}) {
    EXPECT_EQ(run((tmp_.path() / "new").string(), id), 2) << id;
    EXPECT_EQ(output_, "bad user id\n") << id;
  }
  EXPECT_EQ(read_file(apps_ / "VEXO.app/Contents/Info.plist"), "old app");
}

TEST_F(UpdateScript, FailedCopyKeepsTheOldApp) {
  const std::string id = std::to_string(testing::unused_uid());
  EXPECT_EQ(run((tmp_.path() / "missing/VEXO.app").string(), id), 1);
  EXPECT_EQ(output_.rfind("quitting the app\nputting the new app in Applications\n", 0), 0u)
      << output_;
  EXPECT_EQ(output_.find("installing the service"), std::string::npos) << output_;
  EXPECT_EQ(read_file(apps_ / "VEXO.app/Contents/Info.plist"), "old app");
  EXPECT_FALSE(fs::exists(apps_ / ".VEXO-old.app"));
}

TEST_F(UpdateScript, FailedSwapPutsTheOldAppBack) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace";
  testing::write_file(tmp_.path() / "new/VEXO.app/Contents/Info.plist", "new app");
  // The staged copy lands on a mount point of its own (in a private mount namespace), which
  // cannot be renamed: the swap fails after the old app has been moved aside.
  const fs::path stage = apps_ / ".VEXO-update.app";
  fs::create_directories(stage);
  const std::string id = std::to_string(testing::unused_uid());
  EXPECT_EQ(run((tmp_.path() / "new/VEXO.app").string(), id,
                "mount -t tmpfs none '" + stage.string() + "'"),
            1);
  EXPECT_EQ(output_.rfind("quitting the app\nputting the new app in Applications\n", 0), 0u)
      << output_;
  EXPECT_EQ(output_.find("installing the service"), std::string::npos) << output_;
  EXPECT_EQ(read_file(apps_ / "VEXO.app/Contents/Info.plist"), "old app");
  EXPECT_FALSE(fs::exists(apps_ / ".VEXO-old.app"));
}

TEST(UpdateScriptText, QuotesTheApplicationsFolder) {
  const std::string text = imp::script_text("/tmp/it's here");
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_NE(text.find("APPS='/tmp/it'\\''s here'\n"), std::string::npos);
  EXPECT_NE(text.find("trap '' HUP TERM\n"), std::string::npos);
}

}  // namespace
}  // namespace vexo::selfupdate
