// What the tunnel module's files share: the folder of sockets and name files, and the device
// factory, both replaceable by tests.
#pragma once

#include <filesystem>

#include "daemon/utun/device.h"

namespace vexo::utun {

/// kRunDir, or the test's folder.
std::filesystem::path run_dir();
/// The real wireguard-go devices, or the test's.
DeviceFactory device_factory();

}  // namespace vexo::utun
