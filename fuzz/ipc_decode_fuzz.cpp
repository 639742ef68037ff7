// decode over arbitrary bytes, as the daemon gets them from any local process: it must never crash,
// and whatever it accepts must encode into a line that decodes to the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo::ipc;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto request = decode<Request>(line)) {
    std::string once = encode(*request);
    auto again = decode<Request>(once);
    if (!again || encode(*again) != once) std::abort();
  }
  if (auto response = decode<Response>(line)) {
    std::string once = encode(*response);
    auto again = decode<Response>(once);
    if (!again || !(*again == *response)) std::abort();
  }
  (void)decode<std::vector<Country>>(line);
  return 0;
}
