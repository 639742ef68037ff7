// Starting programs and waiting for them: the one posix_spawn of the tree, with the signal state
// reset for the child, and one loop that feeds a child's input, drains its outputs and ends it
// when it outlives its time bound.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::process {

/// One exit status as a number: the exit code, 128 + the signal that ended it, -1 for anything
/// else.
int exit_code(int wait_status);

/// A program to start.
struct Command {
  std::vector<std::string> argv;  ///< argv[0] first
  /// The program file; empty: argv[0], looked up in this process's PATH when it has no slash.
  std::string file;
  /// The whole environment ("NAME=value"); none: this process's own.
  std::optional<std::vector<std::string>> env;
};

/// This process's environment without the variables named in `unset` and with `set`
/// ("NAME=value") in place of the variables of the same names.
std::vector<std::string> environment(const std::vector<std::string>& set,
                                     const std::vector<std::string_view>& unset = {});

/// A posix_spawn whose child has an empty signal mask and the default handling of every signal,
/// so that nothing of the parent's signal state (SIGPIPE ignored, stop signals blocked for a
/// signal thread) survives the exec. The descriptor set-up is added before `start`.
class Spawn {
 public:
  /// `flags`: further POSIX_SPAWN_* flags, such as POSIX_SPAWN_SETPGROUP (a process group of its
  /// own) or POSIX_SPAWN_SETSID.
  explicit Spawn(short flags = 0);
  ~Spawn();
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  /// The child's descriptor `target` is a copy of this process's `fd`.
  void dup(int fd, int target);
  /// The child's descriptor `target` is `path` opened with `flags` (and `mode` when created).
  void open(int target, const std::string& path, int flags, mode_t mode = 0600);
  /// The child's descriptor `target` is the null device, open for reading (0) or writing.
  void null(int target);

  /// Whether the child leads a process group (or session) of its own.
  bool own_group() const { return own_group_; }

  /// Starts `command`: the child's pid, or the error number.
  Result<pid_t, int> start(const Command& command);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool own_group_ = false;
};

/// Waits for `pid` to end: its exit_code, or -1 when it cannot be waited for.
int wait(pid_t pid);

/// Waits at most `bound` for `pid`; after that it is killed and reaped. Its exit_code, or none
/// when the bound ran out.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds bound);

/// Ends `pid` (with its whole process group when `group`): TERM, then KILL once `grace` has
/// passed; reaps it. Its exit_code.
int stop(pid_t pid, bool group, std::chrono::milliseconds grace);

/// Waits for `pid` on a detached thread, so that a child nobody waits for leaves no zombie.
void reap_later(pid_t pid);

/// What happens to one output stream of a child run by `collect`.
enum class Output {
  Capture,  ///< read into the result
  Keep,     ///< as the Spawn set it up (this process's own when it did nothing)
};

struct CollectOptions {
  std::optional<std::string> input;  ///< written whole to a pipe, then closed; none: null device
  Output out = Output::Capture;
  Output err = Output::Capture;
  /// The longest the child may run; after it the child is stopped (see `stop`). None: no bound.
  std::optional<std::chrono::milliseconds> bound;
  std::chrono::milliseconds grace{1000};  ///< between TERM and KILL
};

/// How a collected child ended.
struct Collected {
  int status = -1;  ///< exit_code; meaningless when timed out
  bool timed_out = false;
  std::string out;  ///< raw bytes
  std::string err;
};

/// Why `collect` gave up.
struct CollectError {
  enum class Step { Start, Input, Wait } step;
  int error;  ///< the error number
};

/// Starts `command` through `spawn` and runs it to its end: the input written while both outputs
/// are drained, so that no pipe can fill up and block. A failed input write ends the call at once
/// (the child is reaped later); a child that outlives the bound is stopped and reported as
/// timed out.
Result<Collected, CollectError> collect(Spawn& spawn, const Command& command,
                                        const CollectOptions& options);

}  // namespace vexo::process
