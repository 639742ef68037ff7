// Start-up, the socket file and stopping, with the real daemon process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "daemon/sys.h"
#include "testing/daemon_process.h"
#include "vexo/build_settings.h"

namespace vexo::testing {
namespace {

TEST(DaemonStart, VersionPrintsAndExitsFirst) {
  Scratch dir;
  // Options that would be errors stand on both sides of --version, the last one without its value,
  // and none of them keeps the version from being printed.
  DaemonProcess d(dir.path(), {"--bypass", "--bogus", "--version", "--socket"});
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_EQ(d.out(), "vexo-daemon 0.8.30\n");
  EXPECT_EQ(d.err(), "");
}

TEST(DaemonStart, HelpListsTheOptionsAndExits) {
  Scratch dir;
  DaemonProcess d(dir.path(), {"--help", "--socket", (dir / "s").string(), "--simulated"});
  EXPECT_EQ(d.wait_exit(), 0);
  for (const char* option :
       {"--version", "--socket", "--socket-user", "--simulated", "--wg-config", "--no-kill-switch",
        "--allow-lan", "--bypass", "--state", "--settings"}) {
    EXPECT_NE(d.out().find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_EQ(d.err(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "s"));
}

TEST(DaemonStart, AnUnknownArgumentIsRefusedBeforeAnythingStarts) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--bogus"}, {"-h"}, {"--simulated", "stray"}}) {
    Scratch dir;
    std::vector<std::string> args{"--socket", (dir / "s").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    DaemonProcess d(dir.path(), args);
    const std::string& refused = extra.back() == "stray" ? "stray" : extra.front();
    EXPECT_EQ(d.wait_exit(), 2) << refused;
    EXPECT_EQ(d.err(),
              "vexo-daemon: unknown argument " + refused + " (--help lists the options)\n");
    EXPECT_EQ(d.out(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));
  }
}

TEST(DaemonStart, FailuresExitWithStatusTwo) {
  // Each line is the whole expected error output, so a second message would fail the case too.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--wg-config", "/nonexistent/vexo-test.conf"},
       "vexo-daemon: cannot read /nonexistent/vexo-test.conf: No such file or directory\n"},
      {{"--bypass", "10.0.0.256"},
       "vexo-daemon: --bypass 10.0.0.256: not an IPv4 address or CIDR\n"},
      {{"--bypass", "10.0.0.0/8", "--bypass"},
       "vexo-daemon: --bypass needs an IPv4 address or CIDR\n"},
  };
  for (auto& c : cases) {
    Scratch dir;
    // The socket option comes first so that a --bypass at the end of a case stays the last word
    // and lacks its value. --simulated is left out because the tunnel options are not read with
    // it.
    std::vector<std::string> args{"--socket", (dir / "s").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DaemonProcess d(dir.path(), args);
    EXPECT_EQ(d.wait_exit(), 2) << c.line;
    EXPECT_EQ(d.err(), c.line);
    EXPECT_EQ(d.out(), "");
    // The options are judged before the socket is bound, so a refused start leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));
  }
}

TEST(DaemonStart, BannerAndAPrivateSocket) {
  Scratch dir;
  const std::string sock = (dir / "s").string();
  // With --simulated the WireGuard options are never read, a bad --bypass included.
  DaemonProcess d(dir.path(), {"--simulated", "--bypass", "nonsense", "--socket", sock});
  ASSERT_TRUE(d.wait_listening()) << d.err();
  EXPECT_EQ(d.out(), "vexo-daemon 0.8.30 listening on " + sock + " (simulated tunnel driver)\n");
  struct stat st {};
  // lstat does not follow links, so a link to a socket would not pass for the socket itself.
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type and keeps the permission, set-id and sticky bits: only the owner
  // may read and write.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(DaemonStart, SocketOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  // A numeric --socket-user wins over SUDO_UID. The name alice is not used, so SUDO_UID decides
  // and gives 501; a leading plus sign is accepted, so +502 gives 502. When neither is a number,
  // the owner stays the daemon's own user.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    uid_t owner;
  } cases[] = {
      {{"--socket-user", "12345"}, {"SUDO_UID=501"}, 12345},
      {{"--socket-user", "alice"}, {"SUDO_UID=501"}, 501},
      {{}, {"SUDO_UID=+502"}, 502},
      {{"--socket-user", "x"}, {"SUDO_UID=bob"}, ::getuid()},
  };
  for (auto& c : cases) {
    Scratch dir;
    const std::string sock = (dir / "s").string();
    std::vector<std::string> args{"--simulated", "--socket", sock};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DaemonProcess d(dir.path(), args, c.env);
    ASSERT_TRUE(d.wait_listening()) << d.err();
    struct stat st {};
    ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, ::getgid());  // the group is not changed
  }
}

TEST(DaemonStart, SocketPathFromTheEnvironment) {
  Scratch dir;
  const std::string sock = (dir / "env.sock").string();
  // --socket is the last word and has no value, so the path comes from VEXO_SOCKET.
  DaemonProcess d(dir.path(), {"--simulated", "--socket"}, {"VEXO_SOCKET=" + sock});
  ASSERT_TRUE(d.wait_listening()) << d.err();
  Connection c(sock);
  EXPECT_TRUE(status_of(c.ask({ipc::Request::Status{}})).simulated);
}

TEST(DaemonStart, AnotherDaemonOnTheSocketIsLeftAlone) {
  Scratch dir;
  const std::string sock = (dir / "s").string();
  DaemonProcess first(dir.path(), {"--simulated", "--socket", sock});
  // The first daemon must be listening before the second starts, or either of them could win the
  // path.
  ASSERT_TRUE(first.wait_listening());
  DaemonProcess second(dir.path(), {"--simulated", "--socket", sock});
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_EQ(second.err(), "vexo-daemon: another daemon is running on " + sock + "\n");
  // The first daemon still answers at the path, so the second neither removed nor replaced its
  // socket file.
  Connection c(sock);
  EXPECT_EQ(status_of(c.ask({ipc::Request::Status{}})).version, "0.8.30");
}

TEST(DaemonStart, StaleSocketAndOtherFilesAreReplacedButFoldersAreNot) {
  Scratch dir;
  const std::string sock = (dir / "s").string();
  {
    // A socket file whose listener is gone, as a crashed daemon leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first because string::copy writes no terminator; the path must be shorter than
    // sun_path for the zero after it to remain.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    sock.copy(a.sun_path, sock.size());
    // bind creates the file, and closing the descriptor does not remove it. What stays is a socket
    // name that refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  {
    // The inner scope ends this daemon before the next one starts.
    DaemonProcess d(dir.path(), {"--simulated", "--socket", sock});
    ASSERT_TRUE(d.wait_listening()) << d.err();
  }
  // Any other name in the way goes too, so that nobody keeps the service from starting with it.
  const std::string file = (dir / "f").string();
  std::ofstream(file) << "in the way";
  {
    DaemonProcess d(dir.path(), {"--simulated", "--socket", file});
    ASSERT_TRUE(d.wait_listening()) << d.err();
    Connection c(file);
    EXPECT_TRUE(status_of(c.ask({ipc::Request::Status{}})).simulated);
  }
  // A folder is not removed: binding fails.
  const std::filesystem::path folder = dir / "d";
  std::filesystem::create_directory(folder);
  DaemonProcess d(dir.path(), {"--simulated", "--socket", folder.string()});
  EXPECT_EQ(d.wait_exit(), 1);
  // The folder still holds the name, so bind reports the address as in use. The exit status is 1,
  // as for other socket failures, while bad options give 2.
  EXPECT_EQ(d.err(), "vexo-daemon: Address already in use\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(DaemonStart, BindFailureExitsWithStatusOne) {
  Scratch dir;
  // On Linux sun_path has 108 bytes, so a name of 120 characters is too long even without its
  // folder. It is refused instead of being cut to a shorter path.
  struct Case {
    std::string socket;
    std::string line;
  } cases[] = {
      {(dir / "missing" / "s").string(), "vexo-daemon: No such file or directory\n"},
      {"", "vexo-daemon: No such file or directory\n"},
      {(dir / std::string(120, 'x')).string(), "vexo-daemon: File name too long\n"},
  };
  for (const auto& c : cases) {
    DaemonProcess d(dir.path(), {"--simulated", "--socket", c.socket});
    EXPECT_EQ(d.wait_exit(), 1) << c.socket;
    EXPECT_EQ(d.err(), c.line) << c.socket;
  }
}

// The parameter is the number of the signal to send.
class DaemonStop : public ::testing::TestWithParam<int> {};

TEST_P(DaemonStop, SignalRunsTheStopHookAndExitsZero) {
  Scratch dir;
  const std::string sock = (dir / "s").string();
  DaemonProcess d(dir.path(), {"--simulated", "--socket", sock});
  ASSERT_TRUE(d.wait_listening());
  {
    // A connected tunnel is taken down by the stop hook.
    Connection c(sock);
    // The answer shows a tunnel on its way up, so the signal reaches a daemon with something to
    // take down rather than an idle one.
    ASSERT_TRUE(
        status_of(c.ask({ipc::Request::Connect{}})).state.is(TunnelState::Kind::Connecting));
  }
  d.send_signal(GetParam());
  // A status of 0 means that the daemon handled the signal and returned; the default action would
  // have killed it.
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(sock));
}

// The stop hook runs ifconfig; a stand-in that hangs there (and ignores TERM) is ended at its bound
// and the stop completes.
TEST(DaemonStopHook, AHungToolDoesNotHoldUpTheStop) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  Scratch dir;
  const std::string sock = (dir / "s").string();
  const auto hang = dir / "hang";
  std::ofstream(hang) << "#!/bin/sh\ntrap '' TERM\nsleep 60\n";
  std::filesystem::permissions(
      hang, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  const std::string stand_in = std::string(build::kDevToolDir) + "/ifconfig";
  // In a mount namespace of the daemon's own, the stand-ins are the hanging script.
  DaemonProcess d(dir.path(), {"--simulated", "--socket", sock}, {},
                  {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                   "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", hang.string(), stand_in});
  ASSERT_TRUE(d.wait_listening()) << d.err();
  const auto start = std::chrono::steady_clock::now();
  d.send_signal(SIGTERM);
  EXPECT_EQ(d.wait_exit(sys::kToolBound + sys::kToolGrace + std::chrono::seconds(10)), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // It did hang: the stop waited for the bound.
  EXPECT_GE(took, sys::kToolBound - std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(sock));
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param_info) {
                           // The GNU function gives the name without its prefix, TERM for SIGTERM,
                           // which suits a test name of letters and digits. It returns null for an
                           // unknown number, which a std::string cannot be built from, so the list
                           // above must hold valid signals.
                           return std::string(sigabbrev_np(param_info.param));
                         });

}  // namespace
}  // namespace vexo::testing
