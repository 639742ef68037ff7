// What the detached update script inherits from the daemon: its log, its lock, and nothing else.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "daemon/selfupdate/selfupdate_process.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace vexo::selfupdate {
namespace {

using namespace std::chrono_literals;

TEST(SelfUpdateProcess, TheScriptGetsOnlyItsLogItsLockAndCleanSignals) {
  vexo::testing::TempDir tmp = vexo::testing::TempDir::for_other_users();
  const auto log = tmp.path() / "log";
  // Files that other threads of the daemon may have open without close-on-exec at that moment:
  // one at the lowest free number (below the lock's), one high up.
  const int stray_low = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray_low, 0);
  const int stray_high = ::fcntl(stray_low, F_DUPFD, 40);
  ASSERT_GE(stray_high, 40);
  if (stray_low >= imp::kHeldDescriptor) GTEST_SKIP() << "no free descriptor below the lock's";
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int held = ::open((tmp.path() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_GE(held, 0);

  // The daemon ignores SIGPIPE and blocks its stop signals on every thread.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  sigset_t stop, old_mask;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stop, &old_mask);

  // The signal lines are read with builtins before the shell starts any command: dash blocks
  // every signal while it starts one and clears its mask afterwards, so a later look would see
  // either that all-blocked moment or an empty mask, not what the script inherited.
  const std::string script =
      "while IFS= read -r l; do case $l in SigBlk:*|SigIgn:*) sig=\"$sig$l\n\";; esac; "
      "done < /proc/$$/status; "
      "for n in 3 4 5 6 7 8 9 10 11 12 13 40 41; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; "
      "done; echo; readlink /proc/$$/fd/0; printf %s \"$sig\"; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo 'own session'; echo end";
  auto started = imp::start_detached({"/bin/sh", {"-c", script}, tmp.path().string(), out, held});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(stray_low);
  ::close(stray_high);
  ::close(out);
  ::close(held);
  ASSERT_TRUE(started) << started.error();

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (testing::read_file(log).find("end\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string got = testing::read_file(log);
  const size_t ign = got.find("SigIgn:");
  ASSERT_NE(ign, std::string::npos) << got;
  // Everything the daemon ignores or blocks is back to default. (The C library's own two
  // internal signals may stay ignored; every program it starts sets them up afresh.)
  const uint64_t daemons = (uint64_t{1} << (SIGPIPE - 1)) | (uint64_t{1} << (SIGTERM - 1)) |
                           (uint64_t{1} << (SIGHUP - 1));
  EXPECT_EQ(testing::ignored_signals(got.substr(ign, got.find('\n', ign) + 1 - ign)) & daemons, 0u)
      << got;
  EXPECT_EQ(got.substr(0, ign), "9 \n/dev/null\nSigBlk:\t0000000000000000\n");
  EXPECT_EQ(got.substr(got.find('\n', ign) + 1), "own session\nend\n");
}

}  // namespace
}  // namespace vexo::selfupdate
