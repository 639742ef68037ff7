// pfctl: the kill switch's anchor as an nftables table of our own. Accepted forms:
//   pfctl -s rules                      print the main ruleset (it always evaluates our anchor)
//   pfctl -f /etc/pf.conf               reload the main ruleset (nothing to do on Linux)
//   pfctl -a com.apple/vexo -f -        replace the anchor's rules with those on standard input
//   pfctl -a com.apple/vexo -F all      empty the anchor
//   pfctl -E                            take a reference on the packet filter, print its token
//   pfctl -X <token>                    release that reference
#include "platform/macos-tools/pfctl.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/core/base/ip.h"
#include "app/core/base/random.h"
#include "app/core/base/text.h"
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {
namespace pfctl {
namespace {

constexpr std::string_view kForms =
    "  pfctl -s rules\n"
    "  pfctl -f /etc/pf.conf\n"
    "  pfctl -a com.apple/vexo -f -      (rules on standard input)\n"
    "  pfctl -a com.apple/vexo -F all\n"
    "  pfctl -E\n"
    "  pfctl -X <token>\n";

using Words = std::vector<std::string_view>;

bool starts(const Words& w, const Words& prefix) {
  if (w.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (w[i] != prefix[i]) return false;
  }
  return true;
}

/// A decimal port 1 to 65535 without leading zeros.
std::optional<unsigned> port(std::string_view s) {
  if (s.empty() || s.size() > 5 || s[0] == '0') return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return v;
}

/// An address of `family` ("inet" or "inet6"), optionally with "/prefix", in canonical text
/// (host bits cleared, "/prefix" left out for a single address).
std::optional<std::string> network(std::string_view family, std::string_view item,
                                   bool allow_prefix) {
  if (!allow_prefix && item.find('/') != std::string_view::npos) return std::nullopt;
  const auto net = ip::Network::parse(item);
  if (!net || net->address.is_v4() != (family == "inet")) return std::nullopt;
  const ip::Network clean = net->masked();
  if (clean.prefix == clean.address.bits()) return clean.address.text();
  return clean.text();
}

/// "{ a, b, c }" starting at w[at]; the nft set text, and `at` moved past "}".
std::optional<std::string> address_set(const Words& w, size_t& at, std::string_view family) {
  if (at >= w.size() || w[at] != "{") return std::nullopt;
  ++at;
  std::string set;
  while (true) {
    if (at >= w.size()) return std::nullopt;
    std::string_view item = w[at++];
    const bool more = !item.empty() && item.back() == ',';
    if (more) item.remove_suffix(1);
    auto net = network(family, item, true);
    if (!net) return std::nullopt;
    set += (set.empty() ? "" : ", ") + *net;
    if (!more) break;
  }
  if (at >= w.size() || w[at] != "}") return std::nullopt;
  ++at;
  return "{ " + set + " }";
}

std::string_view daddr(std::string_view family) {
  return family == "inet" ? "ip daddr" : "ip6 daddr";
}

bool is_family(std::string_view s) {
  return s == "inet" || s == "inet6";
}

std::optional<std::string> translate(const Words& w) {
  if (w == Words{"pass", "quick", "on", "lo0", "all", "no", "state"}) {
    return "oifname \"lo\" accept";
  }
  if (w == Words{"block", "drop", "out", "quick", "all"}) return "counter drop";
  if (!starts(w, {"pass", "out", "quick"}) && !starts(w, {"block", "drop", "out", "quick"})) {
    return std::nullopt;
  }
  const bool pass = w[0] == "pass";
  size_t at = pass ? 3 : 4;
  // pass out quick on <interface> all
  if (pass && w.size() == 6 && w[3] == "on" && text::interface_name(w[4]) && w[5] == "all") {
    return "oifname \"" + std::string(w[4]) + "\" accept";
  }
  if (at >= w.size() || !is_family(w[at])) return std::nullopt;
  const std::string_view family = w[at++];
  // pass out quick inet proto udp from any port 68 to any port 67
  if (pass && family == "inet" && w.size() == 14 &&
      starts(Words(w.begin() + 4, w.end()), {"proto", "udp", "from", "any", "port"}) &&
      w[10] == "to" && w[11] == "any" && w[12] == "port") {
    auto from = port(w[9]), to = port(w[13]);
    if (!from || !to) return std::nullopt;
    return "meta nfproto ipv4 udp sport " + std::to_string(*from) + " udp dport " +
           std::to_string(*to) + " accept";
  }
  // pass out quick <family> proto udp|tcp from any to <address> port <port>
  if (pass && w.size() == 12 && w[4] == "proto" && (w[5] == "udp" || w[5] == "tcp") &&
      w[6] == "from" && w[7] == "any" && w[8] == "to" && w[10] == "port") {
    auto address = network(family, w[9], false);
    auto p = port(w[11]);
    if (!address || !p) return std::nullopt;
    return std::string(daddr(family)) + " " + *address + " " + std::string(w[5]) + " dport " +
           std::to_string(*p) + " accept";
  }
  // pass out quick <family> from any to { ... }
  if (pass && w.size() > 7 && w[4] == "from" && w[5] == "any" && w[6] == "to") {
    at = 7;
    auto set = address_set(w, at, family);
    if (!set || at != w.size()) return std::nullopt;
    return std::string(daddr(family)) + " " + *set + " accept";
  }
  // block drop out quick <family> proto { udp tcp } from any to { ... } port <port>
  if (!pass && w.size() > 13 && w[5] == "proto" && w[6] == "{" && w[7] == "udp" && w[8] == "tcp" &&
      w[9] == "}" && w[10] == "from" && w[11] == "any" && w[12] == "to") {
    at = 13;
    auto set = address_set(w, at, family);
    if (!set || at + 2 != w.size() || w[at] != "port") return std::nullopt;
    auto p = port(w[at + 1]);
    if (!p) return std::nullopt;
    return std::string(daddr(family)) + " " + *set + " meta l4proto { udp, tcp } th dport " +
           std::to_string(*p) + " drop";
  }
  return std::nullopt;
}

}  // namespace

Translation nft_rule(std::string_view line) {
  auto rule = translate(text::words(line));
  if (!rule) return {"", "pfctl: rule not supported here: " + std::string(line)};
  return {*rule, ""};
}

Translation nft_load(std::string_view rules) {
  std::string body;
  size_t number = 0;
  for (std::string_view line : text::lines(rules)) {
    ++number;
    if (text::words(line).empty()) continue;
    Translation t = nft_rule(line);
    if (!t.ok()) return {"", "pfctl: line " + std::to_string(number) + ": " + t.error.substr(7)};
    body += "\t\t" + t.batch + "\n";
  }
  auto chain = [&](std::string_view name) {
    return "\tchain " + std::string(name) + " {\n\t\ttype filter hook " + std::string(name) +
           " priority filter; policy accept;\n" + body + "\t}\n";
  };
  return {nft_flush() + "table inet vexo {\n" + chain("output") + chain("forward") + "}\n", ""};
}

std::string nft_flush() {
  // Declaring the table first makes the delete succeed when it was not there.
  return "table inet vexo\ndelete table inet vexo\n";
}

}  // namespace pfctl

namespace {

int run_nft(const std::string& batch) {
  const int status = run_child({"nft", "-f", "-"}, batch);
  if (status == 0) return 0;
  std::fprintf(stderr, "pfctl: error: nft ended with status %d\n", status);
  return 1;
}

bool token_text(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int pfctl_tool(const Args& args) {
  const std::string anchor(pfctl::kAnchor);
  if (args == Args{"-s", "rules"}) {
    // The main ruleset of this system is nftables itself, which always reaches our table.
    std::printf("anchor \"com.apple/*\" all fragment reassemble\n");
    return 0;
  }
  if (args == Args{"-f", "/etc/pf.conf"}) return 0;
  if (args == Args{"-a", anchor, "-f", "-"}) {
    const std::string rules(std::istreambuf_iterator<char>(std::cin), {});
    const pfctl::Translation t = pfctl::nft_load(rules);
    if (!t.ok()) {
      std::fprintf(stderr, "%s\n", t.error.c_str());
      return 1;
    }
    return run_nft(t.batch);
  }
  if (args == Args{"-a", anchor, "-F", "all"}) return run_nft(pfctl::nft_flush());
  if (args == Args{"-E"}) {
    // The table filters as soon as it exists; the token only completes the reference protocol.
    const auto token = random::value<uint64_t>();
    if (!token) {
      std::fprintf(stderr, "pfctl: no token: %s\n", std::strerror(token.error()));
      return 1;
    }
    std::fprintf(stderr, "pf enabled\nToken : %llu\n",
                 static_cast<unsigned long long>(*token % 10000000000000000000ull));
    return 0;
  }
  if (args.size() == 2 && args[0] == "-X" && token_text(args[1])) {
    std::fprintf(stderr, "pf not disabled\n");
    return 0;
  }
  return refuse("pfctl", args, pfctl::kForms);
}

}  // namespace vexo::macos_tools
