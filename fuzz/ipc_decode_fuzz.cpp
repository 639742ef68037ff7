// decode over arbitrary bytes, as the daemon gets them from any local process: it must never crash,
// it must agree with the exact reader on every line (same message read, or same failure text), and
// whatever it accepts must encode into a line that decodes to the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/ipc/ipc.h"
#include "app/core/ipc/ipc_decode_exact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo::ipc;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = decode<Request>(line);
  auto exact_request = internal::decode_request_exact(line);
  if (bool(request) != bool(exact_request)) std::abort();
  if (request) {
    std::string once = encode(*request);
    if (encode(*exact_request) != once) std::abort();
    auto again = decode<Request>(once);
    if (!again || encode(*again) != once) std::abort();
  } else if (request.error() != exact_request.error()) {
    std::abort();
  }
  auto response = decode<Response>(line);
  auto exact_response = internal::decode_response_exact(line);
  if (bool(response) != bool(exact_response)) std::abort();
  if (response) {
    if (!(*response == *exact_response)) std::abort();
    std::string once = encode(*response);
    auto again = decode<Response>(once);
    if (!again || !(*again == *response)) std::abort();
  } else if (response.error() != exact_response.error()) {
    std::abort();
  }
  (void)decode<std::vector<Country>>(line);
  return 0;
}
