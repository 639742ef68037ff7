// The userspace WireGuard device behind a tunnel: wireguard-go as a supervised child process.
// The tunnel module holds a Device and asks nothing of it but to exist; dropping it stops the
// device, and the interface and control socket go with it. Tests put a fake Factory in its place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::wireguard_go {

/// A running device. The destructor stops it and returns when it has ended.
class Device {
 public:
  virtual ~Device() = default;
};
using DevicePtr = std::unique_ptr<Device>;

/// Makes a device on the interface `iface` with `threads` worker threads, ready when this
/// returns (its control socket answers). The error describes why it could not be made.
using Factory =
    std::function<Result<DevicePtr, std::string>(const std::string& iface, int threads)>;

/// The real factory: `wireguard-go -f <iface>` with its control socket in "/var/run/wireguard"
/// and its pid recorded in `record_dir` for `sweep`.
Factory real_factory(std::filesystem::path record_dir);

/// Stops every wireguard-go whose pid an earlier process recorded in `record_dir`, after checking
/// that the pid still runs that program for that interface, and removes the records.
void sweep(const std::filesystem::path& record_dir);

// ------------------------------------------------------------------------------------------------
// The supervision itself, for any program, public for the tests.

struct ChildLaunch {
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
class Child : public Device {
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
