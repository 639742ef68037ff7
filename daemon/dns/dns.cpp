#include "daemon/dns/dns.h"

namespace vexo::dns {

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.find('.') == std::string_view::npos) return false;
  if (host.front() == '-' || host.front() == '.') return false;
  if (host.find("..") != std::string_view::npos) return false;
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vexo::dns
