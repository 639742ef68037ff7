// The start-up clean-up of network-service DNS settings that an earlier run left pointing only
// at this daemon's resolvers.
#include <arpa/inet.h>

#include <cstring>

#include "daemon/dns/dns.h"
#include "daemon/sys.h"
#include "daemon/utf8.h"

namespace vexo::dns {
namespace {

struct Address {
  int family = 0;
  unsigned char bytes[16] = {};
  bool operator==(const Address& o) const {
    return family == o.family && std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
  }
};

std::optional<Address> parse(std::string_view text) {
  const std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  Address a;
  for (int af : {AF_INET, AF_INET6}) {
    if (::inet_pton(af, s.c_str(), a.bytes) == 1) {
      a.family = af;
      return a;
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    out.push_back(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
  }
  return out;
}

}  // namespace

bool only_ours(std::string_view answer, const std::vector<std::string>& ours) {
  std::vector<Address> known;
  for (const std::string& o : ours) {
    if (auto a = parse(o)) known.push_back(*a);
  }
  bool any = false;
  for (std::string_view line : lines_of(answer)) {
    line = utf8::trim_space(line);
    if (line.empty()) continue;
    any = true;
    const auto a = parse(line);
    if (!a) return false;
    bool found = false;
    for (const Address& k : known) found = found || k == *a;
    if (!found) return false;
  }
  return any;
}

void clean_saved_settings(const std::vector<std::string>& ours) {
  auto listed = sys::run("networksetup", {"-listallnetworkservices"});
  if (!listed) return;
  const auto lines = lines_of(listed->out);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view name = lines[i];
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    const std::string service(utf8::trim_space(name));
    if (service.empty()) continue;
    auto servers = sys::run("networksetup", {"-getdnsservers", service});
    if (!servers || !only_ours(servers->out, ours)) continue;
    (void)sys::run("networksetup", {"-setdnsservers", service, "Empty"});
  }
}

}  // namespace vexo::dns
