// What another local user can do to the root daemon, tried for real: the attacker runs as an
// unprivileged user (setpriv) against the built daemon, in a folder of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "daemon/sys.h"
#include "daemon/talk.h"
#include "testing/as_user.h"
#include "testing/daemon_process.h"
#include "testing/wait.h"

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kClient = VEXO_ATTACK_CLIENT;
const std::string kSend = VEXO_SEND;

class DaemonAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the attacks need root to run a user's programs";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    // The attacker reaches its own folder through the scratch folder, and writes only there.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::create_directory(att_);
    ASSERT_EQ(::chown(att_.c_str(), kNobody, kNobody), 0);
    fs::permissions(att_, fs::perms(0700));
  }

  /// A shell command run as the attacker.
  void as_attacker(const std::string& command) {
    ASSERT_EQ(run_as(kNobody, {"/bin/sh", "-c", command}), 0) << command;
  }

  /// The daemon as root, its socket given to the attacker (the socket user).
  std::unique_ptr<DaemonProcess> start_daemon(std::vector<std::string> args = {}) {
    args.insert(args.begin(),
                {"--simulated", "--socket", sock_, "--socket-user", std::to_string(kNobody)});
    auto d = std::make_unique<DaemonProcess>(dir_.path(), args);
    EXPECT_TRUE(d->wait_listening()) << d->err();
    return d;
  }

  /// True when a client of root's gets a status answer.
  bool root_is_served() {
    Connection c(sock_);
    auto answer = c.ask({ipc::Request::Status{}});
    return answer && answer->get<ipc::Status>() != nullptr;
  }

  Scratch dir_;
  const fs::path att_ = dir_ / "att";
  const std::string sock_ = (att_ / "s").string();
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(DaemonAttack, WhateverSquatsOnTheSocketPathIsReplaced) {
  // A root file the attacker points a link at: it keeps its content, mode and owner.
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "root's";
  fs::permissions(victim, fs::perms(0644));
  struct Case {
    std::string what;
    std::string plant;  // shell command run as the attacker, or empty for a listening socket
  } cases[] = {
      {"a file", "echo mine > " + sock_},
      {"a link to a root file", "ln -s " + victim.string() + " " + sock_},
      {"a link to a missing file", "ln -s " + (dir_ / "nothing").string() + " " + sock_},
      {"a listening socket", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<UserProcess> listener;
    if (c.plant.empty()) {
      listener = std::make_unique<UserProcess>(kNobody,
                                               std::vector<std::string>{kClient, "listen", sock_});
      ASSERT_EQ(listener->read_line(), "listening 1");
    } else {
      as_attacker(c.plant);
    }
    auto d = start_daemon();
    ASSERT_TRUE(d->running()) << d->err();
    struct stat st {};
    ASSERT_EQ(::lstat(sock_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_TRUE(root_is_served());
    EXPECT_EQ(d->err(), "");
    EXPECT_EQ(read_text(victim), "root's");
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    d->send_signal(SIGTERM);
    EXPECT_EQ(d->wait_exit(), 0);
  }
}

TEST_F(DaemonAttack, AThousandIdleConnectionsAreCappedWhileRootIsServed) {
  auto d = start_daemon();
  Connection early(sock_);  // opened before the flood, used during it
  ASSERT_TRUE(status_of(early.ask({ipc::Request::Status{}})).simulated);
  const size_t threads = thread_count(d->pid());

  UserProcess flood(kNobody, {kClient, "hold", sock_, "1000"});
  ASSERT_TRUE(flood.read_line());
  ASSERT_TRUE(eventually([&] { return d->err().find("too many") != std::string::npos; }));
  // Exactly the cap is served; every further connection was closed.
  EXPECT_TRUE(eventually([&] {
    return thread_count(d->pid()) == threads + daemon::kConnectionsPerUser;
  })) << thread_count(d->pid());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(root_is_served()) << i;
  EXPECT_TRUE(status_of(early.ask({ipc::Request::Status{}})).simulated);
  EXPECT_EQ(d->err(), "vexo-daemon: too many connections from user 65534; closing new ones\n");

  EXPECT_EQ(flood.finish(), 0);
  EXPECT_TRUE(eventually([&] { return thread_count(d->pid()) == threads; }));
  // The attacker's count went back down with its connections.
  UserProcess again(kNobody, {kClient, "hold", sock_, "1"});
  ASSERT_TRUE(again.read_line());
  EXPECT_TRUE(eventually([&] { return thread_count(d->pid()) == threads + 1; }));
  EXPECT_TRUE(d->running());
}

TEST_F(DaemonAttack, UnterminatedLinesAreCappedAndTheMemoryComesBack) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory in its quarantine";
#endif
  auto d = start_daemon();
  ASSERT_TRUE(root_is_served());
  const size_t before = resident_kib(d->pid());
  ASSERT_GT(before, 0u);

  // Each line as long as a line may be, so that the daemon keeps all of it; without the caps
  // the 400 lines would hold at least 400 MiB.
  UserProcess flood(kNobody,
                    {kClient, "lines", sock_, "400", std::to_string(daemon::kLongestLine)});
  ASSERT_TRUE(flood.read_line());
  EXPECT_TRUE(root_is_served());
  const size_t during = resident_kib(d->pid());
  const size_t mib = 1024;
  // The served lines, and what the allocator keeps of their smaller buffers on the way up.
  EXPECT_LT(during, before + daemon::kConnectionsPerUser * 3 / 2 * mib) << before;
  EXPECT_TRUE(root_is_served());

  EXPECT_EQ(flood.finish(), 0);
  EXPECT_TRUE(eventually([&] { return resident_kib(d->pid()) < before + 16 * mib; }))
      << "before " << before << " KiB, during " << during << " KiB, after "
      << resident_kib(d->pid()) << " KiB";
  EXPECT_TRUE(root_is_served());
}

TEST_F(DaemonAttack, AConnectionWhoseThreadCannotStartIsClosed) {
  // Only a daemon that is not root can be kept from starting threads: its user gets a limit of
  // kTasks tasks (RLIMIT_NPROC), and idle programs of the same user take up what the daemon
  // leaves free.
  constexpr uid_t kDaemonUser = 65533;
  constexpr int kTasks = 16;
  const fs::path own = dir_ / "own";
  fs::create_directory(own);
  ASSERT_EQ(::chown(own.c_str(), kDaemonUser, kDaemonUser), 0);
  const std::string sock = (own / "s").string();
  std::vector<std::string> prefix{"/usr/bin/prlimit", "--nproc=" + std::to_string(kTasks)};
  for (const auto& word : as_user(kDaemonUser)) prefix.push_back(word);
  DaemonProcess d(dir_.path(), {"--simulated", "--socket", sock}, {}, prefix);
  ASSERT_TRUE(d.wait_listening()) << d.err();
  std::vector<std::unique_ptr<UserProcess>> fillers;
  while (thread_count(d.pid()) + fillers.size() < kTasks) {
    fillers.push_back(std::make_unique<UserProcess>(
        kDaemonUser, std::vector<std::string>{kClient, "hold", sock, "0"}));
    ASSERT_EQ(fillers.back()->read_line(), "opened 0");
  }

  for (int i = 0; i < 3; ++i) {
    Connection c(sock);
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.closed_by_peer()) << i;
  }
  EXPECT_TRUE(d.running());
  EXPECT_EQ(d.err(), "vexo-daemon: cannot start a connection thread; closing connections\n");

  // Room for one thread again: the next client is served.
  fillers.pop_back();
  Connection c(sock);
  EXPECT_TRUE(status_of(c.ask({ipc::Request::Status{}})).simulated);
}

TEST_F(DaemonAttack, SettingsAreNeverSavedWhereTheAttackerCanReach) {
  // A root folder of the attacker's choosing, and a root file a planted side file points at.
  const fs::path chosen = dir_ / "chosen";
  fs::create_directory(chosen);
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "root's";
  fs::permissions(victim, fs::perms(0644));
  as_attacker("ln -s " + victim.string() + " " + (att_ / "settings.new").string());
  as_attacker("ln -s " + dir_.path().string() + " " + (att_ / "up").string());
  struct Case {
    fs::path settings;
    fs::path must_not_exist;
    std::string refused;  // what the log names
  } cases[] = {
      {att_ / "settings", att_ / "settings", att_.string() + " belongs to another user"},
      {att_ / "up" / "chosen" / "settings", chosen / "settings",
       att_.string() + " belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    auto d = start_daemon({"--settings", c.settings.string()});
    Connection client(sock_);
    EXPECT_TRUE(status_of(client.ask({ipc::Request::SetAllowLan{true}})).simulated);
    EXPECT_EQ(d->err(), "vexo-daemon: settings not saved: cannot save " + c.settings.string() +
                            ": " + c.refused + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.must_not_exist)));
    EXPECT_EQ(read_text(victim), "root's");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
}

TEST_F(DaemonAttack, AFifoOrDeviceAsSettingsNeitherHangsNorFillsTheStart) {
  as_attacker("mkfifo " + (att_ / "fifo").string());
  as_attacker("ln -s /dev/zero " + (att_ / "zero").string());
  struct Case {
    fs::path settings;
    std::string why;
  } cases[] = {
      {att_ / "fifo", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {att_ / "zero", "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    auto d = start_daemon({"--settings", c.settings.string()});
    EXPECT_TRUE(root_is_served());
    EXPECT_EQ(d->err(),
              "vexo-daemon: settings not read: " + c.settings.string() + ": " + c.why + "\n");
    // The stop signals are not held up either.
    d->send_signal(SIGTERM);
    EXPECT_EQ(d->wait_exit(), 0);
  }
}

TEST_F(DaemonAttack, VexoSendTalksOnlyToADaemonOfRootsOrItsOwn) {
  const std::string status = "{\"cmd\":\"status\"}";
  // The attacker listens at the path first; the tool must not hand it the request (nor wait).
  UserProcess listener(kNobody, {kClient, "listen", sock_});
  ASSERT_EQ(listener.read_line(), "listening 1");
  auto squatted =
      sys::run_process("/usr/bin/timeout", {"10", kSend, "--socket", sock_, status}, std::nullopt);
  ASSERT_FALSE(squatted);
  EXPECT_EQ(squatted.error(),
            "/usr/bin/timeout: vexo-send: talking to the VEXO service failed: "
            "the socket belongs to another user (" +
                sock_ + ")");
  ASSERT_EQ(listener.finish(), 0);

  auto d = start_daemon();
  auto answered =
      sys::run_process("/usr/bin/timeout", {"10", kSend, "--socket", sock_, status}, std::nullopt);
  ASSERT_TRUE(answered) << answered.error();
  auto decoded = ipc::decode<ipc::Response>(answered->out);
  ASSERT_TRUE(decoded) << answered->out;
  EXPECT_TRUE(decoded->get<ipc::Status>() != nullptr) << answered->out;
  auto bad =
      sys::run_process("/usr/bin/timeout", {"10", kSend, "--socket", sock_, "{"}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("/usr/bin/timeout: vexo-send: not a request: "))
      << bad.error();
}

}  // namespace
}  // namespace vexo::testing
