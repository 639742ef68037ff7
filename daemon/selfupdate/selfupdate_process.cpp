#include "daemon/selfupdate/selfupdate_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "app/core/base/fd.h"
#include "daemon/sys.h"

extern char** environ;

namespace vexo::selfupdate::imp {

namespace {

std::vector<char*> c_args(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> out;
  out.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

/// Spawn attributes for a child that must not inherit the daemon's signal state: the daemon
/// ignores SIGPIPE and blocks its stop signals for the signal thread, and both survive exec.
class CleanSignals {
 public:
  explicit CleanSignals(short extra_flags) {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags);
  }
  ~CleanSignals() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

}  // namespace

std::optional<std::string> find_tool(const std::string& name) {
  return sys::find_tool(name);
}

Result<std::string, std::string> capture_output(const std::string& program,
                                                const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(error_text(errno));
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(fa.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  CleanSignals attr(0);
  auto argv = c_args(program, args);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), environ);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return Err(error_text(rc));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  const int status = wait_for(pid);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Err(std::string("failed"));
  }
  return out;
}

Result<void, std::string> start_detached(const Detached& d) {
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), d.output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(fa.get(), d.output, STDERR_FILENO);
  if (d.held >= 0) posix_spawn_file_actions_adddup2(fa.get(), d.held, kHeldDescriptor);
  // Nothing else of the daemon (its socket, its connections, a file that another thread has open
  // without close-on-exec) may live on in the script: closefrom ends the high descriptors, and
  // the low ones below the held descriptor are closed one by one.
  for (int fd = STDERR_FILENO + 1; fd < kHeldDescriptor; ++fd) {
    posix_spawn_file_actions_addclose(fa.get(), fd);
  }
  if (d.held < 0) posix_spawn_file_actions_addclose(fa.get(), kHeldDescriptor);
  posix_spawn_file_actions_addclosefrom_np(fa.get(), kHeldDescriptor + 1);
  posix_spawn_file_actions_addchdir_np(fa.get(), d.working_dir.c_str());
  // Its own session: the stop of the daemon's process group or terminal does not reach it.
  CleanSignals attr(POSIX_SPAWN_SETSID);
  auto argv = c_args(d.program, d.args);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, d.program.c_str(), fa.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return Err(error_text(rc));
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (...) {
    // Without a thread the ended script stays a zombie until the daemon stops; nothing is lost.
  }
  return {};
}

}  // namespace vexo::selfupdate::imp
