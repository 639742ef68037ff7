#include "daemon/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "app/core/base/tool_path.h"
#include "vexo/build_settings.h"

extern char** environ;

namespace vexo::sys {
namespace {

constexpr mode_t kPublicFile = 0644, kPrivateFile = 0600;
constexpr mode_t kPublicDir = 0755, kPrivateDir = 0700;

std::mutex runner_mutex;
Runner* installed_runner = nullptr;  // guarded by runner_mutex; set only by tests

/// Closes a descriptor once; -1 means closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// The daemon's environment with PATH replaced by the tool path.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  }
  env.push_back("PATH=" + tool_path());
  return env;
}

/// Writes to a pipe whose reader may be gone: EPIPE comes back as an error, never as a signal,
/// whatever the process does with SIGPIPE.
ssize_t write_no_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !sigismember(&old, SIGPIPE)) {
    // Consume the SIGPIPE this thread raised before unblocking it again.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

}  // namespace

Spawn::Spawn(short flags) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attr_);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  // A new process group of its own (only used with POSIX_SPAWN_SETPGROUP).
  posix_spawnattr_setpgroup(&attr_, 0);
  posix_spawnattr_setflags(
      &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

Spawn::~Spawn() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

Result<pid_t, int> Spawn::start(const std::string& file, const std::string& argv0,
                                const std::vector<std::string>& args, char* const* envp) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions_, &attr_, argv.data(),
                               envp != nullptr ? envp : environ);
  if (rc != 0) return Err(rc);
  return pid;
}

void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the daemon stops; nothing else is lost.
  }
}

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
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = trim(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.empty()) continue;
    if (text::ascii_lower(line).find("error") != std::string::npos) return std::string(line);
    last = line;
  }
  return last.empty() ? "failed" : std::string(last);
}

Result<RunOutput, std::string> run_process(std::string_view program_view,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& input) {
  const std::string program(program_view);
  const auto file = locate_tool(program, tool_path());
  if (!file) return Err("could not run " + program + ": " + file.error());

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((input && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    close_all();
    return Err("could not run " + program + ": " + error_text(e));
  }

  // Its own process group, so that a terminal's ^C does not reach it.
  Spawn spawn(POSIX_SPAWN_SETPGROUP);
  if (input) {
    posix_spawn_file_actions_adddup2(spawn.actions(), in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(spawn.actions(), out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(spawn.actions(), err[1], STDERR_FILENO);
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto started = spawn.start(*file, program, args, envp.data());
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (!started) {
    close_all();
    return Err("could not run " + program + ": " + error_text(started.error()));
  }
  const pid_t pid = *started;

  // Feed the input and drain both outputs in one loop, so that no pipe can fill up and block.
  std::string out_bytes, err_bytes;
  size_t written = 0;
  if (input) ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  if (input && input->empty()) close_fd(in[1]);
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close_all();
      reap_later(pid);
      return Err(program + ": " + error_text(e));
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in[1]) {
        const ssize_t w = write_no_sigpipe(in[1], input->data() + written, input->size() - written);
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (w < 0) {
          const int e = errno;
          close_all();
          reap_later(pid);
          return Err(program + ": " + error_text(e));
        }
        written += static_cast<size_t>(w);
        if (written == input->size()) close_fd(in[1]);
        continue;
      }
      int& fd = fds[k].fd == out[0] ? out[0] : err[0];
      std::string& sink = fds[k].fd == out[0] ? out_bytes : err_bytes;
      char buffer[8192];
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    return Err(program + ": " + error_text(errno));
  }
  RunOutput result{text::lossy_utf8(out_bytes), text::lossy_utf8(err_bytes)};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return result;
  return Err(program + ": " + failure_detail(result.err, result.out));
}

Result<RunOutput, std::string> run(std::string_view program, const std::vector<std::string>& args,
                                   const std::optional<std::string>& input) {
  // The runner is called on a copy, without the lock: it may run programs itself, and runs on
  // other threads must not queue behind it.
  std::optional<Runner> runner;
  {
    std::lock_guard lock(runner_mutex);
    if (installed_runner != nullptr) runner = *installed_runner;
  }
  if (runner) return (*runner)(std::string(program), args, input);
  return run_process(program, args, input);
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
