/*
 * Starts child processes with posix_spawn, waits for them with or without a time bound, stops
 * them, and runs one to its end while feeding its input and gathering its output. Descriptor
 * set-up is queued on a Spawn first and takes effect in the child at start. From then on the pid
 * has to be reaped once, by one of the waiting functions or a background thread. The bounded waits
 * first look for the end without reaping, so that a signal sent afterwards cannot reach a reused
 * pid.
 */
#include "app/core/base/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vexo::process {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the null-terminated pointer array that exec-style calls take. The pointers lead into
// `text`, so the strings must outlive the array and stay unchanged while it is in use.
std::vector<char*> c_strings(std::vector<std::string>& text) {
  std::vector<char*> out;
  out.reserve(text.size() + 1);
  for (auto& t : text) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

/// The name of "NAME=value", with its "=".
std::string_view name_of(std::string_view entry) {
  // "PATH=/bin" gives "PATH=". Without "=", find gives npos, npos + 1 wraps to 0 and the name is
  // empty.
  return entry.substr(0, entry.find('=') + 1);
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
  // If the caller already had SIGPIPE blocked, it stays pending as the caller would expect; only a
  // signal blocked here is taken away.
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

// Setting -1 makes a second call harmless and tells the poll loop in `collect` that this end is
// finished.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Waits until `pid` has ended, or until `end`; true when it has. It is not reaped: until it is,
/// its pid (and so the id of its process group) cannot be given to another process. The end is
/// watched through a pidfd, so that it is seen at once; without one, by polling.
bool ended_by(pid_t pid, Clock::time_point end) {
  // Not a child to wait for (already reaped) counts as ended.
  auto ended = [pid] {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return errno != EINTR;
    }
    // With WNOHANG, a child that is still running also gives 0 but leaves si_pid at the 0 set
    // above, so only a matching pid means ended.
    return info.si_pid == pid;
  };
  if (ended()) return true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool done = false;
  for (;;) {
    // Rounded up, so that 0.3 ms left becomes a wait of 1 ms and not a zero timeout that would
    // spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if ((done = ended())) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  // One last look, for a child that ended just as the time ran out.
  return done || ended();
}

}  // namespace

// Folds both kinds of ending into one number, as shells do: exit(3) gives 3, death by SIGKILL (9)
// gives 137.
int exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Copies this process's environment without the names in `unset` and those that `set` replaces,
// then appends `set`. A name in both lists therefore ends up set. Entries of `set` are whole
// "NAME=value" strings, while `unset` holds bare names, hence the "=" cut off for that comparison.
std::vector<std::string> environment(const std::vector<std::string>& set,
                                     const std::vector<std::string_view>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = name_of(entry);
    bool dropped = false;
    for (std::string_view u : unset) dropped = dropped || name.substr(0, name.size() - 1) == u;
    for (const auto& s : set) dropped = dropped || name_of(s) == name;
    if (!dropped) env.emplace_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

Spawn::Spawn(short flags) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attr_);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive exec, so without the empty mask and the default actions
  // the child could inherit a state in which SIGTERM does nothing.
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  // A new process group of its own (only used with POSIX_SPAWN_SETPGROUP).
  posix_spawnattr_setpgroup(&attr_, 0);
  posix_spawnattr_setflags(
      &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
  own_group_ = (flags & (POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSID)) != 0;
}

Spawn::~Spawn() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

void Spawn::dup(int fd, int target) {
  posix_spawn_file_actions_adddup2(&actions_, fd, target);
}

void Spawn::open(int target, const std::string& path, int flags, mode_t mode) {
  posix_spawn_file_actions_addopen(&actions_, target, path.c_str(), flags, mode);
}

void Spawn::null(int target) {
  open(target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

// An empty `file` looks argv[0] up in PATH; otherwise `file` is run and argv[0] is merely the name
// the child sees. The posix_spawn calls return the error number themselves, so errno is not
// consulted.
Result<pid_t, int> Spawn::start(const Command& command) {
  if (command.argv.empty()) return Err(EINVAL);
  std::vector<std::string> argv = command.argv;
  std::vector<char*> cargv = c_strings(argv);
  std::vector<std::string> env;
  std::vector<char*> cenv;
  if (command.env) {
    env = *command.env;
    cenv = c_strings(env);
  }
  char* const* envp = command.env ? cenv.data() : environ;
  pid_t pid = -1;
  const int rc =
      command.file.empty()
          ? ::posix_spawnp(&pid, cargv[0], &actions_, &attr_, cargv.data(), envp)
          : ::posix_spawn(&pid, command.file.c_str(), &actions_, &attr_, cargv.data(), envp);
  if (rc != 0) return Err(rc);
  return pid;
}

int wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code(status);
}

// Reaps the child in either case. None means that it outlived `bound` and was killed; only the
// child itself is signalled, not its group.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds bound) {
  if (ended_by(pid, Clock::now() + bound)) return wait(pid);
  ::kill(pid, SIGKILL);
  (void)wait(pid);
  return std::nullopt;
}

// Sends SIGTERM, allows `grace` for the child to end, then uses SIGKILL if needed and reaps it.
// `group` requires that the child leads its own process group, because the negative pid addresses
// the group with that id.
int stop(pid_t pid, bool group, std::chrono::milliseconds grace) {
  const pid_t target = group ? -pid : pid;
  ::kill(target, SIGTERM);
  // What it started in its group may outlive it: the group goes too, while the unreaped leader
  // still holds the group's id.
  if (!ended_by(pid, Clock::now() + grace) || group) ::kill(target, SIGKILL);
  return wait(pid);
}

// For callers that give up on a child without killing it: the thread blocks until the child ends
// by itself.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] { (void)wait(pid); }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until this process ends; nothing else is lost.
  }
}

Result<Collected, CollectError> collect(Spawn& spawn, const Command& command,
                                        const CollectOptions& options) {
  using Step = CollectError::Step;
  const bool capture_out = options.out == Output::Capture;
  const bool capture_err = options.err == Output::Capture;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on 0, 1 and
  // 2 do not carry the flag and stay open.
  if ((options.input && ::pipe2(in, O_CLOEXEC) != 0) ||
      (capture_out && ::pipe2(out, O_CLOEXEC) != 0) ||
      (capture_err && ::pipe2(err, O_CLOEXEC) != 0)) {
    const int e = errno;
    close_all();
    return Err(CollectError{Step::Start, e});
  }
  if (options.input) {
    spawn.dup(in[0], STDIN_FILENO);
  } else {
    spawn.null(STDIN_FILENO);
  }
  if (capture_out) spawn.dup(out[1], STDOUT_FILENO);
  if (capture_err) spawn.dup(err[1], STDERR_FILENO);
  const auto started = spawn.start(command);
  // The parent must drop the child's ends: while it held a write end itself, reading the output
  // would never reach end of file.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (!started) {
    close_all();
    return Err(CollectError{Step::Start, started.error()});
  }
  const pid_t pid = *started;
  const auto end = options.bound ? Clock::now() + *options.bound : Clock::time_point::max();
  auto timed_out = [&](Collected result) -> Result<Collected, CollectError> {
    // What was read so far is kept; anything the child writes during the grace period is lost.
    close_all();
    (void)stop(pid, spawn.own_group(), options.grace);
    result.timed_out = true;
    return result;
  };

  Collected result;
  const std::string& input = options.input ? *options.input : std::string();
  size_t written = 0;
  // A blocking write of a large input could stall on a full pipe while the child stalls on its own
  // unread output, and neither would go on.
  if (in[1] >= 0) ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  // Closed at once, so that the child reads end of file instead of waiting for input.
  if (in[1] >= 0 && input.empty()) close_fd(in[1]);
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    int wait_ms = -1;
    if (options.bound) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return timed_out(std::move(result));
      // Capped at a minute to fit poll's int; a longer bound just goes round the loop again.
      wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 60'000));
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close_all();
      reap_later(pid);
      return Err(CollectError{Step::Wait, e});
    }
    for (nfds_t k = 0; k < n; ++k) {
      // Hang-ups and errors count as well: the write or read that follows then reports what
      // happened.
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in[1]) {
        const ssize_t w = write_no_sigpipe(in[1], input.data() + written, input.size() - written);
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (w < 0) {
          const int e = errno;
          // A child that closes its input before taking all of it ends up here with EPIPE. It is
          // left running and reaped in the background.
          close_all();
          reap_later(pid);
          return Err(CollectError{Step::Input, e});
        }
        written += static_cast<size_t>(w);
        if (written == input.size()) close_fd(in[1]);
        continue;
      }
      int& fd = fds[k].fd == out[0] ? out[0] : err[0];
      std::string& sink = fds[k].fd == out[0] ? result.out : result.err;
      char buffer[8192];
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A failed read ends this stream just as end of file does, keeping what was gathered.
        close_fd(fd);
      }
    }
  }

  if (!options.bound) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Err(CollectError{Step::Wait, errno});
    }
    result.status = exit_code(status);
    return result;
  }
  // Its outputs are closed; it may still be running.
  if (ended_by(pid, end)) {
    result.status = wait(pid);
    return result;
  }
  return timed_out(std::move(result));
}

}  // namespace vexo::process
