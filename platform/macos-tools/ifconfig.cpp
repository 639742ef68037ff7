// ifconfig: lists interfaces, shows one, gives a tunnel interface its addresses, MTU and up state,
// and adds or removes an alias of the loopback interface, all with iproute2.
#include "platform/macos-tools/ifconfig.h"

#include <cstdio>

#include "app/core/base/ip.h"
#include "app/core/base/text.h"

namespace vexo::macos_tools {
namespace {

// Translates a macOS ifconfig command line into iproute2 argument lists and runs them. Deciding
// and doing are kept apart: plan_ifconfig() only looks at its arguments and returns a plan or
// nothing, while ifconfig() starts the commands and prints. Plans that change settings go to
// run_all(); plans that print are captured and their text is reshaped by link_names() or
// link_summary(), which work on strings alone. Arguments without a plan end in refuse() with the
// list below, so a newly accepted form needs a line here as well.
constexpr std::string_view kForms =
    "  ifconfig -l                                     list the interface names\n"
    "  ifconfig <if>                                   show an interface (flags and mtu)\n"
    "  ifconfig <if> inet <addr>[/<len>] <addr> alias  add an IPv4 address (peer = itself)\n"
    "  ifconfig <if> inet6 <addr>[/<len>] alias        add an IPv6 address\n"
    "  ifconfig <if> mtu <n>                           set the MTU (68 to 65535)\n"
    "  ifconfig <if> up                                bring an interface up\n"
    "  ifconfig lo0 alias <127.x.x.x> up               add a loopback alias\n"
    "  ifconfig lo0 -alias <127.x.x.x>                 remove a loopback alias\n";

/// A loopback alias: an IPv4 address inside 127.0.0.0/8.
std::optional<ip::Address> loopback_alias(const std::string& text) {
  auto a = ip::Address::parse(text);
  // The family is tested before the first byte because an IPv6 address such as 7f00::1 can begin
  // with 127 too.
  if (!a || !a->is_v4() || a->bytes()[0] != 127) return std::nullopt;
  return a;
}

std::optional<unsigned> mtu_value(const std::string& text) {
  // Five digits at most keeps the sum below 100000, so it cannot overflow. A leading zero is
  // refused, so "068" is not read as 68.
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < 68 || v > 65535) return std::nullopt;
  return v;
}

IfconfigPlan run_plan(std::vector<Argv> commands) {
  return {IfconfigPlan::Print::nothing, std::move(commands)};
}

}  // namespace

bool valid_link_name(std::string_view name) {
  // Linux keeps interface names in 16 bytes including the terminating zero, hence 15. A leading
  // "-" could be taken for an option once the name stands in an ip command line.
  if (name.empty() || name.size() > 15 || name[0] == '-' || name == "." || name == "..") {
    return false;
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<IfconfigPlan> plan_ifconfig(const Args& args) {
  const size_t n = args.size();
  // This comes before the name check further down, which would refuse "-l" for its leading dash.
  if (n == 1 && args[0] == "-l") {
    return IfconfigPlan{IfconfigPlan::Print::names, {{"ip", "-o", "link", "show"}}};
  }
  // The loopback forms name the macOS loopback, lo0, which is lo here.
  if (n == 4 && args[0] == "lo0" && args[1] == "alias" && args[3] == "up") {
    auto a = loopback_alias(args[2]);
    if (!a) return std::nullopt;
    // replace, not add: adding an alias that is already there succeeds on macOS.
    return run_plan({{"ip", "addr", "replace", a->text() + "/32", "dev", "lo"},
                     {"ip", "link", "set", "dev", "lo", "up"}});
  }
  if (n == 3 && args[0] == "lo0" && args[1] == "-alias") {
    auto a = loopback_alias(args[2]);
    if (!a) return std::nullopt;
    // The /32 matches the prefix the alias form adds, so the same address is found again. When the
    // alias is absent, ip fails and the tool ends with status 1.
    return run_plan({{"ip", "addr", "del", a->text() + "/32", "dev", "lo"}});
  }
  // From here on args[0] goes into ip command lines as the interface name, so it must pass this
  // check first.
  if (n == 0 || !valid_link_name(args[0])) return std::nullopt;
  const std::string& link = args[0];
  if (n == 1) {
    return IfconfigPlan{IfconfigPlan::Print::link, {{"ip", "-o", "link", "show", "dev", link}}};
  }
  if (n == 2 && args[1] == "up") return run_plan({{"ip", "link", "set", "dev", link, "up"}});
  if (n == 3 && args[1] == "mtu") {
    auto mtu = mtu_value(args[2]);
    if (!mtu) return std::nullopt;
    return run_plan({{"ip", "link", "set", "dev", link, "mtu", std::to_string(*mtu)}});
  }
  if (n == 5 && args[1] == "inet" && args[4] == "alias") {
    auto net = ip::Network::parse(args[2]);
    auto peer = ip::Address::parse(args[3]);
    // The point-to-point peer is the address itself, the only form the tunnel uses; Linux needs
    // no peer for that.
    if (!net || !net->address.is_v4() || !peer || !(*peer == net->address)) return std::nullopt;
    // Unlike replace in the loopback form, add fails when the interface already holds the address.
    // The command gets the text of the parsed network, not the caller's spelling.
    return run_plan({{"ip", "-4", "addr", "add", net->text(), "dev", link}});
  }
  if (n == 4 && args[1] == "inet6" && args[3] == "alias") {
    auto net = ip::Network::parse(args[2]);
    if (!net || !net->address.is_v6()) return std::nullopt;
    return run_plan({{"ip", "-6", "addr", "add", net->text(), "dev", link}});
  }
  return std::nullopt;
}

// Lines without ": " or with an empty name are skipped, so empty input gives just a line feed.
std::string link_names(std::string_view ip_output) {
  std::string names;
  for (const std::string_view line : text::lines(ip_output)) {
    // "7: c0@if6: <BROADCAST,...> mtu 1500 ..."
    const size_t start = line.find(": ");
    if (start == std::string_view::npos) continue;
    std::string_view rest = line.substr(start + 2);
    // For "7: c0@if6: <BROADCAST,...>" rest starts at "c0@if6", the cut at ":" leaves "c0@if6" and
    // the cut at "@" leaves "c0". A name without "@" stays whole, since find() then returns npos
    // and substr() takes everything.
    std::string_view name = rest.substr(0, rest.find(':'));
    name = name.substr(0, name.find('@'));
    if (name.empty()) continue;
    names += (names.empty() ? "" : " ") + std::string(name);
  }
  return names + "\n";
}

// As an example, "3: d0@d1: <BROADCAST,UP> mtu 1400 qdisc noqueue" becomes "d0:
// flags=<BROADCAST,UP> mtu 1400".
std::optional<std::string> link_summary(std::string_view ip_output) {
  std::string_view line = ip_output.substr(0, ip_output.find('\n'));
  const size_t start = line.find(": ");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(start + 2);
  std::string_view name = rest.substr(0, rest.find(':'));
  name = name.substr(0, name.find('@'));
  const size_t open = rest.find('<'), close = rest.find('>');
  const size_t mtu = rest.find(" mtu ");
  // Ruling out close < open matters for the substr() below, where close - open - 1 would otherwise
  // wrap to a huge length.
  if (name.empty() || open == std::string_view::npos || close == std::string_view::npos ||
      close < open || mtu == std::string_view::npos) {
    return std::nullopt;
  }
  // The 5 skips " mtu " itself. The number is checked as digits but stays text, so no conversion
  // can overflow.
  std::string_view value = rest.substr(mtu + 5);
  value = value.substr(0, value.find(' '));
  if (value.empty() || value.size() > 7 ||
      value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name) + ": flags=<" + std::string(rest.substr(open + 1, close - open - 1)) +
         "> mtu " + std::string(value) + "\n";
}

int ifconfig(const Args& args) {
  auto plan = plan_ifconfig(args);
  if (!plan) return refuse("ifconfig", args, kForms);
  if (plan->print == IfconfigPlan::Print::nothing) return run_all("ifconfig", plan->commands);

  std::string out;
  // Both printing plans hold exactly one command, so front() is the whole plan. A printing form
  // with several commands would need a change here.
  const int status = run_capture(plan->commands.front(), &out);
  if (status != 0) {
    std::fprintf(stderr, "ifconfig: ip ended with status %d\n", status);
    return 1;
  }
  if (plan->print == IfconfigPlan::Print::names) {
    std::fputs(link_names(out).c_str(), stdout);
    return 0;
  }
  auto summary = link_summary(out);
  if (!summary) {
    std::fprintf(stderr, "ifconfig: unexpected ip output for %s\n", args[0].c_str());
    return 1;
  }
  std::fputs(summary->c_str(), stdout);
  return 0;
}

}  // namespace vexo::macos_tools
