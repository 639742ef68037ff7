#include "platform/macos-tools/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace vexo::macos_tools {

const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = {{"ditto", ditto}, {"plutil", plutil}};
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

}  // namespace vexo::macos_tools
