// The README's run command, stopped by a signal while the app runs: it stops the daemon and the
// app and leaves nothing in its temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <vexo/dev_keys.h>

#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Demo, AStopSignalRemovesItsFolderAndStopsTheDaemonAndTheApp) {
  for (int signal : {SIGTERM, SIGINT}) {
    vexo::testing::TempDir tmp;
    const fs::path out = tmp.path() / "out";
    const fs::path scratch = tmp.path() / "scratch";
    fs::create_directory(scratch);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // a signal to the script alone, as `kill PID` sends it
      ::setenv("VEXO_BUILD_DIR", vexo::dev::kBuildDir, 1);
      ::setenv("TMPDIR", scratch.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("XDG_RUNTIME_DIR");
      const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_WRONLY);
      if (to < 0 || null < 0 || ::dup2(to, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
      const std::string demo = std::string(vexo::dev::kSourceDir) + "/scripts/demo";
      ::execl("/bin/bash", "bash", demo.c_str(), nullptr);
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the app is being opened, the daemon and the app run from the folder.
    bool opened = false;
    for (int i = 0; i < 1200 && !opened; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      FILE* f = std::fopen(out.c_str(), "r");
      if (f == nullptr) continue;
      char line[512];
      while (std::fgets(line, sizeof line, f)) opened |= std::string(line).rfind("Opening", 0) == 0;
      std::fclose(f);
    }
    ASSERT_TRUE(opened) << "the demo did not get to the app";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(fs::is_empty(scratch))
        << "signal " << signal << " left " << fs::directory_iterator(scratch)->path();
    // Nothing of its group (the daemon, the app) is left.
    EXPECT_NE(::kill(-pid, 0), 0) << "signal " << signal;
  }
}

}  // namespace
