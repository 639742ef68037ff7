// The tunnel configuration reader over arbitrary bytes, as a server file or its run copy may hold
// them: it must never crash, and what it accepts must make a control-socket request that is
// one key=value per line with the closing empty line only at its end (no value can smuggle in
// a line of its own), with the endpoint of the one Endpoint rule.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/base/text.h"
#include "daemon/utun/conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto conf = utun::parse(text);
  if (conf) {
    const std::string request = utun::set_request(*conf);
    if (request.size() < 2 || request.compare(request.size() - 2, 2, "\n\n") != 0) std::abort();
    std::string_view body(request.data(), request.size() - 1);
    for (const std::string_view line : text::lines(body)) {
      if (line.empty() || line.find('=') == std::string_view::npos) std::abort();
    }
    auto endpoint = utun::find_endpoint(text).endpoint;
    if (!endpoint || !(*endpoint == conf->endpoint)) std::abort();
  }
  return 0;
}
