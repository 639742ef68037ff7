// The supervision of a device process, with ordinary programs standing in for wireguard-go.
#include "platform/wireguard-go/launcher.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/core/base/fd.h"
#include "app/core/base/process.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace vexo::wireguard_go {
namespace {

namespace fs = std::filesystem;

UniqueFd listen_at(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(s.get(), 4), 0);
  return s;
}

class ChildTest : public ::testing::Test {
 protected:
  ChildLaunch shell(const std::string& script) {
    ChildLaunch launch;
    launch.setpriv = "/usr/bin/setpriv";
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    launch.env = {"PATH=/usr/bin:/bin"};
    launch.socket = dir_.path() / "dev.sock";
    launch.record = dir_.path() / "records" / "wireguard-go-utun9.pid";
    launch.ready_bound = std::chrono::milliseconds(3000);
    fs::create_directories(launch.record.parent_path());
    return launch;
  }
  testing::TempDir dir_;
};

TEST_F(ChildTest, AnEarlyExitCarriesTheLastLine) {
  auto r = start_child(shell("echo starting; echo 'cannot open /dev/net/tun' >&2; exit 3"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot open /dev/net/tun");
  auto silent = start_child(shell("exit 3"));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "exited with status 3");
  EXPECT_FALSE(fs::exists(dir_.path() / "records" / "wireguard-go-utun9.pid"));
}

TEST_F(ChildTest, ReadyWhenTheSocketAnswersThenStoppedByTerm) {
  UniqueFd listening = listen_at(dir_.path() / "dev.sock");
  // Writes a lot for its whole life: the output must keep being drained.
  auto r = start_child(shell("while :; do echo 'some log line'; done"));
  ASSERT_TRUE(r) << r.error();
  const pid_t pid = (*r)->pid();
  std::ifstream record(dir_.path() / "records" / "wireguard-go-utun9.pid");
  std::string recorded;
  record >> recorded;
  EXPECT_EQ(recorded, std::to_string(pid));
  // The test's own socket answers at once, maybe before setpriv has become the program.
  EXPECT_TRUE(testing::eventually([&] {
    return runs(pid, "/bin/sh", {"-c", "while :; do echo 'some log line'; done"});
  }));
  EXPECT_FALSE(runs(pid, "/bin/sh", {"-c", "other"}));
  EXPECT_FALSE(runs(pid, "/usr/bin/sleep", {"-c", "while :; do echo 'some log line'; done"}));
  const uint64_t kills_before = kill_fallbacks();
  EXPECT_FALSE((*r)->stop());
  EXPECT_EQ(kill_fallbacks(), kills_before);
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: not even a zombie is left
  EXPECT_FALSE(fs::exists(dir_.path() / "records" / "wireguard-go-utun9.pid"));
}

TEST_F(ChildTest, OneThatIgnoresTermIsKilledAfterTheBound) {
  UniqueFd listening = listen_at(dir_.path() / "dev.sock");
  const fs::path marker = dir_.path() / "trapped";
  ChildLaunch launch =
      shell("trap '' TERM; touch " + marker.string() + "; while :; do sleep 0.05; done");
  launch.stop_bound = std::chrono::milliseconds(100);
  auto r = start_child(launch);
  ASSERT_TRUE(r) << r.error();
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) ::usleep(1000);
  const uint64_t kills_before = kill_fallbacks();
  EXPECT_TRUE((*r)->stop());
  EXPECT_EQ(kill_fallbacks(), kills_before + 1);
}

TEST_F(ChildTest, NoAnswerInTimeStopsIt) {
  ChildLaunch launch = shell("exec sleep 30");
  launch.ready_bound = std::chrono::milliseconds(50);
  auto r = start_child(launch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no answer on " + (dir_.path() / "dev.sock").string());
}

TEST_F(ChildTest, TheChildGetsOnlyItsEnvironmentAndNoInput) {
  UniqueFd listening = listen_at(dir_.path() / "dev.sock");
  const fs::path out = dir_.path() / "env";
  ChildLaunch launch = shell("env > " + out.string() + "; cat > " + out.string() + ".in; sleep 30");
  launch.env = {"A=1", "PATH=/usr/bin:/bin"};
  ::setenv("VEXO_SECRET_PROBE", "x", 1);
  auto r = start_child(launch);
  ::unsetenv("VEXO_SECRET_PROBE");
  ASSERT_TRUE(r) << r.error();
  for (int i = 0; i < 2000 && !fs::exists(out.string() + ".in"); ++i) ::usleep(1000);
  (*r)->stop();
  std::ifstream in(out);
  std::string env{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(env.find("A=1\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("VEXO_SECRET_PROBE"), std::string::npos) << env;
  EXPECT_EQ(fs::file_size(out.string() + ".in"), 0u);
}

TEST_F(ChildTest, SweepLeavesAnythingButTheRecordedProgramAlone) {
  // A pid that now runs something else (here: sleep) is never signalled.
  process::Spawn spawn;
  const auto started = spawn.start({{"/bin/sleep", "30"}, "/bin/sleep", std::nullopt});
  ASSERT_TRUE(started);
  const pid_t other = *started;
  const fs::path records = dir_.path() / "records";
  fs::create_directories(records);
  std::ofstream(records / "wireguard-go-utun4.pid") << other << "\n";
  std::ofstream(records / "wireguard-go-utun5.pid") << "junk\n";
  std::ofstream(records / "unrelated.pid") << other << "\n";
  sweep(records, "/usr/bin/wireguard-go");
  EXPECT_EQ(::kill(other, 0), 0);
  EXPECT_FALSE(fs::exists(records / "wireguard-go-utun4.pid"));
  EXPECT_FALSE(fs::exists(records / "wireguard-go-utun5.pid"));
  EXPECT_TRUE(fs::exists(records / "unrelated.pid"));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace vexo::wireguard_go
