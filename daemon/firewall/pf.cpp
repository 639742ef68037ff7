/*
 * Turns a policy into packet filter rules and drives pfctl to load them, enable pf and undo both.
 * Applying first makes sure that the main ruleset reaches the anchor, then pipes the rule text to
 * pfctl, and only then enables pf and keeps the token it prints. Resetting flushes the anchor and
 * hands the token back. That token is the state the two share, and the lock covers it alone, not
 * the loading of rules.
 */
#include "daemon/firewall/pf.h"

#include "app/core/base/text.h"
#include "daemon/sys.h"
#include "vexo/build_settings.h"

namespace vexo::firewall {
namespace {

constexpr char kAnchor[] = "com.apple/vexo";
constexpr char kAnchorLine[] = "anchor \"com.apple/*\"";

/// "pass out quick <family> proto <proto> from any to <address> port <port>"
std::string pass_to(const ip::SocketAddress& e, const char* proto) {
  // The address goes in without brackets and apart from its port: [2001:db8::1]:51820 becomes "to
  // 2001:db8::1 port 51820".
  return std::string("pass out quick ") + (e.address.is_v6() ? "inet6" : "inet") + " proto " +
         proto + " from any to " + e.address.text() + " port " + std::to_string(e.port) + "\n";
}

bool evaluates_anchors() {
  // A pfctl that fails counts as a missing anchor, so apply tries its reload then too.
  auto shown = sys::run("pfctl", {"-s", "rules"});
  return shown && shown->out.find(kAnchorLine) != std::string::npos;
}

/// The rest of the first line of `text` that begins with "Token : ", trimmed.
std::optional<std::string> token_in(std::string_view text) {
  constexpr std::string_view kToken = "Token : ";
  for (const std::string_view line : text::lines(text)) {
    if (line.substr(0, kToken.size()) == kToken) {
      return std::string(text::trim_space(line.substr(kToken.size())));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ip::SocketAddress> endpoint_of_base(std::string_view base) {
  constexpr std::string_view kScheme = "https://";
  if (base.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  base.remove_prefix(kScheme.size());
  // Only one closing slash is dropped; what remains must parse whole as address and port, so a
  // longer path is refused.
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  auto endpoint = ip::SocketAddress::parse(base);
  if (!endpoint || endpoint->port == 0) return std::nullopt;
  return endpoint;
}

std::optional<ip::SocketAddress> api_endpoint() {
  return endpoint_of_base(build::kApiBase);
}

std::string rules_text(const Policy& policy) {
  std::string out = "pass quick on lo0 all no state\n";
  if (policy.tunnel) out += "pass out quick on " + *policy.tunnel + " all\n";
  if (policy.endpoint) out += pass_to(*policy.endpoint, "udp");
  if (policy.api_endpoint) out += pass_to(*policy.api_endpoint, "tcp");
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
  // The added line end keeps the last line of one stream from running into the first of the other.
  // Without a token line nothing is held, and the next apply runs -E again.
  token_ = token_in(enabled->out + "\n" + enabled->err);
  return Ok();
}

Result<void, std::string> Pf::reset() {
  auto flushed = sys::run("pfctl", {"-a", kAnchor, "-F", "all"});
  if (!flushed) return Err(flushed.error());
  NamedLock hold(token_lock_);
  std::optional<std::string> token = std::move(token_);
  // A moved-from optional still counts as set, so it is emptied here. This comes before -X, so a
  // failed release is not tried again.
  token_.reset();
  if (!token) return Ok();
  auto released = sys::run("pfctl", {"-X", *token});
  if (!released) return Err(released.error());
  return Ok();
}

}  // namespace vexo::firewall
