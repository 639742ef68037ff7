// The ClientHello server-name reader over any bytes: it must never read outside its buffer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "daemon/warning/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vexo::warning::client_hello_name(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
