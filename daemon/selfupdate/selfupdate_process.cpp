#include "daemon/selfupdate/selfupdate_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "app/core/base/fd.h"
#include "app/core/base/process.h"
#include "daemon/sys.h"

namespace vexo::selfupdate::imp {

namespace {}  // namespace

std::optional<std::string> find_tool(const std::string& name) {
  return sys::find_tool(name);
}

Result<std::string, std::string> capture_output(const std::string& program,
                                                const std::vector<std::string>& args) {
  process::Spawn spawn;
  spawn.null(STDERR_FILENO);
  process::Command command{{program}, program, std::nullopt};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  process::CollectOptions options;
  options.err = process::Output::Keep;
  // A hung reader must not hold the install (and the daemon's stop) for ever.
  options.bound = sys::kToolBound;
  options.grace = sys::kToolGrace;
  auto ran = process::collect(spawn, command, options);
  if (!ran) return Err(error_text(ran.error().error));
  if (ran->timed_out || ran->status != 0) return Err(std::string("failed"));
  return std::move(ran->out);
}

Result<void, std::string> start_detached(const Detached& d) {
  // Its own session: the stop of the daemon's process group or terminal does not reach it.
  process::Spawn spawn(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t* fa = spawn.actions();
  spawn.null(STDIN_FILENO);
  spawn.dup(d.output, STDOUT_FILENO);
  spawn.dup(d.output, STDERR_FILENO);
  if (d.held >= 0) spawn.dup(d.held, kHeldDescriptor);
  // Nothing else of the daemon (its socket, its connections, a file that another thread has open
  // without close-on-exec) may live on in the script: closefrom ends the high descriptors, and
  // the low ones below the held descriptor are closed one by one.
  for (int fd = STDERR_FILENO + 1; fd < kHeldDescriptor; ++fd) {
    posix_spawn_file_actions_addclose(fa, fd);
  }
  if (d.held < 0) posix_spawn_file_actions_addclose(fa, kHeldDescriptor);
  posix_spawn_file_actions_addclosefrom_np(fa, kHeldDescriptor + 1);
  posix_spawn_file_actions_addchdir_np(fa, d.working_dir.c_str());
  process::Command command{{d.program}, d.program, std::nullopt};
  command.argv.insert(command.argv.end(), d.args.begin(), d.args.end());
  const auto started = spawn.start(command);
  if (!started) return Err(error_text(started.error()));
  process::reap_later(*started);
  return {};
}

}  // namespace vexo::selfupdate::imp
