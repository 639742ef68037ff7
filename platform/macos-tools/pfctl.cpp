// pfctl: the kill switch's anchor as an nftables table of our own. Accepted forms:
//   pfctl -s rules                      print the main ruleset (it always evaluates our anchor)
//   pfctl -f /etc/pf.conf               reload the main ruleset (nothing to do on Linux)
//   pfctl -a com.apple/vexo -f -        replace the anchor's rules with those on standard input
//   pfctl -a com.apple/vexo -F all      empty the anchor
//   pfctl -E                            take a reference on the packet filter, print its token
//   pfctl -X <token>                    release that reference
#include "platform/macos-tools/pfctl.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

/// The hooks the anchor's rules are in.
constexpr std::string_view kHooks[] = {"output", "forward"};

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

Translation nft_load(std::string_view rules, std::string_view generation, bool declare) {
  std::vector<std::string> statements;
  size_t number = 0;
  for (std::string_view line : text::lines(rules)) {
    ++number;
    if (text::words(line).empty()) continue;
    Translation t = nft_rule(line);
    if (!t.ok()) return {"", "pfctl: line " + std::to_string(number) + ": " + t.error.substr(7)};
    statements.push_back(t.batch);
  }
  statements.push_back("accept");
  std::string batch;
  if (declare) {
    batch += "table inet vexo {\n";
    for (std::string_view hook : kHooks) {
      batch += "\tchain " + std::string(hook) + " {\n\t\ttype filter hook " + std::string(hook) +
               " priority filter; policy accept;\n\t}\n";
    }
    batch += "}\n";
  }
  // Commands, not a table block: without the table they fail before anything is made, which
  // costs the kernel nothing to undo.
  for (std::string_view hook : kHooks) {
    const std::string chain = std::string(hook) + "_" + std::string(generation);
    batch += "add chain inet vexo " + chain + "\n";
    for (const std::string& statement : statements) {
      batch += "add rule inet vexo " + chain + " " + statement + "\n";
    }
  }
  for (std::string_view hook : kHooks) {
    batch += "insert rule inet vexo " + std::string(hook) + " jump " + std::string(hook) + "_" +
             std::string(generation) + "\n";
  }
  return {batch, ""};
}

std::string nft_cleanup(std::string_view listing, std::string_view generation) {
  std::string rules, chains;
  std::string chain;       // the chain whose lines are being read
  bool past_ours = false;  // in a hook's chain: our generation's jump was seen
  for (std::string_view line : text::lines(listing)) {
    const Words w = text::words(line);
    if (w.size() >= 3 && w[0] == "chain" && w[2] == "{") {
      chain = std::string(w[1]);
      past_ours = false;
      continue;
    }
    // "jump <hook>_<generation> # handle <n>" in a hook's chain.
    if (w.size() != 5 || w[0] != "jump" || w[2] != "#" || w[3] != "handle") continue;
    bool hook = false;
    for (std::string_view h : kHooks) hook = hook || chain == h;
    if (!hook || w[1].substr(0, chain.size() + 1) != chain + "_") continue;
    if (w[1].substr(chain.size() + 1) == generation) {
      past_ours = true;
      continue;
    }
    // Newer ones (a load that came after ours) stay for their own clean-up.
    if (!past_ours) continue;
    rules += "delete rule inet vexo " + chain + " handle " + std::string(w[4]) + "\n";
    chains += "delete chain inet vexo " + std::string(w[1]) + "\n";
  }
  return rules + chains;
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

/// run_child with this program's standard error on the null device for the child's run.
int run_quietly(const std::vector<std::string>& argv, const std::string& input) {
  std::fflush(stderr);
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (null >= 0) ::close(null);
    return 1;
  }
  ::close(null);
  const int status = run_child(argv, input);
  (void)::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return status;
}

/// A name for a load's chains that no other load has, or nothing when the system has no
/// randomness to give.
std::optional<std::string> new_generation() {
  const auto n = random::value<uint64_t>();
  if (!n) return std::nullopt;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*n));
  return text;
}

/// Deletes the generations before `generation` in a process of its own that nobody waits for:
/// the deletion is slow (see nft_load), and what the caller asked for is in force already. The
/// old rules are never reached again meanwhile, since every generation ends with a verdict.
void clean_up_later(const std::string& generation) {
  const pid_t first = ::fork();
  if (first != 0) {
    if (first > 0) (void)::waitpid(first, nullptr, 0);
    return;
  }
  // The first child only makes the second, so that the second belongs to nobody who waits.
  if (::fork() != 0) ::_exit(0);
  (void)::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) (void)::dup2(null, fd);
  }
  std::string listing;
  if (run_capture({"nft", "-a", "list", "table", "inet", "vexo"}, &listing) == 0) {
    const std::string batch = pfctl::nft_cleanup(listing, generation);
    if (!batch.empty()) (void)run_child({"nft", "-f", "-"}, batch);
  }
  ::_exit(0);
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
    const std::optional<std::string> made = new_generation();
    if (!made) {
      std::fprintf(stderr, "pfctl: error: no random name for the rules\n");
      return 1;
    }
    const std::string& generation = *made;
    const pfctl::Translation t = pfctl::nft_load(rules, generation, true);
    if (!t.ok()) {
      std::fprintf(stderr, "%s\n", t.error.c_str());
      return 1;
    }
    // Into the hooks' chains that are there already; else (the first load) with them.
    if (run_quietly({"nft", "-f", "-"}, pfctl::nft_load(rules, generation, false).batch) != 0) {
      if (const int status = run_nft(t.batch); status != 0) return status;
    }
    clean_up_later(generation);
    return 0;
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
