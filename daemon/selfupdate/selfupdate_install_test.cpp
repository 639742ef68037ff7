// The whole install against the HTTPS account-service fixture, with packages made here.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/base/process.h"
#include "app/core/base/sha256.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "daemon/selfupdate/selfupdate.h"
#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bundle;
using testing::mode_of;
using testing::read_file;

constexpr char kVersion[] = "0.9.0";
constexpr char kFile[] = "VEXO-0.9.0.zip";

// Gives a test its own folders and its own account service, so files and replies never carry over
// between tests. The lock behind imp::busy() is a static of the process and is shared, so an
// install still running at the end of one test would make the next one answer "already being
// installed".
class SelfUpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = tmp_.path() / "state";
    // Only the applications folder is made here; the state folder is left for the install.
    // expect_nothing_left needs it too, because fs::is_empty throws on a path that does not exist.
    apps_ = tmp_.path() / "apps";
    fs::create_directories(apps_);
    uid_ = std::to_string(testing::unused_uid());
  }

  // The default shell starts, ignores the script and ends with success. An install therefore
  // passes through its last step while update.sh stays unexecuted and the applications folder
  // untouched. A test that wants the real swap passes /bin/sh.
  imp::Installer installer(std::string shell = "/bin/true") const {
    // The fields are set by position, so this list must keep the order of the members of
    // Installer.
    return imp::Installer{state_,
                          apps_,
                          {"vexo-daemon", "--socket-user", uid_},
                          api::Client(service_.base(), service_.pin()),
                          std::move(shell)};
  }

  Bundle bundle() const {
    return testing::good_bundle(kVersion, tmp_.path() / "installed",
                                tmp_.path() / "out" / "opened");
  }

  /// Zips `b` and publishes it under the right size and digest (or the given ones).
  update::Package publish(const Bundle& b, std::optional<uint64_t> size = std::nullopt,
                          std::optional<std::string> digest = std::nullopt) {
    // The counter gives a further call in the same test a fresh source folder: src0 first, then
    // src1. SecondInstallDuringDownloadIsRefusedAtOnce reads src0/package.zip and so depends on
    // the count starting at 0.
    const std::string bytes = testing::zip_bundle(b, tmp_.path() / ("src" + std::to_string(n_++)));
    return publish_bytes(bytes, size, digest);
  }

  update::Package publish_bytes(const std::string& bytes, std::optional<uint64_t> size = {},
                                std::optional<std::string> digest = {}) {
    // What the caller leaves out is computed from the bytes, so a test can falsify the size or the
    // digest alone and know which check refused the package.
    update::Package p{kFile, digest.value_or(sha256_hex(bytes)), size.value_or(bytes.size())};
    testing::publish(service_, kVersion, p, bytes);
    return p;
  }

  fs::path work() const { return state_ / "update"; }

  /// Nothing that an install leaves only once it succeeds: no script, no log, no update marker,
  /// nothing in the applications folder, no installer run. (What was downloaded or unpacked into
  /// the root-only work folder stays there for the clean-up.)
  void expect_nothing_left() const {
    EXPECT_FALSE(fs::exists(work() / "update.sh"));
    EXPECT_FALSE(fs::exists(work() / "update.log"));
    EXPECT_FALSE(fs::exists(state_ / "reconnect-after-update"));
    EXPECT_TRUE(fs::is_empty(apps_));
    EXPECT_FALSE(fs::exists(tmp_.path() / "installed"));
  }

  size_t file_requests() const {
    size_t n = 0;
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix and
    // adds 1 or 0. Requests for the release list at /v1/updates are not counted.
    for (const auto& r : service_.requests()) n += r.target.rfind("/v1/updates/files/", 0) == 0;
    return n;
  }

  // The old and the new app run as uid_ rather than as the test's own user, so that user must be
  // able to reach paths below this folder.
  vexo::testing::TempDir tmp_ = vexo::testing::TempDir::for_other_users();
  fixture::TestService service_;
  fs::path state_, apps_;
  std::string uid_;
  int n_ = 0;
};

TEST_F(SelfUpdateInstall, GoodUpdateRunsTheScriptThatSwapsTheAppAndReinstallsFromTheCheckedCopy) {
  publish(bundle());
  fs::create_directories(tmp_.path() / "out");
  // The opened app writes its record here as uid_, so the folder needs write permission for
  // others. Setting the mode separately also avoids the umask, which would cut down the mode given
  // at creation.
  fs::permissions(tmp_.path() / "out", fs::perms::all);
  // The new bundle has no such file. Its absence after the update shows that the folder was
  // replaced, not copied over.
  testing::write_file(apps_ / "VEXO.app/Contents/old-file", "old");
  // The running old app, as the user: its command line ends in the app's program path.
  fs::create_directories(apps_ / "VEXO.app/Contents/MacOS");
  fs::create_symlink("/bin/cat", apps_ / "VEXO.app/Contents/MacOS/VEXO");
  int keep_open[2];
  ASSERT_EQ(pipe(keep_open), 0);
  const std::string old_app = (apps_ / "VEXO.app/Contents/MacOS/VEXO").string();
  process::Spawn spawn;
  spawn.dup(keep_open[0], STDIN_FILENO);
  // setpriv changes the user and then executes the program in the same process, so the pid
  // returned here is that of the old app and waitpid can later report how it ended.
  const auto started =
      spawn.start({{"setpriv", "--reuid=" + uid_, "--regid=" + uid_, "--clear-groups", old_app},
                   "/usr/bin/setpriv",
                   std::nullopt});
  close(keep_open[0]);
  ASSERT_TRUE(started);
  const pid_t running = *started;

  auto result = imp::install_offer(installer("/bin/sh"), std::string("WireGuard"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, kVersion);

  // Before the script has swapped anything: the checked app, the script, the marker.
  EXPECT_EQ(mode_of(work()), 0700u);
  // No execute permission is needed, because the script is handed to the shell as an argument.
  EXPECT_EQ(mode_of(work() / "update.sh"), 0600u);
  EXPECT_FALSE(fs::exists(work() / kFile));
  EXPECT_TRUE(fs::is_regular_file(work() / "app/VEXO.app/Contents/Resources/vexo-daemon"));
  EXPECT_EQ(read_file(state_ / "reconnect-after-update"), "WireGuard");
  EXPECT_EQ(mode_of(state_ / "reconnect-after-update"), 0600u);
  // The clean-up leaves the work folder alone while the script runs, though no install holds the
  // busy lock any more.
  clean_up(state_);
  EXPECT_TRUE(fs::exists(work() / "app/VEXO.app"));

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The log exists before the script starts, so it can be polled at once. After a timeout the loop
  // simply ends, and the comparison below fails showing how far the script got.
  while (read_file(work() / "update.log").find("done\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(read_file(work() / "update.log"),
            "quitting the app\nputting the new app in Applications\ninstalling the service from "
            "it\nopening the app\ndone\n");

  int status = 0;
  // The write end of the pipe is closed only after this wait, so the old app cannot have ended
  // from end of input; SIGTERM has to be the cause.
  ASSERT_EQ(waitpid(running, &status, 0), running);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  close(keep_open[1]);

  // The app was swapped and given to the user; the old one is gone.
  EXPECT_EQ(read_file(apps_ / "VEXO.app/Contents/Info.plist"),
            testing::info_plist("vexo.vexo", kVersion));
  EXPECT_FALSE(fs::exists(apps_ / "VEXO.app/Contents/old-file"));
  EXPECT_FALSE(fs::exists(apps_ / ".VEXO-old.app"));
  EXPECT_FALSE(fs::exists(apps_ / ".VEXO-update.app"));
  struct stat st {};
  ASSERT_EQ(stat((apps_ / "VEXO.app/Contents/Resources/vexo-daemon").c_str(), &st), 0);
  EXPECT_EQ(std::to_string(st.st_uid), uid_);
  // The installer ran from the root-only work folder, not from the user's app.
  EXPECT_EQ(read_file(tmp_.path() / "installed"),
            uid_ + " " + (work() / "app/VEXO.app/Contents/Resources").string() + "\n");
  // The new app was opened as the user. Its shell creates the record before `id` writes the
  // line, so the wait is for the whole line, not for the file.
  const auto opened_deadline = std::chrono::steady_clock::now() + 10s;
  while (read_file(tmp_.path() / "out/opened").find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < opened_deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(read_file(tmp_.path() / "out/opened"), uid_ + "\n");
  // Only the script ignores HUP and TERM: the installer and the app it opens stop on them.
  const uint64_t hup_or_term = (uint64_t{1} << (SIGHUP - 1)) | (uint64_t{1} << (SIGTERM - 1));
  // Signal n is bit n-1 of the mask: SIGHUP (1) is bit 0 and SIGTERM (15) is bit 14, which makes
  // 0x4001. Other ignored signals do not matter here.
  for (const char* record : {"installed.signals", "out/opened.signals"}) {
    const std::string line = read_file(tmp_.path() / record);
    EXPECT_EQ(testing::ignored_signals(line) & hup_or_term, 0u) << record << ": " << line;
  }

  // Once the script has ended, the clean-up removes the work folder.
  const auto ended_deadline = std::chrono::steady_clock::now() + 10s;
  // "done" is logged while the script still holds its lock. Without this wait clean_up could find
  // the lock taken, return without removing anything, and fail the last check.
  while (imp::script_running(work()) && std::chrono::steady_clock::now() < ended_deadline) {
    std::this_thread::sleep_for(20ms);
  }
  clean_up(state_);
  EXPECT_FALSE(fs::exists(work()));
}

// The marker is skipped because reconnect is empty, not because the install stopped early:
// update.sh shows that it got past the package checks.
TEST_F(SelfUpdateInstall, WhileDisconnectedWritesNoUpdateMarker) {
  publish(bundle());
  auto result = imp::install_offer(installer(), std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::exists(state_ / "reconnect-after-update"));
  EXPECT_TRUE(fs::exists(work() / "update.sh"));
}

TEST_F(SelfUpdateInstall, NotNewerAndNoPackageAnswerWithoutDownloading) {
  // The second version has more parts but is still not newer, since its third part is 29 and not
  // 30.
  const std::pair<std::string, std::string> cases[] = {{"0.8.30", "VEXO is up to date"},
                                                       {"0.8.29.9", "VEXO is up to date"}};
  for (const auto& [version, text] : cases) {
    // There is no package in these cases either, so the answer also shows the order in
    // install_offer: whether there is an offer is decided before the missing package is looked at.
    testing::publish(service_, version, std::nullopt, "");
    auto r = imp::install_offer(installer(), std::string("WireGuard"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  testing::publish(service_, kVersion, std::nullopt, "");
  auto r = imp::install_offer(installer(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this update installs from the download page");
  EXPECT_EQ(file_requests(), 0u);
  EXPECT_FALSE(fs::exists(work()));
  expect_nothing_left();
}

TEST_F(SelfUpdateInstall, SecondInstallDuringDownloadIsRefusedAtOnce) {
  auto p = publish(bundle());
  // Replaces the published reply with the same bytes, sent late. Size and digest still match, so
  // the first install succeeds in the end, while the delay leaves 1.5 seconds for the calls made
  // during its download.
  fixture::Reply slow;
  slow.body = read_file(tmp_.path() / "src0/package.zip");
  slow.delay = 1500ms;
  service_.on("GET", std::string("/v1/updates/files/") + kFile, slow);

  auto first = std::async(std::launch::async, [&] { return imp::install_offer(installer(), {}); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // install takes the busy lock before it downloads, so once the file request has been seen the
  // lock is certainly held. Calling earlier could let the second install win it.
  while (file_requests() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(file_requests(), 1u);
  auto second = imp::install_offer(installer(), std::string("WireGuard"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already being installed");
  // The lock comes first: even a request that would fail the user check gets this answer.
  auto no_user = installer();
  no_user.command_line = {"vexo-daemon"};
  auto third = imp::install_offer(no_user, std::nullopt);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "an update is already being installed");
  EXPECT_FALSE(fs::exists(state_ / "reconnect-after-update"));
  // The clean-up only tries the lock.
  clean_up(state_);
  // Had clean_up deleted the work folder during the download, the first install could not have
  // finished. Its success is the proof that the lock kept the folder.
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::exists(work() / "update.sh"));
}

TEST_F(SelfUpdateInstall, RefusesWhileTheScriptOfAnEarlierInstallStillRuns) {
  publish(bundle());
  testing::write_file(work() / "app/VEXO.app/Contents/Info.plist", "being copied");
  testing::write_file(work() / imp::kScriptLock, "");
  // flock belongs to the open file, not to the process. script_running opens the file again, so
  // its attempt conflicts with this lock even though both are in the same process.
  const int held = open((work() / imp::kScriptLock).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto r = imp::install_offer(installer(), std::string("WireGuard"));
  // Closing releases the lock, and it comes before the assertion so that a failed test does not
  // keep the descriptor.
  close(held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "an update is already being installed");
  EXPECT_EQ(read_file(work() / "app/VEXO.app/Contents/Info.plist"), "being copied");
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(SelfUpdateInstall, RefusesWithoutAUsableSocketUser) {
  publish(bundle());
  ::setenv("SUDO_UID", "501", 1);
  // SUDO_UID is set to a valid number so that a fallback to the environment would show up as a
  // success. "+501" would pass a lenient number parser but not the digit check, and
  // "--socket-user=501" is not equal to the option name, so no option is found.
  const std::vector<std::vector<std::string>> lines = {
      {"vexo-daemon"},
      {"vexo-daemon", "--socket-user"},
      {"vexo-daemon", "--socket-user", ""},
      {"vexo-daemon", "--socket-user", "50a"},
      {"vexo-daemon", "--socket-user", "+501"},
      {"vexo-daemon", "--socket-user=501"},
  };
  for (const auto& line : lines) {
    auto in = installer();
    in.command_line = line;
    auto r = imp::install_offer(in, std::string("WireGuard"));
    ASSERT_FALSE(r) << line.size();
    EXPECT_EQ(r.error(), "this service has no user to open the app for");
  }
  ::unsetenv("SUDO_UID");
  EXPECT_EQ(file_requests(), 0u);
  EXPECT_FALSE(fs::exists(work()));  // checked before the work folder is made
  expect_nothing_left();
  // The first occurrence decides and the later 7 is never read. The value stays text, so the
  // leading zero is kept.
  EXPECT_EQ(imp::user_id({"x", "--socket-user", "0501", "--socket-user", "7"}), "0501");
}

TEST_F(SelfUpdateInstall, RefusesABadPackageName) {
  // The release list itself is refused when a package name could leave the work folder ...
  update::Package bad{"../VEXO.zip", std::string(64, 'a'), 10};
  testing::publish(service_, kVersion, bad, "0123456789");
  auto r = imp::install_offer(installer(), std::string("WireGuard"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "the VEXO service could not be reached (a package in the release list has a bad file "
            "name)");
  // ... and the download checks the name again.
  auto direct = imp::install(installer(), kVersion, bad, std::string("WireGuard"));
  // Calling install directly skips the check of the release list, which leaves the download as the
  // one to refuse the name. The work folder has been made by then, but no request is sent.
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "bad package name");
  EXPECT_EQ(file_requests(), 0u);
  // The work folder is the state folder's "update", so "../VEXO.zip" would land exactly here.
  EXPECT_FALSE(fs::exists(state_ / "VEXO.zip"));
  expect_nothing_left();
}

TEST_F(SelfUpdateInstall, RefusesPackagesThatDoNotMatchTheList) {
  const std::string bytes = testing::zip_bundle(bundle(), tmp_.path() / "src");
  struct Case {
    const char* what;
    std::optional<uint64_t> size;
    std::optional<std::string> digest;
    std::string bytes;
    std::string text;
  };
  // The first two cases keep the true digest and move the size by one byte: a list that promises
  // one byte less is exceeded, and one that promises one more is never filled. The third keeps the
  // true size, so only the digest can fail.
  const Case cases[] = {
      {"too small", bytes.size() - 1, sha256_hex(bytes), bytes,
       "the update is bigger than it should be"},
      {"too big", bytes.size() + 1, sha256_hex(bytes), bytes, "the download was cut off"},
      {"wrong hash", std::nullopt, std::string(64, 'f'), bytes,
       "the update does not match the signed release list"},
  };
  for (const Case& c : cases) {
    publish_bytes(c.bytes, c.size, c.digest);
    auto r = imp::install_offer(installer(), std::string("WireGuard"));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    expect_nothing_left();
    EXPECT_FALSE(fs::exists(work() / kFile)) << c.what;  // no partial or unchecked package
    // Refused before unpacking, so ditto has not made its target folder either.
    EXPECT_FALSE(fs::exists(work() / "app")) << c.what;
  }
}

TEST_F(SelfUpdateInstall, RefusesAPackageThatIsNotAZip) {
  // Size and digest are computed from this text, so the download accepts it and the failure comes
  // from unpacking.
  publish_bytes("this is not a zip archive at all");
  auto r = imp::install_offer(installer(), std::string("WireGuard"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::StartsWith("the update could not be unpacked: ditto: "));
  EXPECT_THAT(r.error(), ::testing::HasSubstr("unzip ended with status 9"));
  expect_nothing_left();
  EXPECT_TRUE(fs::exists(work() / kFile));  // checked, but unusable; left for the clean-up
  clean_up(state_);
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(SelfUpdateInstall, RefusesBundlesThatAreIncompleteOrNotTheSignedVersion) {
  const std::string incomplete = "the update is incomplete";
  const std::string unsigned_version = "the update is not the version VEXO signed";
  struct Case {
    const char* what;
    std::function<void(Bundle&)> change;
    std::string text;
  };
  const Case cases[] = {
      {"no installer", [](Bundle& b) { b.erase("Contents/Resources/install_service.sh"); },
       incomplete},
      {"no daemon", [](Bundle& b) { b.erase("Contents/Resources/vexo-daemon"); }, incomplete},
      {"daemon is a folder",
       [](Bundle& b) {
         // Erasing the file and adding x below the same path turns the daemon into a folder. The
         // path still exists, so this covers the check for a regular file and not merely for
         // presence.
         b.erase("Contents/Resources/vexo-daemon");
         b["Contents/Resources/vexo-daemon/x"] = {"x"};
       },
       incomplete},
      {"no app executable", [](Bundle& b) { b.erase("Contents/MacOS/VEXO"); }, incomplete},
      {"no library", [](Bundle& b) { b.erase("Contents/Frameworks/libvexo_native.so"); },
       incomplete},
      {"app executable is a link", [](Bundle& b) { b["Contents/MacOS/VEXO"] = {"->/bin/true"}; },
       incomplete},
      {"installer is a link out of the bundle",
       [](Bundle& b) { b["Contents/Resources/install_service.sh"] = {"->/bin/true"}; }, incomplete},
      {"wrong bundle id",
       [](Bundle& b) { b["Contents/Info.plist"] = {testing::info_plist("vexo.other", kVersion)}; },
       unsigned_version},
      {"no Info.plist", [](Bundle& b) { b.erase("Contents/Info.plist"); }, unsigned_version},
      {"version with one part more",
       [](Bundle& b) { b["Contents/Info.plist"] = {testing::info_plist("vexo.vexo", "0.9.0.0")}; },
       unsigned_version},
      {"other version",
       [](Bundle& b) { b["Contents/Info.plist"] = {testing::info_plist("vexo.vexo", "0.9.1")}; },
       unsigned_version},
  };
  for (const Case& c : cases) {
    Bundle b = bundle();
    c.change(b);
    publish(b);
    auto r = imp::install_offer(installer(), std::string("WireGuard"));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    expect_nothing_left();
    // The unpacked app stays for the clean-up, which removes it.
    EXPECT_TRUE(fs::exists(work() / "app")) << c.what;
    clean_up(state_);
    EXPECT_FALSE(fs::exists(work())) << c.what;
  }
}

TEST_F(SelfUpdateInstall, VersionIsComparedAfterTrimming) {
  Bundle b = bundle();
  // Only the ends are trimmed: "\n  0.9.0 " becomes "0.9.0", which equals the offered version.
  b["Contents/Info.plist"] = {testing::info_plist("vexo.vexo", "\n  0.9.0 ")};
  publish(b);
  auto r = imp::install_offer(installer(), std::nullopt);
  EXPECT_TRUE(r) << r.error();
}

TEST_F(SelfUpdateInstall, AScriptThatDoesNotStartTakesTheMarkerBack) {
  publish(bundle());
  // The marker is written before the start is attempted, so this failure is the one that has to
  // remove it again.
  auto r = imp::install_offer(installer("/nonexistent/sh"), std::string("WireGuard"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the update could not be started: No such file or directory");
  EXPECT_FALSE(fs::exists(state_ / "reconnect-after-update"));
  // The lock file remains in the work folder, but install closed its descriptor on return and no
  // script inherited one. The lock is free, and a retry is not refused.
  EXPECT_FALSE(imp::script_running(work()));
}

TEST_F(SelfUpdateInstall, ServiceFailuresAnswerWithTheirText) {
  service_.on("GET", "/v1/updates", fixture::Reply::json(R"({"error":"maintenance"})", 503));
  auto r = imp::install_offer(installer(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "maintenance");
  // A 404 from the list is treated as having no offer, so the user does not see the "none" of the
  // reply, while the 503 above passes its error text on.
  service_.on("GET", "/v1/updates", fixture::Reply::json(R"({"error":"none"})", 404));
  r = imp::install_offer(installer(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VEXO is up to date");
}

}  // namespace
}  // namespace vexo::selfupdate
