// The userspace WireGuard device as a supervised child process: wireguard-go started, watched and
// stopped by pid. It makes the tunnel module's RunningDevice; the tunnel module finds the programs
// (on the daemon's checked tool path) and makes the record folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/result.h"
#include "daemon/utun/device.h"

namespace vexo::wireguard_go {

/// The program files a device is started with.
struct Programs {
  std::string setpriv;       ///< sets the parent-death signal, then becomes the device
  std::string wireguard_go;  ///< the device itself
};

/// A device on the interface `iface` with `threads` worker threads, ready when this returns:
/// `wireguard-go -f <iface>` with its control socket in "/var/run/wireguard" and its pid recorded
/// in `record_dir` (which must exist) for `sweep`.
Result<utun::RunningDevicePtr, std::string> start_device(const std::filesystem::path& record_dir,
                                                         const Programs& programs,
                                                         const std::string& iface, int threads);

/// Stops every wireguard-go whose pid an earlier process recorded in `record_dir`, after checking
/// that the pid still runs the program file `wireguard_go` for that interface (none: nothing is
/// stopped), and removes the records.
void sweep(const std::filesystem::path& record_dir, const std::optional<std::string>& wireguard_go);

// ------------------------------------------------------------------------------------------------
// The supervision itself, for any program, public for the tests.

struct ChildLaunch {
  std::string setpriv;            ///< the setpriv program file that starts it
  std::string program;            ///< the program file, also its argv[0]
  std::vector<std::string> args;  ///< the arguments after argv[0]
  std::vector<std::string> env;   ///< the whole environment, "NAME=value"
  std::filesystem::path socket;   ///< ready once a connection to this Unix socket succeeds
  std::filesystem::path record;   ///< where the pid is kept while it runs (none if empty)
  std::chrono::milliseconds ready_bound{5000};
  std::chrono::milliseconds stop_bound{2000};  ///< TERM, then KILL after this
};

/// A started child: it dies with the daemon (parent-death signal), its output is read for its
/// whole life (the last line kept), and it is stopped by pid.
class Child : public utun::RunningDevice {
 public:
  ~Child() override;
  pid_t pid() const { return pid_; }
  /// Stops it (TERM, then KILL after the stop bound) and waits for it; true when the KILL was
  /// needed. Later calls do nothing.
  bool stop();

 private:
  friend Result<std::unique_ptr<Child>, std::string> start_child(const ChildLaunch& launch);
  struct Output;
  Child() = default;
  pid_t pid_ = -1;
  bool stopped_ = false;
  std::shared_ptr<Output> output_;
  ChildLaunch launch_;
};

/// How many stops in this process needed the KILL (a device that ignores TERM is a fault).
uint64_t kill_fallbacks();

/// Starts `launch` and waits until its socket answers. Errors: the program's last output line when
/// it ends first ("exited with status {n}" when it wrote nothing); "no answer on {socket}" after
/// the ready bound; the system's description when it cannot be started.
Result<std::unique_ptr<Child>, std::string> start_child(const ChildLaunch& launch);

/// Whether `pid` runs the program file `program` with exactly `args` (argv[0] being `program`),
/// as /proc tells.
bool runs(pid_t pid, const std::string& program, const std::vector<std::string>& args);

}  // namespace vexo::wireguard_go
