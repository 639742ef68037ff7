// The restart markers, the restore at start and the clean-up, on private folders.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "daemon/selfupdate/selfupdate.h"
#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::mode_of;
using testing::read_file;

// GoogleTest builds this fixture anew for each test, so no marker carries over. The marker names
// are spelled out here, which pins the file names too.
class SelfUpdateMarkers : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path(); }
  fs::path connected() const { return dir() / "was-connected"; }
  fs::path reconnect() const { return dir() / "reconnect-after-update"; }

  /// Writes `path` and dates it `age` before now (negative: in the future).
  void write_aged(const fs::path& path, const std::string& text, std::chrono::seconds age) {
    // Written first and dated second, since writing would set the modification time back to now.
    testing::write_file(path, text, 0600);
    const auto when = std::chrono::system_clock::now() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    struct timespec times[2];
    // Access and modification time get the same value. An age of 901s makes the file look last
    // written 901 seconds ago; -60s dates it a minute ahead.
    times[0].tv_sec = times[1].tv_sec = ns.count() / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns.count() % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  vexo::testing::TempDir tmp_ = vexo::testing::TempDir::for_other_users();
};

TEST_F(SelfUpdateMarkers, ConnectedMarkerRoundTrip) {
  mark_connected(dir(), "WireGuard");
  EXPECT_EQ(read_file(connected()), "WireGuard");
  EXPECT_EQ(mode_of(connected()), 0600u);
  EXPECT_EQ(take_connected(dir()), "WireGuard");
  EXPECT_FALSE(fs::exists(connected()));
  EXPECT_EQ(take_connected(dir()), std::nullopt);

  mark_connected(dir(), "OpenVPN");
  clear_connected(dir());
  EXPECT_FALSE(fs::exists(connected()));
  clear_connected(dir());  // a missing marker is no failure
}

TEST_F(SelfUpdateMarkers, WritingIntoAMissingFolderIsSilent) {
  // Neither call may throw or create the folder; a marker that cannot be written is dropped.
  mark_connected(dir() / "missing", "WireGuard");
  mark_reconnect(dir() / "missing", "WireGuard");
  EXPECT_FALSE(fs::exists(dir() / "missing"));
}

TEST_F(SelfUpdateMarkers, TakeConnectedTrimsAndAlwaysRemoves) {
  // Each row is the file's content and the expected name. Blank or undecodable content gives none,
  // yet the file must go all the same.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"WireGuard", "WireGuard"},
      {" \tOpenVPN\r\n", "OpenVPN"},
      {"\xC2\xA0WireGuard\xE3\x80\x80", "WireGuard"},  // Unicode spaces too
      {"   \n", std::nullopt},
      {"", std::nullopt},
      {"Wire\xFFGuard", std::nullopt},  // not UTF-8: unreadable as text
  };
  for (const auto& [content, want] : cases) {
    testing::write_file(connected(), content, 0600);
    EXPECT_EQ(take_connected(dir()), want) << content;
    EXPECT_FALSE(fs::exists(connected())) << content;
  }
}

TEST_F(SelfUpdateMarkers, UpdateMarkerIsHonouredOnlyWhileFresh) {
  mark_reconnect(dir(), "WireGuard");
  EXPECT_EQ(mode_of(reconnect()), 0600u);
  EXPECT_EQ(take_reconnect(dir()), "WireGuard");

  // These rows put the age limit between 890 and 901 seconds. A date in the future is refused too,
  // however close it is to now.
  const std::pair<std::chrono::seconds, bool> cases[] = {
      {10s, true}, {890s, true}, {901s, false}, {3600s, false}, {-60s, false}};
  for (const auto& [age, honoured] : cases) {
    write_aged(reconnect(), " WireGuard\n", age);
    EXPECT_EQ(take_reconnect(dir()),
              honoured ? std::optional<std::string>("WireGuard") : std::nullopt)
        << age.count();
    EXPECT_FALSE(fs::exists(reconnect())) << age.count();
  }
  EXPECT_EQ(take_reconnect(dir()), std::nullopt);
}

TEST_F(SelfUpdateMarkers, RestoreTakesTheUpdateMarkerFirst) {
  struct Case {
    const char* what;
    std::optional<std::string> update;  // content of the update marker
    std::chrono::seconds age;
    std::optional<std::string> restart;  // content of the restart marker
    std::optional<Restore> want;
    bool restart_left;  // the restart marker is still there afterwards
  };
  // In the first row the update marker is 5 seconds old, so it wins with a 2s delay and the
  // restart marker stays. At 1000s it is too old, so the restart marker decides, without delay,
  // and is consumed. IPsec is fresh but no known protocol, so it falls through the same way;
  // "wireguard" shows that case does not matter.
  const Case cases[] = {
      {"update marker wins", "WireGuard", 5s, "OpenVPN", Restore{Protocol::WireGuard, 2s}, true},
      {"stale update marker", "WireGuard", 1000s, "OpenVPN", Restore{Protocol::OpenVPN, 0s}, false},
      {"future update marker", "WireGuard", -100s, "WireGuard", Restore{Protocol::WireGuard, 0s},
       false},
      {"update marker names no protocol", "IPsec", 5s, "wireguard",
       Restore{Protocol::WireGuard, 0s}, false},
      {"restart marker alone, however old", std::nullopt, 0s, "OpenVPN",
       Restore{Protocol::OpenVPN, 0s}, false},
      {"blank restart marker", std::nullopt, 0s, "  ", std::nullopt, false},
      {"bad names", "", 5s, "Open VPN", std::nullopt, false},
      {"no markers", std::nullopt, 0s, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    if (c.update) write_aged(reconnect(), *c.update, c.age);
    // 5000s is far beyond the update marker's limit, so a result from this marker shows that its
    // age does not count.
    if (c.restart) write_aged(connected(), *c.restart, 5000s);
    EXPECT_EQ(take_restore(dir()), c.want) << c.what;
    EXPECT_FALSE(fs::exists(reconnect())) << c.what;
    EXPECT_EQ(fs::exists(connected()), c.restart_left) << c.what;
    // The first row leaves the restart marker behind; it must not reach the next row.
    clear_connected(dir());
  }
}

TEST_F(SelfUpdateMarkers, RestoreAtStartWaitsAfterAnUpdateAndNotAfterARestart) {
  // Atomic, because the callback runs on another thread while the test polls.
  std::atomic<int> calls{0};
  std::atomic<Protocol> protocol{Protocol::OpenVPN};
  auto connect = [&](Protocol p) {
    // Stored before the count goes up, so once a loop below sees the new count, the protocol
    // belongs to that call.
    protocol = p;
    ++calls;
  };

  mark_connected(dir(), "OpenVPN");
  restore_at_start(dir(), connect);
  const auto first = std::chrono::steady_clock::now();
  // The ten-second cap turns a callback that never comes into a failed check instead of a hang.
  while (calls == 0 && std::chrono::steady_clock::now() - first < 10s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(protocol, Protocol::OpenVPN);

  mark_reconnect(dir(), "WireGuard");
  mark_connected(dir(), "OpenVPN");
  const auto start = std::chrono::steady_clock::now();
  restore_at_start(dir(), connect);
  while (calls == 1 && std::chrono::steady_clock::now() - start < 10s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(protocol, Protocol::WireGuard);
  EXPECT_TRUE(fs::exists(connected()));  // not read while the update marker is used

  restore_at_start(dir() / "none", connect);  // no markers: no thread
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 2);
}

TEST_F(SelfUpdateMarkers, CleanUpRemovesTheWorkFolderOnlyWhenNothingUsesIt) {
  const fs::path work = dir() / "update";
  testing::write_file(work / "app/VEXO.app/Contents/Info.plist", "x");
  {
    // Held for this block only. clean_up has to return without waiting for it, as the same thread
    // releases it afterwards.
    NamedLock busy(imp::busy());
    clean_up(dir());
    EXPECT_TRUE(fs::exists(work));
  }
  // A script that still runs holds the lock file.
  testing::write_file(work / imp::kScriptLock, "");
  // A flock belongs to the open file description, so the lock taken through fd also conflicts with
  // a second open in this same process. The test can therefore play the running script.
  int fd = open((work / imp::kScriptLock).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(imp::script_running(work));
  clean_up(dir());
  EXPECT_TRUE(fs::exists(work));
  // Closing the only descriptor of that description drops the lock, which frees the folder for
  // removal.
  close(fd);
  EXPECT_FALSE(imp::script_running(work));
  clean_up(dir());
  EXPECT_FALSE(fs::exists(work));
  clean_up(dir());  // nothing to remove is no failure
}

}  // namespace
}  // namespace vexo::selfupdate
