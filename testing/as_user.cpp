/*
 * Runs programs under another uid by putting a setpriv command in front of their arguments, either
 * to the end in one call or as a child held through two pipes. Starts go through command_as and
 * waits through wait_status, which folds signals and time-outs into -1. A UserProcess gives up its
 * input and its pid in finish(), but keeps the output open until destruction, so lines can still
 * be read afterwards.
 */
#include "testing/as_user.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/core/base/process.h"
#include "testing/daemon_process.h"

namespace vexo::testing {
namespace {

/// A number from /proc/{pid}/status.
size_t status_field(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a field whose name merely begins with `name` is passed
    // over.
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      // stoul skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
      return std::stoul(line.substr(name.size() + 1));
    }
  }
  return 0;
}

int wait_status(pid_t pid, std::chrono::milliseconds bound) {
  const auto status = process::wait_for(pid, bound);
  // Only a normal end counts: a signal is as much a failure as the time-out.
  return status && *status < 128 ? *status : -1;
}

/// `args` run as `uid`.
process::Command command_as(uid_t uid, const std::vector<std::string>& args) {
  process::Command command{as_user(uid), "", std::nullopt};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.file = command.argv[0];
  return command;
}

}  // namespace

std::vector<std::string> as_user(uid_t uid) {
  const std::string id = std::to_string(uid);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

int run_as(uid_t uid, const std::vector<std::string>& args) {
  process::Spawn spawn;
  const auto started = spawn.start(command_as(uid, args));
  if (!started) return -1;
  return wait_status(*started, std::chrono::seconds(20));
}

UserProcess::UserProcess(uid_t uid, const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
  // input open and not see it end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  process::Spawn spawn;
  spawn.dup(in[0], STDIN_FILENO);
  spawn.dup(out[1], STDOUT_FILENO);
  const auto started = spawn.start(command_as(uid, args));
  pid_ = started ? *started : -1;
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

int UserProcess::finish() {
  // The close is the request to end, so it comes before the wait.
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
