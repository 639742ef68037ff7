// Running a program as another, unprivileged user (through setpriv), the way a local attacker
// would run it, with pipes on its standard input and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexo::testing {

/// The user the attacks run as.
inline constexpr uid_t kNobody = 65534;

/// The command prefix that runs a program as `uid` (group the same number, no other groups).
std::vector<std::string> as_user(uid_t uid);

/// `args` run as `uid`, waited for: its exit status, or -1 when it did not end normally.
int run_as(uid_t uid, const std::vector<std::string>& args);

/// A program running as another user. Closing its input (or the destructor) tells it to end.
class UserProcess {
 public:
  UserProcess(uid_t uid, const std::vector<std::string>& args);
  ~UserProcess();  // closes the input, waits a little, then kills
  UserProcess(const UserProcess&) = delete;
  UserProcess& operator=(const UserProcess&) = delete;

  /// The next line it writes, without the line feed; none at its end or after `bound`.
  std::optional<std::string> read_line(std::chrono::milliseconds bound = std::chrono::seconds(20));
  /// Closes its input and waits for it: its exit status, or -1.
  int finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

/// The VmRSS of process `pid` in KiB, 0 when it cannot be read.
size_t resident_kib(pid_t pid);
/// The number of threads of process `pid`, 0 when it cannot be read.
size_t thread_count(pid_t pid);

}  // namespace vexo::testing
