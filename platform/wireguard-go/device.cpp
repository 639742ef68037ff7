/*
 * Answers at once without starting, signalling or inspecting a process: the factory's callable and
 * start_child return an error text, runs returns false, and sweep leaves the record folder as it
 * is.
 */
#include "platform/wireguard-go/device.h"

namespace vexo::wireguard_go {

Factory real_factory(std::filesystem::path record_dir) {
  (void)record_dir;
  return [](const std::string&, int) -> Result<DevicePtr, std::string> {
    return Err(std::string("the wireguard-go device is not available yet"));
  };
}

void sweep(const std::filesystem::path& record_dir) {
  (void)record_dir;
}

Child::~Child() = default;

Result<std::unique_ptr<Child>, std::string> start_child(const ChildSpec&) {
  return Err(std::string("not available yet"));
}

bool runs(pid_t, const std::string&, const std::vector<std::string>&) {
  return false;
}

}  // namespace vexo::wireguard_go
