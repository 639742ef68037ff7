// The multi-call program that answers macOS tool names on Linux. Each tool accepts exactly the
// argument forms the daemon and its scripts use, carries them out with Linux means and refuses
// any other form with a clear message and exit status 2. One file per tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexo::macos_tools {

/// The arguments after the tool's name.
using Args = std::vector<std::string>;

/// One tool: its macOS name and its entry point, which returns the exit status.
struct Tool {
  std::string_view name;
  int (*run)(const Args& args);
};

/// Every tool of the program, in the order the usage text lists them.
const std::vector<Tool>& tools();

/// The tool named `name`, or null.
const Tool* find_tool(std::string_view name);

int ditto(const Args& args);
int ifconfig(const Args& args);
int plutil(const Args& args);
int route(const Args& args);
int pfctl_tool(const Args& args);
int scutil_tool(const Args& args);
int networksetup(const Args& args);
int dscacheutil(const Args& args);
int killall(const Args& args);
int security(const Args& args);
int open_tool(const Args& args);

/// Exit status of a refused command line.
inline constexpr int kUsageStatus = 2;

/// Writes "{tool}: unsupported arguments: ..." and the accepted forms to standard error and
/// returns kUsageStatus.
int refuse(std::string_view tool, const Args& args, std::string_view accepted_forms);

/// Runs `argv` (argv[0] is looked up in PATH) as a child with standard input from the null device
/// and both outputs on this program's standard error; waits for it. Returns its exit status, 128 +
/// the signal when a signal ended it, or 127 when it could not be started (already reported).
int run_child(const std::vector<std::string>& argv);

/// The file of a Linux system program (`ip`, ...) from the fixed system folders, never from PATH,
/// so that a stand-in can never end up running itself or a planted program; `name` itself when
/// none of the folders has it (the run then fails and says so).
std::string system_program(std::string_view name);

/// Runs `argv` as run_child does, argv[0] found with system_program, except that the child's
/// standard output is collected into `*out`; its standard error stays this program's.
int run_capture(const std::vector<std::string>& argv, std::string* out);

/// Runs `argv` (argv[0] found with system_program) with `input` written whole to its standard
/// input, which is then closed, and both outputs on this program's standard error; waits for it.
/// Returns as run_child does.
int run_child(const std::vector<std::string>& argv, const std::string& input);

/// Runs each command in turn with run_child (argv[0] found with system_program) and stops at the
/// first that fails: 0 when all succeed, else 1 after naming the failed command on standard error.
int run_all(std::string_view tool, const std::vector<std::vector<std::string>>& commands);

}  // namespace vexo::macos_tools
