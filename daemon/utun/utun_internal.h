// What the tunnel module's files share: the folder of sockets and name files, and the device
// factory, both replaceable by tests.
#pragma once

#include <filesystem>

#include "platform/wireguard-go/device.h"

namespace vexo::utun {

/// kRunDir, or the test's folder.
std::filesystem::path run_dir();
/// The real wireguard-go factory, or the test's.
wireguard_go::Factory device_factory();

}  // namespace vexo::utun
