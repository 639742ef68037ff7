// The request-head reader over any bytes a local client may send: it must never read outside
// them, and what it gives must be safe to put into a page: a site that passes the host-name
// rule, a path, and a continue path that starts with "/" and holds no markup or quote.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/dns/dns.h"
#include "daemon/warning/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  const std::string head(reinterpret_cast<const char*>(data), size);
  (void)warning::head_done(head);
  const warning::Request request = warning::parse_request(head);
  if (request.head != head || request.path.empty()) std::abort();
  if (request.site && !dns::valid_host(*request.site)) std::abort();
  const std::string path = warning::continue_path(request.path);
  if (path.empty() || path[0] != '/' ||
      path.find_first_of(std::string_view("<> \"'")) != std::string::npos) {
    std::abort();
  }
  if (auto token = warning::continue_token(request.path)) {
    if (!request.path.ends_with(*token) ||
        request.path.size() != warning::kContinuePrefix.size() + token->size()) {
      std::abort();
    }
  }
  return 0;
}
