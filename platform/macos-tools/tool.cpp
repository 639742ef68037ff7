/*
 * Holds the table that maps a macOS tool name to its function, and the helpers for refusing
 * arguments and running Linux programs. Both run_child forms and run_capture go through one
 * private run, differing in how argv[0] is found, what the child is fed and where its output goes.
 * run_all builds on the plain run_child and folds its statuses into 0 or 1, while refuse accounts
 * for 2.
 */
#include "platform/macos-tools/tool.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/core/base/process.h"

namespace vexo::macos_tools {

// Built on the first call and constant afterwards, so the pointers find_tool returns stay valid.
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

// No newline is added after `accepted_forms`, so the text must bring its own. With no arguments,
// ditto would print "ditto: unsupported arguments: (none)".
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

namespace {

/// Runs `argv` (argv[0] found with system_program when `resolve`, else looked up in PATH) with
/// its standard output captured into `*out`, or on our standard error when `out` is null, and
/// `input` (when given) on its standard input. The status as run_child gives it.
int run(const std::vector<std::string>& argv, bool resolve, std::string* out,
        const std::optional<std::string>& input) {
  process::Command command{argv, resolve ? system_program(argv[0]) : std::string(), std::nullopt};
  process::Spawn spawn;
  process::CollectOptions options;
  options.input = input;
  options.err = process::Output::Keep;
  if (out == nullptr) {
    // Keeps the child's chatter out of this program's standard output, which a caller may be
    // reading as the tool's answer.
    spawn.dup(STDERR_FILENO, STDOUT_FILENO);
    options.out = process::Output::Keep;
  }
  const auto ran = process::collect(spawn, command, options);
  if (!ran) {
    const char* what = ran.error().step == process::CollectError::Step::Start ? "run" : "feed";
    std::fprintf(stderr, "cannot %s %s: %s\n", what, argv[0].c_str(),
                 std::strerror(ran.error().error));
    return 127;
  }
  // Appends, so text already in `*out` survives, and does so even when the child failed.
  if (out != nullptr) *out += ran->out;
  return ran->status < 0 ? 127 : ran->status;
}

}  // namespace

int run_child(const std::vector<std::string>& argv) {
  return run(argv, false, nullptr, std::nullopt);
}

std::string system_program(std::string_view name) {
  // The first folder that has an executable wins: a program in both /usr/sbin and /bin is taken
  // from /usr/sbin.
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string file = dir + std::string(name);
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string(name);
}

int run_capture(const std::vector<std::string>& argv, std::string* out) {
  return run(argv, true, out, std::nullopt);
}

int run_child(const std::vector<std::string>& argv, const std::string& input) {
  return run(argv, true, nullptr, input);
}

// Commands that succeeded before the failure are not undone, and an empty list gives 0. Each
// command needs at least its program name, since argv[0] is read unchecked.
int run_all(std::string_view tool, const std::vector<std::vector<std::string>>& commands) {
  for (const auto& argv : commands) {
    std::vector<std::string> resolved = argv;
    // The copy takes the full path, while `argv` keeps the short name for the failure message.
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
