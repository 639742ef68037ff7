#include "daemon/firewall/pf.h"

#include <arpa/inet.h>

#include "daemon/sys.h"
#include "daemon/utf8.h"
#include "vexo/build_settings.h"

namespace vexo::firewall {
namespace {

constexpr char kAnchor[] = "com.apple/vexo";
constexpr char kAnchorLine[] = "anchor \"com.apple/*\"";

std::string family(const Endpoint& e) {
  return e.ipv6() ? "inet6" : "inet";
}

bool evaluates_anchors() {
  auto shown = sys::run("pfctl", {"-s", "rules"});
  return shown && shown->out.find(kAnchorLine) != std::string::npos;
}

/// The rest of the first line of `text` that begins with "Token : ", trimmed.
std::optional<std::string> token_in(std::string_view text) {
  constexpr std::string_view kToken = "Token : ";
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    if (line.substr(0, kToken.size()) == kToken) {
      return std::string(utf8::trim_space(line.substr(kToken.size())));
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Endpoint> endpoint_of_base(std::string_view base) {
  constexpr std::string_view kScheme = "https://";
  if (base.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  base.remove_prefix(kScheme.size());
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const size_t colon = base.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(base.substr(0, colon));
  const std::string_view port_text = base.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  int af = AF_INET;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    af = AF_INET6;
  }
  if (host.find('\0') != std::string::npos) return std::nullopt;
  unsigned char raw[16];
  if (::inet_pton(af, host.c_str(), raw) != 1) return std::nullopt;
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(af, raw, text, sizeof text) == nullptr) return std::nullopt;
  return Endpoint{text, static_cast<uint16_t>(port)};
}

std::optional<Endpoint> api_endpoint() {
  return endpoint_of_base(build::kApiBase);
}

std::string rules_text(const Policy& policy) {
  std::string out = "pass quick on lo0 all no state\n";
  if (policy.tunnel) out += "pass out quick on " + *policy.tunnel + " all\n";
  if (policy.endpoint) {
    out += "pass out quick " + family(*policy.endpoint) + " proto udp from any to " +
           policy.endpoint->address + " port " + std::to_string(policy.endpoint->port) + "\n";
  }
  if (policy.api_endpoint) {
    out += "pass out quick " + family(*policy.api_endpoint) + " proto tcp from any to " +
           policy.api_endpoint->address + " port " + std::to_string(policy.api_endpoint->port) +
           "\n";
  }
  out += "pass out quick inet proto udp from any port 68 to any port 67\n";
  if (policy.allow_lan) {
    constexpr char kLan4[] = "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 }";
    constexpr char kLan6[] = "{ fe80::/10, fc00::/7 }";
    out += std::string("block drop out quick inet proto { udp tcp } from any to ") + kLan4 +
           " port 53\n";
    out += std::string("block drop out quick inet6 proto { udp tcp } from any to ") + kLan6 +
           " port 53\n";
    out += std::string("pass out quick inet from any to ") + kLan4 + "\n";
    out += std::string("pass out quick inet6 from any to ") + kLan6 + "\n";
  }
  if (!policy.bypass.empty()) {
    std::string list;
    for (const std::string& entry : policy.bypass) list += (list.empty() ? "" : ", ") + entry;
    out += "pass out quick inet from any to { " + list + " }\n";
  }
  out += "block drop out quick all\n";
  return out;
}

Result<void, std::string> Pf::apply(const Policy& policy) {
  if (!evaluates_anchors()) {
    auto reloaded = sys::run("pfctl", {"-f", "/etc/pf.conf"});
    if (!reloaded) return Err(reloaded.error());
    if (!evaluates_anchors()) {
      return Err(std::string("pf main ruleset does not evaluate com.apple anchors"));
    }
  }
  auto loaded = sys::run("pfctl", {"-a", kAnchor, "-f", "-"}, rules_text(policy));
  if (!loaded) return Err(loaded.error());

  NamedLock hold(token_lock_);
  if (token_) return Ok();
  auto enabled = sys::run("pfctl", {"-E"});
  if (!enabled) return Err(enabled.error());
  token_ = token_in(enabled->out + "\n" + enabled->err);
  return Ok();
}

Result<void, std::string> Pf::reset() {
  auto flushed = sys::run("pfctl", {"-a", kAnchor, "-F", "all"});
  if (!flushed) return Err(flushed.error());
  NamedLock hold(token_lock_);
  std::optional<std::string> token = std::move(token_);
  token_.reset();
  if (!token) return Ok();
  auto released = sys::run("pfctl", {"-X", *token});
  if (!released) return Err(released.error());
  return Ok();
}

}  // namespace vexo::firewall
