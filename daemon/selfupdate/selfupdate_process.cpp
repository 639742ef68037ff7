#include "daemon/selfupdate/selfupdate_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "app/core/base/fd.h"
#include "daemon/sys.h"

namespace vexo::selfupdate::imp {

namespace {

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::optional<std::string> find_tool(const std::string& name) {
  return sys::find_tool(name);
}

Result<std::string, std::string> capture_output(const std::string& program,
                                                const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(error_text(errno));
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  sys::Spawn spawn;
  posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(spawn.actions(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(spawn.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto started = spawn.start(program, program, args);
  write_end.reset();
  if (!started) return Err(error_text(started.error()));
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  read_end.reset();
  const int status = wait_for(*started);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Err(std::string("failed"));
  }
  return out;
}

Result<void, std::string> start_detached(const Detached& d) {
  // Its own session: the stop of the daemon's process group or terminal does not reach it.
  sys::Spawn spawn(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t* fa = spawn.actions();
  posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa, d.output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(fa, d.output, STDERR_FILENO);
  if (d.held >= 0) posix_spawn_file_actions_adddup2(fa, d.held, kHeldDescriptor);
  // Nothing else of the daemon (its socket, its connections, a file that another thread has open
  // without close-on-exec) may live on in the script: closefrom ends the high descriptors, and
  // the low ones below the held descriptor are closed one by one.
  for (int fd = STDERR_FILENO + 1; fd < kHeldDescriptor; ++fd) {
    posix_spawn_file_actions_addclose(fa, fd);
  }
  if (d.held < 0) posix_spawn_file_actions_addclose(fa, kHeldDescriptor);
  posix_spawn_file_actions_addclosefrom_np(fa, kHeldDescriptor + 1);
  posix_spawn_file_actions_addchdir_np(fa, d.working_dir.c_str());
  const auto started = spawn.start(d.program, d.program, d.args);
  if (!started) return Err(error_text(started.error()));
  sys::reap_later(*started);
  return {};
}

}  // namespace vexo::selfupdate::imp
