#include "platform/wireguard-go/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/process.h"
#include "app/core/base/text.h"

namespace vexo::wireguard_go {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSocketDir = "/var/run/wireguard";
constexpr const char* kRecordPrefix = "wireguard-go-";
constexpr const char* kRecordSuffix = ".pid";
constexpr size_t kMostLineBytes = 512;

std::atomic<uint64_t> kills{0};

/// Runs spawns on one thread that lives as long as the process: a child's parent-death signal
/// follows the thread that started it, not the process, so a short-lived caller thread would
/// take its children with it when it ends.
class Launcher {
 public:
  static Launcher& get() {
    // Never destroyed: the thread outlives main. A forked copy of the process has the pointer
    // but not the thread, so it makes its own.
    static std::mutex made;
    static Launcher* launcher = nullptr;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> hold(made);
    if (launcher == nullptr || owner != ::getpid()) {
      launcher = new Launcher;
      owner = ::getpid();
    }
    return *launcher;
  }
  Result<pid_t, int> run(std::function<Result<pid_t, int>()> job) {
    std::packaged_task<Result<pid_t, int>()> task(std::move(job));
    auto result = task.get_future();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      jobs_.push_back(std::move(task));
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  Launcher() {
    std::thread([this] {
      while (true) {
        std::unique_lock<std::mutex> hold(mutex_);
        ready_.wait(hold, [this] { return !jobs_.empty(); });
        auto task = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        task();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<Result<pid_t, int>()>> jobs_;
};

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

/// Waits up to `bound` for the process behind `pidfd` to end; true when it has.
bool ended_within(int pidfd, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool socket_answers(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, p.data(), p.size());
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return s && ::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

/// Sends `signal` to the process behind `pidfd` (never to a pid that was reused meanwhile).
void signal_pidfd(int pidfd, int signal) {
  ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

}  // namespace

/// The child's output, read on a thread of its own until every writer has closed the pipe.
struct Child::Output {
  std::mutex mutex;
  std::string last;  // under mutex
  std::thread reader;

  void read_all(UniqueFd fd) {
    std::string line;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          if (line.size() < kMostLineBytes) line += buffer[i];
          continue;
        }
        keep(line);
        line.clear();
      }
    }
    keep(line);
  }
  void keep(const std::string& line) {
    const std::string_view trimmed = text::trim_space(line);
    if (trimmed.empty()) return;
    std::lock_guard<std::mutex> hold(mutex);
    last = text::lossy_utf8(trimmed);
  }
  std::string last_line() {
    std::lock_guard<std::mutex> hold(mutex);
    return last;
  }
};

uint64_t kill_fallbacks() {
  return kills.load();
}

Result<std::unique_ptr<Child>, std::string> start_child(const ChildLaunch& launch) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(error_text(errno));
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  // The parent-death signal is set in the child by setpriv, which then becomes the program.
  process::Command command{
      {"setpriv", "--pdeathsig", "TERM", "--", launch.program}, launch.setpriv, launch.env};
  command.argv.insert(command.argv.end(), launch.args.begin(), launch.args.end());
  auto started = Launcher::get().run([&]() -> Result<pid_t, int> {
    // Its own process group: a terminal's ^C goes to the daemon, which stops it in order.
    process::Spawn spawn(POSIX_SPAWN_SETPGROUP);
    spawn.null(STDIN_FILENO);
    spawn.dup(write_end.get(), STDOUT_FILENO);
    spawn.dup(write_end.get(), STDERR_FILENO);
    return spawn.start(command);
  });
  write_end.reset();
  if (!started) return Err(error_text(started.error()));

  auto child = std::unique_ptr<Child>(new Child);
  child->pid_ = *started;
  child->launch_ = launch;
  child->output_ = std::make_shared<Child::Output>();
  try {
    child->output_->reader =
        std::thread([out = child->output_, fd = std::move(read_end)]() mutable {
          out->read_all(std::move(fd));
        });
  } catch (const std::system_error& e) {
    child->stop();
    return Err(std::string(e.what()));
  }
  if (!launch.record.empty()) {
    (void)files::replace_file(launch.record, std::to_string(child->pid_) + "\n", 0600);
  }

  const auto end = Clock::now() + launch.ready_bound;
  while (true) {
    int status = 0;
    if (::waitpid(child->pid_, &status, WNOHANG) == child->pid_) {
      child->stopped_ = true;
      if (child->output_->reader.joinable()) child->output_->reader.join();
      std::error_code ec;
      if (!launch.record.empty()) fs::remove(launch.record, ec);
      const std::string last = child->output_->last_line();
      return Err(last.empty() ? status_text(status) : last);
    }
    if (socket_answers(launch.socket)) return child;
    if (Clock::now() >= end) {
      child->stop();
      return Err("no answer on " + text::lossy_utf8(launch.socket.native()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Child::stop() {
  if (stopped_) return false;
  stopped_ = true;
  bool killed = false;
  UniqueFd pidfd(pidfd_open(pid_));
  if (pidfd) {
    signal_pidfd(pidfd.get(), SIGTERM);
    if (!ended_within(pidfd.get(), launch_.stop_bound)) {
      signal_pidfd(pidfd.get(), SIGKILL);
      killed = true;
      kills.fetch_add(1);
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (output_ && output_->reader.joinable()) output_->reader.join();
  std::error_code ec;
  if (!launch_.record.empty()) fs::remove(launch_.record, ec);
  return killed;
}

Child::~Child() {
  stop();
}

bool runs(pid_t pid, const std::string& program, const std::vector<std::string>& args) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  const fs::path exe = fs::read_symlink(proc + "/exe", ec);
  if (ec) return false;
  const fs::path wanted = fs::weakly_canonical(program, ec);
  if (ec || exe != wanted) return false;
  std::string expected = program + '\0';
  for (const auto& a : args) expected += a + '\0';
  auto cmdline = files::read_file(proc + "/cmdline", 4096);
  return cmdline && *cmdline == expected;
}

namespace {

/// The parent pid of `pid`, from /proc, or -1.
pid_t parent_of(pid_t pid) {
  auto status = files::read_file("/proc/" + std::to_string(pid) + "/status", 1 << 16);
  if (!status) return -1;
  const size_t at = status->find("\nPPid:");
  if (at == std::string::npos) return -1;
  const std::string_view rest = text::trim_space(
      std::string_view(*status).substr(at + 6, status->find('\n', at + 1) - at - 6));
  auto n = text::parse_decimal(rest, INT32_MAX);
  return n ? static_cast<pid_t>(*n) : -1;
}

}  // namespace

void sweep(const fs::path& record_dir, const std::optional<std::string>& program) {
  std::error_code ec;
  fs::directory_iterator it(record_dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kRecordPrefix) || !name.ends_with(kRecordSuffix)) continue;
    const std::string iface =
        name.substr(std::strlen(kRecordPrefix),
                    name.size() - std::strlen(kRecordPrefix) - std::strlen(kRecordSuffix));
    auto content = files::read_file(entry.path(), 32);
    auto pid = content ? text::parse_decimal(text::trim_space(*content), INT32_MAX) : std::nullopt;
    if (pid && *pid > 1 && program) {
      UniqueFd pidfd(pidfd_open(static_cast<pid_t>(*pid)));
      // Opened first, checked second: the pidfd keeps naming this process even if it ends and
      // its pid is reused before the signal. A child of this process is a live tunnel's.
      if (pidfd && parent_of(static_cast<pid_t>(*pid)) != ::getpid() &&
          runs(static_cast<pid_t>(*pid), *program, {"-f", iface})) {
        signal_pidfd(pidfd.get(), SIGTERM);
        if (!ended_within(pidfd.get(), std::chrono::seconds(2))) {
          signal_pidfd(pidfd.get(), SIGKILL);
          kills.fetch_add(1);
          (void)ended_within(pidfd.get(), std::chrono::seconds(1));
        }
      }
    }
    fs::remove(entry.path(), ec);
  }
}

Result<utun::RunningDevicePtr, std::string> start_device(const fs::path& record_dir,
                                                         const Programs& programs,
                                                         const std::string& iface, int threads) {
  ChildLaunch launch;
  launch.setpriv = programs.setpriv;
  launch.program = programs.wireguard_go;
  launch.args = {"-f", iface};
  // Nothing of the daemon's own environment: the device needs only these.
  launch.env = {"WG_PROCESS_FOREGROUND=1", "LOG_LEVEL=error",
                "GOMAXPROCS=" + std::to_string(threads)};
  launch.socket = fs::path(kSocketDir) / (iface + ".sock");
  launch.record = record_dir / (kRecordPrefix + iface + kRecordSuffix);
  auto child = start_child(launch);
  if (!child) return Err(std::move(child).error());
  return utun::RunningDevicePtr(std::move(*child));
}

}  // namespace vexo::wireguard_go
