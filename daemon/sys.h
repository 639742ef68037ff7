// The daemon's system helpers: every system tool it runs goes through `sys::run`, every file and
// folder it writes with a chosen mode through `sys::write_file` and `sys::make_dir`. Failures are
// short texts in the system's convention; nothing here logs, retries or keeps state. Safe on any
// thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::sys {

/// What a program that ended with exit status 0 wrote: both streams as UTF-8, every invalid
/// sequence replaced by U+FFFD, nothing trimmed.
struct RunOutput {
  std::string out;
  std::string err;
  friend bool operator==(const RunOutput&, const RunOutput&) = default;
};

/// The daemon's tool path (`vexo::tool_path`): fixed root-owned folders, the platform's installed
/// stand-ins first; a daemon running from its build tree puts the tree's stand-ins before them.
/// Also the PATH its tools and the update script get.
const std::string& tool_path();

/// The program file for `program`: a text with a slash is that file, a bare name is looked up in
/// `tool_path` (never in the daemon's own PATH, never in the current folder). What is found is
/// refused unless it and every folder above it pass `files::check_owned` (owned by root or the
/// daemon's user, not writable by group or others, no sticky exception): nobody else may change
/// what root runs. None when it is not there or is refused.
std::optional<std::string> find_tool(const std::string& program);

/// `find_tool` in the search path `path` (folders separated by ":"), with the reason when none is
/// given: "No such file or directory", `files::check_owned`'s text naming the path that failed,
/// "{file} is not an executable file".
Result<std::string, std::string> locate_tool(const std::string& program, std::string_view path);

/// How long `run` lets a tool take: the system tools answer in far less, and one that hangs must
/// not hold up a connect or the daemon's stop. A call that may take longer names its own bound.
inline constexpr std::chrono::milliseconds kToolBound{5000};
/// Between the TERM and the KILL of a tool that outlived its bound.
inline constexpr std::chrono::milliseconds kToolGrace{1000};

/// Runs `program` (a bare name, looked up in the tool path, or a path; see `find_tool`) with
/// `args`, no shell. The child gets the daemon's environment with PATH set to the tool path, the
/// null device as input unless `input` is given (then a pipe that is written whole and closed), and
/// one pipe each for its outputs, drained together. Blocks until the child ends, or until `bound`
/// has passed: then the child's process group gets TERM and, after kToolGrace, KILL.
/// Errors: "could not run {program}: {error}" when it is not found, is refused (the error naming
/// the path) or does not start; "{program}: {detail}" when
/// it ends other than with status 0, {detail} being its first output line containing "error" (any
/// case), else its last non-empty line, else "failed"; "{program}: {error}" when writing the input
/// or waiting fails; "{program}: no answer within {n} ms" when it outlived its bound.
Result<RunOutput, std::string> run(std::string_view program, const std::vector<std::string>& args,
                                   const std::optional<std::string>& input = std::nullopt,
                                   std::chrono::milliseconds bound = kToolBound);

/// Writes `contents` to `path` and leaves it with exactly mode 0644 (`is_public`) or 0600: a new
/// file replaces the old one by rename (`files::replace_file`), in a folder that only root or the
/// daemon's user can change. Errors: "cannot write {path}: {error}".
Result<void, std::string> write_file(const std::filesystem::path& path, std::string_view contents,
                                     bool is_public);

/// Creates `path` with its missing parents and leaves the folder itself with exactly mode 0755
/// (`is_public`) or 0700. The folders above must pass `files::check_owned` (sticky ones allowed),
/// and so must the folder itself; a link at its place is refused. Errors: "cannot create {path}:
/// {error}", or the system's description of a failed mode change.
Result<void, std::string> make_dir(const std::filesystem::path& path, bool is_public);

/// The run-time folder, "/var/run/vexo". Touches nothing on disk.
std::filesystem::path run_dir();

/// The default state folder (a build setting; "/var/lib/vexo" on Linux). Touches nothing on disk.
std::filesystem::path state_dir();

// ---------------------------------------------------------------------------------------------
// Building blocks, public for the tests.

/// A path as message text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// The {detail} of a failed run: see `run`.
std::string failure_detail(std::string_view err, std::string_view out);

/// Starts the program for real, bypassing any installed test runner.
Result<RunOutput, std::string> run_process(std::string_view program,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& input,
                                           std::chrono::milliseconds bound = kToolBound);

/// What `run` calls instead of starting programs while a ScopedRunner is alive.
using Runner = std::function<Result<RunOutput, std::string>(
    const std::string& program, const std::vector<std::string>& args,
    const std::optional<std::string>& input)>;

/// Test seam: while alive, every `run` in the process goes to `runner` (for recording calls and
/// giving canned answers). Not nestable; for tests only.
class ScopedRunner {
 public:
  explicit ScopedRunner(Runner runner);
  ~ScopedRunner();
  ScopedRunner(const ScopedRunner&) = delete;
  ScopedRunner& operator=(const ScopedRunner&) = delete;
};

}  // namespace vexo::sys
