/*
 * Maps tool names to their entry functions and provides the process helpers for running Linux
 * programs. Both run_child forms and run_capture go through start and then wait_for, while run_all
 * looks up each program and uses the run_child without input. A child that cannot be started or
 * waited for reads as 127; run_all turns any failure into 1. Where a pipe is used, it is drained
 * or filled and then closed before the wait, as parent and child could otherwise block on each
 * other.
 */
#include "platform/macos-tools/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// POSIX leaves this declaration to the program; start passes it on so that children inherit our
// environment.
extern char** environ;

namespace vexo::macos_tools {

const std::vector<Tool>& tools() {
  // Built on the first call and kept until exit, so the pointers find_tool returns into it stay
  // valid.
  static const std::vector<Tool> all = {{"ditto", ditto},
                                        {"ifconfig", ifconfig},
                                        {"plutil", plutil},
                                        {"route", route},
                                        {"pfctl", pfctl_tool},
                                        {"scutil", scutil_tool},
                                        {"networksetup", networksetup},
                                        {"dscacheutil", dscacheutil},
                                        {"killall", killall},
                                        {"security", security},
                                        {"open", open_tool}};
  return all;
}

const Tool* find_tool(std::string_view name) {
  for (const Tool& t : tools()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

int refuse(std::string_view tool, const Args& args, std::string_view accepted_forms) {
  std::string line(tool);
  line += ": unsupported arguments:";
  if (args.empty()) line += " (none)";
  for (const std::string& a : args) line += " " + a;
  // The views need not end in a null character, so each is printed with an explicit length.
  std::fprintf(stderr, "%s\n%.*s: accepted forms on this system:\n%.*s", line.c_str(),
               static_cast<int>(tool.size()), tool.data(), static_cast<int>(accepted_forms.size()),
               accepted_forms.data());
  return kUsageStatus;
}

namespace {

/// The child's exit status, 128 + the signal that ended it, or 127 when it cannot be waited for.
int wait_for(pid_t pid, const char* program) {
  int status = 0;
  // A signal handler can interrupt the wait while the child still runs, so EINTR means trying
  // again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "cannot wait for %s: %s\n", program, std::strerror(errno));
      return 127;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, reads as 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

/// Starts `argv` (argv[0] found with system_program when `resolve`) with its standard input the
/// null device, or the read end of `*input_fd` when given, and its standard output on our standard
/// error, or the write end of `*output_fd` when given. The child's ends are closed here; the pid,
/// or -1 after saying why on standard error (our ends closed too).
pid_t start(const std::vector<std::string>& argv, bool resolve, int* input_fd, int* output_fd) {
  // The pointers in cargv refer to the strings of this copy, so it must stay alive and unchanged
  // until the spawn call returns.
  std::vector<std::string> resolved = argv;
  if (resolve) resolved[0] = system_program(argv[0]);
  std::vector<char*> cargv;
  for (const std::string& a : resolved) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  int fds[2] = {-1, -1};
  // One pipe serves one direction, so callers give at most one of the two pointers. Close-on-exec
  // keeps our end out of the child: a child holding the write end of its own input would never see
  // end of file. The dup2 copies lose that flag and stay open.
  if ((input_fd || output_fd) && ::pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd) {
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // Without a capture, the child's output goes to standard error, which keeps it out of the tool's
  // own standard output.
  posix_spawn_file_actions_adddup2(&actions, output_fd ? fds[1] : STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without a slash, so a full path from run_all is
  // used as it stands.
  const int rc = resolve ? posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ)
                         : posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without a pipe this is -1, which the check before closing relies on.
  const int ours = input_fd ? fds[1] : fds[0];
  if (input_fd || output_fd) ::close(input_fd ? fds[0] : fds[1]);
  if (rc != 0) {
    if (ours >= 0) ::close(ours);
    // The spawn functions return the error number instead of setting errno.
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(rc));
    return -1;
  }
  if (input_fd) *input_fd = ours;
  if (output_fd) *output_fd = ours;
  return pid;
}

}  // namespace

int run_child(const std::vector<std::string>& argv) {
  const pid_t pid = start(argv, false, nullptr, nullptr);
  return pid < 0 ? 127 : wait_for(pid, argv[0].c_str());
}

std::string system_program(std::string_view name) {
  // The first executable match in this fixed order wins, whatever PATH says; with no match the
  // bare name comes back.
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string file = dir + std::string(name);
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string(name);
}

int run_capture(const std::vector<std::string>& argv, std::string* out) {
  int fd = -1;
  const pid_t pid = start(argv, true, nullptr, &fd);
  if (pid < 0) return 127;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output is added to what the caller's string already holds; it is not cleared first.
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return wait_for(pid, argv[0].c_str());
}

int run_child(const std::vector<std::string>& argv, const std::string& input) {
  int fd = -1;
  const pid_t pid = start(argv, true, &fd, nullptr);
  if (pid < 0) return 127;
  // A child that stops reading early reports its own failure; a broken pipe must not end us.
  std::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < input.size()) {
    // A write may take only part of the input, so done marks where the next one resumes. Closing
    // the pipe afterwards gives the child its end of file.
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return wait_for(pid, argv[0].c_str());
}

bool interface_name(std::string_view s) {
  // A name of 15 characters passes and one of 16 does not, as Linux keeps interface names in 16
  // bytes including the final null.
  if (s.empty() || s.size() > 15) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '=' || c == '+' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int run_all(std::string_view tool, const std::vector<std::vector<std::string>>& commands) {
  for (const auto& argv : commands) {
    // Resolving a copy leaves argv as given, so the failure message shows the short program name.
    std::vector<std::string> resolved = argv;
    resolved[0] = system_program(argv[0]);
    const int status = run_child(resolved);
    if (status == 0) continue;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    // Status 2 is kept for refused forms, so every failure of the Linux tool reads as 1.
    std::fprintf(stderr, "%.*s: %s ended with status %d\n", static_cast<int>(tool.size()),
                 tool.data(), line.c_str(), status);
    // The first failure stops the sequence; commands that already ran are not undone.
    return 1;
  }
  return 0;
}

}  // namespace vexo::macos_tools
