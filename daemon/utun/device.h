// The userspace WireGuard device behind a tunnel, as the tunnel module sees it: something that
// runs while it is held. Dropping it stops the device, and the interface and control socket go
// with it. The daemon's devices come from the wireguard-go launcher; tests put a fake factory in
// its place (ScopedDevices).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/base/result.h"

namespace vexo::utun {

/// A running device. The destructor stops it and returns when it has ended.
class RunningDevice {
 public:
  virtual ~RunningDevice() = default;
};
using RunningDevicePtr = std::unique_ptr<RunningDevice>;

/// Makes a device on the interface `iface` with `threads` worker threads, ready when this
/// returns (its control socket answers). The error describes why it could not be made.
using DeviceFactory =
    std::function<Result<RunningDevicePtr, std::string>(const std::string& iface, int threads)>;

}  // namespace vexo::utun
