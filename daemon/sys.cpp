#include "daemon/sys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/process.h"
#include "app/core/base/text.h"
#include "app/core/base/tool_path.h"
#include "vexo/build_settings.h"

namespace vexo::sys {
namespace {

constexpr mode_t kPublicFile = 0644, kPrivateFile = 0600;
constexpr mode_t kPublicDir = 0755, kPrivateDir = 0700;

std::mutex runner_mutex;
Runner* installed_runner = nullptr;  // guarded by runner_mutex; set only by tests

/// The daemon's environment with PATH replaced by the tool path.
std::vector<std::string> child_environment() {
  return process::environment({"PATH=" + tool_path()});
}

}  // namespace

const std::string& tool_path() {
  return vexo::tool_path();
}

Result<std::string, std::string> locate_tool(const std::string& program, std::string_view path) {
  // Refused unless only root (or the daemon's own user) can change it or any folder above it. A
  // sticky folder such as /tmp passes: nobody else can rename or remove what root put there, and
  // a folder another user made in it is refused for its owner.
  auto usable = [](const std::string& file) -> Result<std::string, std::string> {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Err(error_text(errno));
    if (auto owned = files::check_owned(file, /*allow_sticky=*/true); !owned) {
      return Err(owned.error());
    }
    if (!S_ISREG(st.st_mode) || ::access(file.c_str(), X_OK) != 0) {
      return Err(path_text(file) + " is not an executable file");
    }
    return file;
  };
  if (program.find('/') != std::string::npos) return usable(program);
  if (program.empty()) return Err(error_text(ENOENT));
  for (;;) {
    const size_t colon = path.find(':');
    const std::string dir(path.substr(0, colon));
    // An empty entry would be the current folder: never searched.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + program;
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) == 0) return usable(candidate);
    }
    if (colon == std::string_view::npos) return Err(error_text(ENOENT));
    path.remove_prefix(colon + 1);
  }
}

std::optional<std::string> find_tool(const std::string& program) {
  auto file = locate_tool(program, tool_path());
  if (!file) return std::nullopt;
  return std::move(file).value();
}

std::string path_text(const std::filesystem::path& path) {
  return text::lossy_utf8(path.native());
}

std::string failure_detail(std::string_view err, std::string_view out) {
  // White space in the Unicode sense, as everywhere else in the daemon's texts.
  const auto trim = text::trim_space;
  std::string_view text = trim(err).empty() ? out : err;
  std::string_view last;
  for (std::string_view line : text::lines(text)) {
    line = trim(line);
    if (line.empty()) continue;
    if (text::ascii_lower(line).find("error") != std::string::npos) return std::string(line);
    last = line;
  }
  return last.empty() ? "failed" : std::string(last);
}

Result<RunOutput, std::string> run_process(std::string_view program_view,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& input,
                                           std::chrono::milliseconds bound) {
  const std::string program(program_view);
  const auto file = locate_tool(program, tool_path());
  if (!file) return Err("could not run " + program + ": " + file.error());

  // Its own process group, so that a terminal's ^C does not reach it and a stop after its bound
  // reaches whatever it started.
  process::Spawn spawn(POSIX_SPAWN_SETPGROUP);
  process::Command command{{program}, *file, child_environment()};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  process::CollectOptions options;
  options.input = input;
  options.bound = bound;
  options.grace = kToolGrace;
  auto ran = process::collect(spawn, command, options);
  if (!ran) {
    const auto& failure = ran.error();
    if (failure.step == process::CollectError::Step::Start) {
      return Err("could not run " + program + ": " + error_text(failure.error));
    }
    return Err(program + ": " + error_text(failure.error));
  }
  if (ran->timed_out) {
    return Err(program + ": no answer within " + std::to_string(bound.count()) + " ms");
  }
  RunOutput result{text::lossy_utf8(ran->out), text::lossy_utf8(ran->err)};
  if (ran->status == 0) return result;
  return Err(program + ": " + failure_detail(result.err, result.out));
}

Result<RunOutput, std::string> run(std::string_view program, const std::vector<std::string>& args,
                                   const std::optional<std::string>& input,
                                   std::chrono::milliseconds bound) {
  // The runner is called on a copy, without the lock: it may run programs itself, and runs on
  // other threads must not queue behind it.
  std::optional<Runner> runner;
  {
    std::lock_guard lock(runner_mutex);
    if (installed_runner != nullptr) runner = *installed_runner;
  }
  if (runner) return (*runner)(std::string(program), args, input);
  return run_process(program, args, input, bound);
}

ScopedRunner::ScopedRunner(Runner runner) {
  std::lock_guard lock(runner_mutex);
  installed_runner = new Runner(std::move(runner));
}

ScopedRunner::~ScopedRunner() {
  std::lock_guard lock(runner_mutex);
  delete installed_runner;
  installed_runner = nullptr;
}

Result<void, std::string> write_file(const std::filesystem::path& path, std::string_view contents,
                                     bool is_public) {
  // Through a fresh side file in a folder only root (or our own user) can change, never through
  // a link or a file someone planted at the path.
  auto written = files::replace(path, contents, is_public ? kPublicFile : kPrivateFile);
  if (!written) return Err("cannot write " + path_text(path) + ": " + written.error());
  return {};
}

Result<void, std::string> make_dir(const std::filesystem::path& path, bool is_public) {
  namespace fs = std::filesystem;
  auto failed = [&](const std::string& why) -> Result<void, std::string> {
    return Err("cannot create " + path_text(path) + ": " + why);
  };
  // Folders are made only below one that nobody else can change.
  std::error_code ec;
  fs::path existing = fs::absolute(path, ec);
  if (ec) return failed(ec.message());
  while (existing.has_relative_path() && !fs::exists(fs::symlink_status(existing, ec))) {
    existing = existing.parent_path();
  }
  // (The folder itself, when it is there already, is checked below.)
  if (existing == fs::absolute(path, ec)) existing = existing.parent_path();
  if (auto owned = files::check_owned(existing, /*allow_sticky=*/true); !owned) {
    return failed(owned.error());
  }
  fs::create_directories(path, ec);
  if (ec) return failed(ec.message());
  // The folder itself may have any mode (it is set below), but must be ours and no link; the
  // mode is set on the open folder, never by path.
  auto folder = files::open_folder(path);
  if (!folder) return failed(error_text(folder.error()));
  struct stat st {};
  if (::fstat(folder->get(), &st) != 0) return failed(error_text(errno));
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return failed(path_text(path) + " belongs to another user");
  }
  if (auto owned = files::check_owned(fs::absolute(path, ec).parent_path(), true); !owned) {
    return failed(owned.error());
  }
  if (::fchmod(folder->get(), is_public ? kPublicDir : kPrivateDir) != 0) {
    return Err(error_text(errno));
  }
  return {};
}

std::filesystem::path run_dir() {
  return "/var/run/vexo";
}

std::filesystem::path state_dir() {
  return build::kStateDir;
}

}  // namespace vexo::sys
