/*
 * Starts programs under another user id by placing a setpriv command before their arguments, and
 * collects their exit status within a time bound. run_as() runs a program to its end, while
 * UserProcess keeps pipes to its input and output, so that a test can read its lines and end it by
 * closing the input. Both collect the child through wait_status(), which kills one that overstays.
 */
#include "testing/as_user.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "testing/daemon_process.h"

extern char** environ;

namespace vexo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The result points into the strings of `text`, which must outlive it and stay unchanged. The null
// at the end is what posix_spawn() stops at.
std::vector<char*> pointers(std::vector<std::string>& text) {
  std::vector<char*> out;
  for (auto& t : text) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

/// A number from /proc/{pid}/status.
size_t status_field(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a longer field name starting the same way does not count.
    // From "VmRSS:   1234 kB" std::stoul skips the blanks, stops at the unit and gives 1234.
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      return std::stoul(line.substr(name.size() + 1));
    }
  }
  return 0;
}

// Polls because waitpid() has no time-out of its own. A death by signal, a wait error and an
// overrun all give -1.
int wait_status(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0) return -1;
    if (Clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::vector<std::string> as_user(uid_t uid) {
  const std::string id = std::to_string(uid);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

int run_as(uid_t uid, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = as_user(uid);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto argv = pointers(argv_text);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return wait_status(pid, std::chrono::seconds(20));
}

UserProcess::UserProcess(uid_t uid, const std::vector<std::string>& args) {
  int in[2], out[2];
  // The child keeps only the copies made by dup2, which lose the close-on-exec flag. If it
  // inherited the write end of its own input, it would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv_text = as_user(uid);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto argv = pointers(argv_text);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

UserProcess::~UserProcess() {
  (void)finish();
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> UserProcess::read_line(std::chrono::milliseconds bound) {
  return testing::read_line(out_, buffered_, bound);
}

// The input is closed before the wait, since its end is what tells the program to stop. Resetting
// both members lets the destructor call this again after a test did.
int UserProcess::finish() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ <= 0) return -1;
  const int status = wait_status(pid_, std::chrono::seconds(10));
  pid_ = -1;
  return status;
}

size_t resident_kib(pid_t pid) {
  return status_field(pid, "VmRSS");
}

size_t thread_count(pid_t pid) {
  return status_field(pid, "Threads");
}

}  // namespace vexo::testing
