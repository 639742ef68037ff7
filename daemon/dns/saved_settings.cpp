// The start-up clean-up of network-service DNS settings that an earlier run left pointing only
// at this daemon's resolvers.

#include "app/core/base/ip.h"
#include "app/core/base/text.h"
#include "daemon/dns/dns.h"
#include "daemon/sys.h"

namespace vexo::dns {
namespace {}  // namespace

// Both sides are parsed before they are compared, so spelling does not matter: "2001:DB8::53"
// matches "2001:db8::53". A line that is no address, such as the sentence networksetup prints for
// a service without servers, makes the answer false, and so does an answer of blank lines only.
bool only_ours(std::string_view answer, const std::vector<std::string>& ours) {
  std::vector<ip::Address> known;
  for (const std::string& o : ours) {
    if (auto a = ip::Address::parse(o)) known.push_back(*a);
  }
  bool any = false;
  for (std::string_view line : text::lines(answer)) {
    line = text::trim_space(line);
    if (line.empty()) continue;
    any = true;
    const auto a = ip::Address::parse(line);
    if (!a) return false;
    bool found = false;
    for (const ip::Address& k : known) found = found || k == *a;
    if (!found) return false;
  }
  return any;
}

void clean_saved_settings(const std::vector<std::string>& ours) {
  auto listed = sys::run("networksetup", {"-listallnetworkservices"});
  if (!listed) return;
  const auto lines = text::lines(listed->out);
  for (size_t i = 1; i < lines.size(); ++i) {
    // A leading asterisk marks a disabled service and is not part of the name that the later calls
    // need.
    std::string_view name = lines[i];
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    const std::string service(text::trim_space(name));
    if (service.empty()) continue;
    auto servers = sys::run("networksetup", {"-getdnsservers", service});
    if (!servers || !only_ours(servers->out, ours)) continue;
    (void)sys::run("networksetup", {"-setdnsservers", service, "Empty"});
  }
}

}  // namespace vexo::dns
