// route: shows the IPv4 default route and adds or deletes host, network and interface routes,
// all with iproute2.
#include "platform/macos-tools/route.h"

#include <cstdio>

#include "app/core/base/ip.h"

namespace vexo::macos_tools {
namespace {

constexpr std::string_view kForms =
    "  route -n get default                                   show the IPv4 default route\n"
    "  route -q -n add -inet <dest> <gateway>                 add a route through a gateway\n"
    "  route -q -n add -inet <dest> -gateway <gateway>        the same\n"
    "  route -q -n add -inet|-inet6 <dest> -interface <if>    add a route into an interface\n"
    "  route -q -n delete -inet <dest>                        delete a route\n"
    "  route -q -n delete -inet|-inet6 <dest> -interface <if> delete an interface route\n"
    "  (<dest> is an address or address/length of the family named)\n";

/// A destination of the family that `family_flag` names.
std::optional<ip::Network> destination(const std::string& family_flag, const std::string& text) {
  // The flag must agree with the address: "-inet" with an IPv6 destination gives none, as does
  // text that does not parse.
  auto net = ip::Network::parse(text);
  if (!net) return std::nullopt;
  if (family_flag == "-inet" && net->address.is_v4()) return net->masked();
  if (family_flag == "-inet6" && net->address.is_v6()) return net->masked();
  return std::nullopt;
}

// Whatever is not "-inet" counts as IPv6, so the flag must be checked beforehand, as plan_route
// does.
std::string family_option(const std::string& family_flag) {
  return family_flag == "-inet" ? "-4" : "-6";
}

}  // namespace

std::optional<RoutePlan> plan_route(const Args& args) {
  const size_t n = args.size();
  if (n == 3 && args[0] == "-n" && args[1] == "get" && args[2] == "default") {
    return RoutePlan{true, {"ip", "-4", "route", "show", "table", "main", "exact", "0.0.0.0/0"}};
  }
  // The remaining forms have at least five words, so args[2] to args[4] can be read below this
  // point.
  if (n < 5 || args[0] != "-q" || args[1] != "-n") return std::nullopt;
  const std::string& verb = args[2];
  const std::string& family = args[3];
  if (verb != "add" && verb != "delete") return std::nullopt;
  if (family != "-inet" && family != "-inet6") return std::nullopt;
  auto dest = destination(family, args[4]);
  if (!dest) return std::nullopt;
  const std::string ip_verb = verb == "add" ? "add" : "del";
  const Argv base = {"ip", family_option(family), "route", ip_verb, dest->text()};

  // This form and the "-gateway" one both have seven words; args[5] tells them apart. It is the
  // one form open to IPv6.
  if (n == 7 && args[5] == "-interface") {
    if (!valid_link_name(args[6])) return std::nullopt;
    Argv argv = base;
    argv.insert(argv.end(), {"dev", args[6]});
    return RoutePlan{false, argv};
  }
  if (verb == "delete" && n == 5 && family == "-inet") return RoutePlan{false, base};
  // The gateway is the last word in both spellings, args[5] of six or args[6] of seven, hence
  // args[n - 1].
  if (verb == "add" && family == "-inet" && (n == 6 || (n == 7 && args[5] == "-gateway"))) {
    auto gateway = ip::Address::parse(args[n - 1]);
    if (!gateway || !gateway->is_v4()) return std::nullopt;
    Argv argv = base;
    argv.insert(argv.end(), {"via", gateway->text()});
    return RoutePlan{false, argv};
  }
  return std::nullopt;
}

std::optional<std::string> default_route_text(std::string_view ip_output) {
  // "default via 10.0.2.2 dev eth0 proto dhcp metric 100": the first line is the route in use.
  std::string_view line = ip_output.substr(0, ip_output.find('\n'));
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    // A space at position 0 means an empty word, so runs of spaces and a trailing space add
    // nothing to the list.
    if (space != 0) words.push_back(line.substr(0, space));
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  }
  if (words.empty() || words[0] != "default") return std::nullopt;
  std::optional<std::string> gateway, link;
  // Stops one short of the end because a keyword needs a word after it. The first usable "via" and
  // "dev" win; later ones are ignored.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "via" && !gateway) {
      auto a = ip::Address::parse(words[i + 1]);
      if (a) gateway = a->text();
    }
    if (words[i] == "dev" && !link && valid_link_name(words[i + 1])) {
      link = std::string(words[i + 1]);
    }
  }
  // An interface is required but a gateway is not: "default dev ppp0 scope link" gives an answer
  // without a gateway line.
  if (!link) return std::nullopt;
  std::string text =
      "   route to: default\n"
      "destination: default\n"
      "       mask: default\n";
  if (gateway) text += "    gateway: " + *gateway + "\n";
  text += "  interface: " + *link + "\n";
  return text;
}

// Changes go to run_all, whose status is returned as it is. The default route query captures the
// output of ip instead, since it must be reworded before printing; a failing ip and a missing
// route both end in status 1.
int route(const Args& args) {
  auto plan = plan_route(args);
  if (!plan) return refuse("route", args, kForms);
  if (!plan->show_default) return run_all("route", {plan->command});

  std::string out;
  const int status = run_capture(plan->command, &out);
  if (status != 0) {
    std::fprintf(stderr, "route: ip ended with status %d\n", status);
    return 1;
  }
  auto text = default_route_text(out);
  if (!text) {
    // The words macOS uses when there is no default route.
    std::fputs("route: writing to routing socket: not in table\n", stderr);
    return 1;
  }
  std::fputs(text->c_str(), stdout);
  return 0;
}

}  // namespace vexo::macos_tools
