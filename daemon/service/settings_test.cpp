/*
 * Checks the settings text on its own, through the parser and the formatter, and then as a real
 * file behind a service on a test driver. The file tests attach a path with saving_to, send
 * setting commands and compare the exact bytes on disk, the file modes or the log lines on
 * standard error. Loading is checked with a second service on a new driver, where the values can
 * only have come from the file.
 */
#include "daemon/service/service_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "daemon/service/service.h"
#include "daemon/testing/test_driver.h"
#include "testing/temp_dir.h"

namespace vexo {
namespace {

using service::parse_settings;
using service::Service;
using service::Settings;
using R = ipc::Request;

// A file that cannot be opened gives an empty text, so the comparison fails instead of the helper
// throwing.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is written and closed by the end of the statement.
void put(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

Service quiet_service(std::shared_ptr<testing::TestDriver> driver) {
  service::Options o;
  o.start_health = false;
  return Service::create(std::move(driver), o);
}

TEST(SettingsFile, ParsesByTheReadersRules) {
  struct Case {
    const char* text;
    Settings want;
  };
  // Starts from empty Settings and changes only what a case names. As the comparison covers all
  // fields, bad_keys included, each case also demands that nothing else was set.
  auto with = [](auto f) {
    Settings s;
    f(s);
    return s;
  };
  // Keys match by exact case, so ALLOW_LAN is unknown and skipped without being reported as bad. A
  // leading plus is accepted, and 4294967296 is the first number that no longer fits 32 bits.
  const Case cases[] = {
      {"# comment\n\nallow_lan=true\n", with([](Settings& s) { s.allow_lan = true; })},
      {"allow_lan=yes\n", with([](Settings& s) { s.bad_keys = {"allow_lan"}; })},
      {"  block_ads \t=  true \r\n", with([](Settings& s) { s.block_ads = true; })},
      {"location=\n", {}},
      {"location = se-sto\nlocation=de-fra\n", with([](Settings& s) { s.location = "de-fra"; })},
      {"auto_connect=true\nauto_connect=maybe\n",
       with([](Settings& s) { s.bad_keys = {"auto_connect"}; })},
      {"disconnect_after=+30\n", with([](Settings& s) { s.disconnect_after = 30; })},
      {"disconnect_after=30\ndisconnect_after=x\n",
       with([](Settings& s) { s.bad_keys = {"disconnect_after"}; })},
      {"disconnect_after=4294967296\n",
       with([](Settings& s) { s.bad_keys = {"disconnect_after"}; })},
      {"colour=blue\nno equals sign\nALLOW_LAN=true\n", {}},
      {"\xC2\xA0warn_threats=false\xE2\x80\x83", with([](Settings& s) { s.warn_threats = false; })},
      {"always_require=true\n", with([](Settings& s) { s.always_require = true; })},
      {"always_require=1\n", with([](Settings& s) { s.bad_keys = {"always_require"}; })},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_settings(c.text), c.want) << c.text;
}

TEST(SettingsFile, FormatLeavesOutWhatTheDriverDoesNotOffer) {
  service::SettingsValues v;
  v.allow_lan = true;
  v.disconnect_after = 0;
  EXPECT_EQ(service::format_settings(v),
            "# VEXO settings, written by the service\nallow_lan=true\nblock_ads=false\n"
            "auto_connect=false\ndisconnect_after=0\n");
  v.warn_threats = true;
  v.always_require = false;
  v.location = "se-sto";
  v.disconnect_after = 30;
  EXPECT_EQ(service::format_settings(v),
            "# VEXO settings, written by the service\nallow_lan=true\nblock_ads=false\n"
            "warn_threats=true\nalways_require=false\nauto_connect=false\n"
            "disconnect_after=30\nlocation=se-sto\n");
}

TEST(SettingsFile, SavedAfterEverySettingsCommandAndLoadedAgain) {
  testing::TempDir dir;
  // The folder does not exist yet, so the first save has to create it.
  const auto path = dir.path() / "nested" / "settings";
  auto driver = std::make_shared<testing::TestDriver>();
  Service svc = quiet_service(driver).saving_to(path);
  EXPECT_FALSE(std::filesystem::exists(path));  // a missing file is not created by loading
  // Each command rewrites the whole file, so the text compared after the last one has to contain
  // the results of all five.
  ASSERT_TRUE(svc.handle({R::SetBlockAds{true}}).get<ipc::Status>());
  ASSERT_TRUE(svc.handle({R::SelectLocation{"se-sto"}}).get<ipc::Status>());
  ASSERT_TRUE(svc.handle({R::SetAlwaysRequire{true}}).get<ipc::Status>());
  ASSERT_TRUE(svc.handle({R::SetAutoConnect{true}}).get<ipc::Status>());
  ASSERT_TRUE(svc.handle({R::SetDisconnectAfter{45}}).get<ipc::Status>());
  EXPECT_EQ(slurp(path),
            "# VEXO settings, written by the service\nallow_lan=false\nblock_ads=true\n"
            "warn_threats=true\nalways_require=true\nauto_connect=true\n"
            "disconnect_after=45\nlocation=se-sto\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The side file must be gone after the rename.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nested" / "settings.new"));

  // A new driver has none of these settings, which is what makes the checks below a test of the
  // loading.
  auto again = std::make_shared<testing::TestDriver>();
  Service reloaded = quiet_service(again).saving_to(path);
  const ipc::Status s = reloaded.status();
  EXPECT_TRUE(s.block_ads);
  EXPECT_TRUE(s.always_require);
  EXPECT_TRUE(s.auto_connect);
  EXPECT_EQ(s.disconnect_after, 45u);
  EXPECT_EQ(s.location, "se-sto");
  EXPECT_EQ(again->idles, 1);  // the kill switch is put up while disconnected
}

TEST(SettingsFile, NoLinesForWhatTheDriverLacks) {
  testing::TempDir dir;
  auto driver = std::make_shared<testing::TestDriver>();
  // With both features missing their lines must be left out altogether, not written as false.
  driver->offers_always_require = false;
  driver->offers_warn_threats = false;
  Service svc = quiet_service(driver).saving_to(dir.path() / "settings.conf");
  ASSERT_TRUE(svc.handle({R::SetAllowLan{true}}).get<ipc::Status>());
  EXPECT_EQ(slurp(dir.path() / "settings.conf"),
            "# VEXO settings, written by the service\nallow_lan=true\nblock_ads=false\n"
            "auto_connect=false\ndisconnect_after=0\n");
}

// Timer values outside 1 to 10080 are dropped silently, while a value that cannot be parsed is
// logged. Text that is not UTF-8 is refused as a whole, so not even its good first line is
// applied.
TEST(SettingsFile, BadFilesGiveTheDefaultsAndALogLine) {
  struct Case {
    const char* text;
    const char* log;  // expected in standard error, or empty for none
  } cases[] = {
      {"auto_connect=true\ndisconnect_after=0\n", ""},
      {"auto_connect=true\ndisconnect_after=10081\n", ""},
      {"auto_connect=true\n\xFF\xFE garbage\n", "is not UTF-8 text"},
      {"allow_lan=yes\n", "ignored the value of allow_lan"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    put(dir.path() / "settings", c.text);
    auto driver = std::make_shared<testing::TestDriver>();
    ::testing::internal::CaptureStderr();
    Service svc = quiet_service(driver).saving_to(dir.path() / "settings");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(svc.status().disconnect_after, std::nullopt) << c.text;
    EXPECT_FALSE(svc.status().allow_lan);
    if (*c.log) {
      EXPECT_NE(err.find(std::string("vexo-daemon: settings")), std::string::npos) << err;
      EXPECT_NE(err.find(c.log), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(SettingsFile, FailedSaveIsLoggedAndTheCommandStillAnswersStatus) {
  testing::TempDir dir;
  put(dir.path() / "blocker", "a file where a folder should be");
  auto driver = std::make_shared<testing::TestDriver>();
  Service svc = quiet_service(driver).saving_to(dir.path() / "blocker" / "settings");
  ::testing::internal::CaptureStderr();
  auto answer = svc.handle({R::SetAutoConnect{true}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(answer.get<ipc::Status>());
  // Searching backwards from position 0 can match only at the start, so this tests that the log
  // begins with the text.
  EXPECT_EQ(err.rfind("vexo-daemon: settings not saved: cannot create ", 0), 0u) << err;
}

TEST(SettingsFile, AnExistingFolderKeepsItsMode) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 01777);
  auto driver = std::make_shared<testing::TestDriver>();
  Service svc = quiet_service(driver).saving_to(dir.path() / "settings");
  ASSERT_TRUE(svc.handle({R::SetAutoConnect{true}}).get<ipc::Status>());
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  // The save must leave the mode of a shared folder alone, sticky bit included; tightening it
  // would shut other users out.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST(SettingsFile, MissingFileStillIdlesAndSetsThePath) {
  testing::TempDir dir;
  auto driver = std::make_shared<testing::TestDriver>();
  // Set on the driver beforehand, so the idle call below can only come from asking the driver, as
  // there is no file to give the setting.
  ASSERT_TRUE(driver->set_always_require(true));
  Service svc = quiet_service(driver).saving_to(dir.path() / "settings");
  EXPECT_EQ(driver->idles, 1);
  EXPECT_EQ(svc.settings_path(), dir.path() / "settings");
  // A second call loads from its own path, but later saves still go to the first one.
  svc.saving_to(dir.path() / "other");
  EXPECT_EQ(svc.settings_path(), dir.path() / "settings");  // the first path stays
}

}  // namespace
}  // namespace vexo
