#include "platform/macos-tools/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace vexo::macos_tools {

const std::vector<Tool>& tools() {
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
  std::fprintf(stderr, "%s\n%.*s: accepted forms on this system:\n%.*s", line.c_str(),
               static_cast<int>(tool.size()), tool.data(), static_cast<int>(accepted_forms.size()),
               accepted_forms.data());
  return kUsageStatus;
}

int run_child(const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(rc));
    return 127;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "cannot wait for %s: %s\n", cargv[0], std::strerror(errno));
      return 127;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

std::string system_program(std::string_view name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string file = dir + std::string(name);
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string(name);
}

int run_capture(const std::vector<std::string>& argv, std::string* out) {
  std::vector<std::string> resolved = argv;
  resolved[0] = system_program(argv[0]);
  std::vector<char*> cargv;
  for (const std::string& a : resolved) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
    return 127;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(rc));
    return 127;
  }
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int run_child(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<std::string> resolved = argv;
  resolved[0] = system_program(argv[0]);
  std::vector<char*> cargv;
  for (const std::string& a : resolved) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
    return 127;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(rc));
    return 127;
  }
  // A child that stops reading early reports its own failure; a broken pipe must not end us.
  std::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(pipe_fds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int run_all(std::string_view tool, const std::vector<std::vector<std::string>>& commands) {
  for (const auto& argv : commands) {
    std::vector<std::string> resolved = argv;
    resolved[0] = system_program(argv[0]);
    const int status = run_child(resolved);
    if (status == 0) continue;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    // Status 2 is kept for refused forms, so every failure of the Linux tool reads as 1.
    std::fprintf(stderr, "%.*s: %s ended with status %d\n", static_cast<int>(tool.size()),
                 tool.data(), line.c_str(), status);
    return 1;
  }
  return 0;
}

}  // namespace vexo::macos_tools
