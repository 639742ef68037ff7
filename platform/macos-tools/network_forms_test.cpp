// The ifconfig and route translations, checked without running anything.
#include <gtest/gtest.h>

#include "platform/macos-tools/ifconfig.h"
#include "platform/macos-tools/route.h"

namespace vexo::macos_tools {
namespace {

using Print = IfconfigPlan::Print;

// Feeds argument lists to plan_ifconfig and plan_route and compares the resulting plans, without
// starting a process. For both tools one table holds accepted forms with their exact commands and
// another holds forms that must give no plan. Further tests hand sample ip output to link_names,
// link_summary and default_route_text, which turn it into the text to print. A new form needs a
// row among the accepted ones, and its near misses belong among the refused.
TEST(IfconfigForms, TranslatesEveryAcceptedForm) {
  // The two inet rows differ only in the "/32" and must give the same command. The inet6 row shows
  // the canonical form: "FD00:0::2/128" becomes "fd00::2/128". The alias row fixes the order of
  // its two commands as well.
  const struct {
    Args args;
    IfconfigPlan plan;
  } cases[] = {
      {{"-l"}, {Print::names, {{"ip", "-o", "link", "show"}}}},
      {{"en0"}, {Print::link, {{"ip", "-o", "link", "show", "dev", "en0"}}}},
      {{"utun4", "inet", "10.64.1.2/32", "10.64.1.2", "alias"},
       {Print::nothing, {{"ip", "-4", "addr", "add", "10.64.1.2/32", "dev", "utun4"}}}},
      {{"utun4", "inet", "10.64.1.2", "10.64.1.2", "alias"},
       {Print::nothing, {{"ip", "-4", "addr", "add", "10.64.1.2/32", "dev", "utun4"}}}},
      {{"utun4", "inet6", "FD00:0::2/128", "alias"},
       {Print::nothing, {{"ip", "-6", "addr", "add", "fd00::2/128", "dev", "utun4"}}}},
      {{"utun4", "mtu", "1420"},
       {Print::nothing, {{"ip", "link", "set", "dev", "utun4", "mtu", "1420"}}}},
      {{"utun4", "up"}, {Print::nothing, {{"ip", "link", "set", "dev", "utun4", "up"}}}},
      {{"lo0", "alias", "127.77.77.77", "up"},
       {Print::nothing,
        {{"ip", "addr", "replace", "127.77.77.77/32", "dev", "lo"},
         {"ip", "link", "set", "dev", "lo", "up"}}}},
      {{"lo0", "-alias", "127.77.77.77"},
       {Print::nothing, {{"ip", "addr", "del", "127.77.77.77/32", "dev", "lo"}}}},
  };
  for (const auto& c : cases) {
    auto plan = plan_ifconfig(c.args);
    // Fatal, since the next line dereferences the plan; a refused row therefore ends the test and
    // leaves later rows unchecked.
    ASSERT_TRUE(plan) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(*plan, c.plan) << c.args[0] << " " << c.args.size();
  }
}

TEST(IfconfigForms, RefusesOtherForms) {
  // The MTU rows sit just outside the range, at 67 and 65536, and one has a leading zero.
  // "a-very-long-name-x" has 18 bytes against a limit of 15. Several rows are an accepted form
  // with one part changed: another peer, the wrong address family, a missing "alias" or "up". The
  // last row shows that the loopback alias is known by the name lo0, not lo.
  const Args refused[] = {
      {},
      {"-a"},
      {"utun4", "down"},
      {"utun4", "mtu", "67"},
      {"utun4", "mtu", "65536"},
      {"utun4", "mtu", "01420"},
      {"utun4", "mtu", "1420", "up"},
      {"utun4", "inet", "10.64.1.2/32", "10.64.1.3", "alias"},  // another peer
      {"utun4", "inet", "10.64.1.2/33", "10.64.1.2", "alias"},
      {"utun4", "inet", "fd00::2/128", "fd00::2", "alias"},
      {"utun4", "inet6", "10.64.1.2/32", "alias"},
      {"utun4", "inet", "10.64.1.2/32", "10.64.1.2"},
      {"-utun4", "up"},
      {"utun4/../x", "up"},
      {"a-very-long-name-x", "up"},
      {"utun 4", "up"},
      {"lo0", "alias", "10.0.0.1", "up"},  // not a loopback address
      {"lo0", "alias", "127.77.77.77"},
      {"lo0", "-alias", "127.77.77.77/8"},
      {"lo0", "-alias", "::1"},
      {"lo", "alias", "127.77.77.77", "up"},
  };
  for (const auto& args : refused) {
    // The empty row has no args[0] to print, hence the placeholder in the message.
    EXPECT_FALSE(plan_ifconfig(args)) << (args.empty() ? "(none)" : args[0]) << " " << args.size();
  }
}

TEST(IfconfigForms, ListsNamesWithoutPeerSuffixes) {
  // The doubled backslash is a single one in the text: ip -o writes it where a line break would
  // be, which keeps one link on one line.
  const char* out =
      "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN mode DEFAULT\\    "
      "link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00\n"
      "7: c0@if6: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP\n"
      "9: utun4: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1420 qdisc fq_codel\n";
  EXPECT_EQ(link_names(out), "lo c0 utun4\n");
  // No links still gives a line feed, so the output is an empty line and not nothing.
  EXPECT_EQ(link_names(""), "\n");
}

TEST(IfconfigForms, SummarisesOneLinkWithItsMtu) {
  EXPECT_EQ(link_summary("7: c0@if6: <BROADCAST,UP> mtu 1400 qdisc noqueue state UP\n"),
            "c0: flags=<BROADCAST,UP> mtu 1400\n");
  // 65536 is above what the mtu form lets a caller set, but it is reported as it stands: reading
  // checks for digits, not for the range.
  EXPECT_EQ(link_summary("1: lo: <LOOPBACK,UP> mtu 65536 qdisc noqueue\n"),
            "lo: flags=<LOOPBACK,UP> mtu 65536\n");
  EXPECT_FALSE(link_summary(""));
  // Without " mtu " there is no summary; in the next case the word is there but its value is not a
  // number.
  EXPECT_FALSE(link_summary("7: c0: <UP> qdisc noqueue\n"));
  EXPECT_FALSE(link_summary("7: c0: <UP> mtu big qdisc\n"));
}

TEST(RouteForms, TranslatesEveryAcceptedForm) {
  const struct {
    Args args;
    RoutePlan plan;
  } cases[] = {
      {{"-n", "get", "default"},
       {true, {"ip", "-4", "route", "show", "table", "main", "exact", "0.0.0.0/0"}}},
      {{"-q", "-n", "add", "-inet", "203.0.113.7/32", "10.0.0.1"},
       {false, {"ip", "-4", "route", "add", "203.0.113.7/32", "via", "10.0.0.1"}}},
      {{"-q", "-n", "add", "-inet", "192.168.0.0/16", "-gateway", "10.0.0.1"},
       {false, {"ip", "-4", "route", "add", "192.168.0.0/16", "via", "10.0.0.1"}}},
      {{"-q", "-n", "add", "-inet", "198.51.100.9", "-gateway", "10.0.0.1"},
       {false, {"ip", "-4", "route", "add", "198.51.100.9/32", "via", "10.0.0.1"}}},
      {{"-q", "-n", "add", "-inet", "10.1.2.3/8", "-gateway", "10.0.0.1"},
       {false, {"ip", "-4", "route", "add", "10.0.0.0/8", "via", "10.0.0.1"}}},
      {{"-q", "-n", "add", "-inet", "0.0.0.0/1", "-interface", "utun4"},
       {false, {"ip", "-4", "route", "add", "0.0.0.0/1", "dev", "utun4"}}},
      {{"-q", "-n", "add", "-inet6", "8000::/1", "-interface", "utun4"},
       {false, {"ip", "-6", "route", "add", "8000::/1", "dev", "utun4"}}},
      {{"-q", "-n", "delete", "-inet", "203.0.113.7/32"},
       {false, {"ip", "-4", "route", "del", "203.0.113.7/32"}}},
      {{"-q", "-n", "delete", "-inet", "128.0.0.0/1", "-interface", "utun4"},
       {false, {"ip", "-4", "route", "del", "128.0.0.0/1", "dev", "utun4"}}},
      {{"-q", "-n", "delete", "-inet6", "::/1", "-interface", "utun4"},
       {false, {"ip", "-6", "route", "del", "::/1", "dev", "utun4"}}},
  };
  for (const auto& c : cases) {
    auto plan = plan_route(c.args);
    // Printing args[2] is possible here because the shortest accepted row has three arguments.
    ASSERT_TRUE(plan) << c.args[2] << " " << c.args.size();
    EXPECT_EQ(*plan, c.plan) << c.args[2] << " " << c.args.size();
  }
}

TEST(RouteForms, RefusesOtherForms) {
  // Flags count by position, so "-n -q" is refused where "-q -n" is accepted. Destination and
  // family must agree, and a gateway must be an IPv4 address: "router.lan" and fd00::1 both fail,
  // the latter even for an IPv6 destination. Deleting an IPv6 route without an interface is
  // refused although the IPv4 form is accepted, and "default" is no destination for add.
  const Args refused[] = {
      {},
      {"get", "default"},
      {"-n", "get", "10.0.0.1"},
      {"-n", "-q", "add", "-inet", "10.0.0.0/8", "10.0.0.1"},
      {"-q", "-n", "change", "-inet", "10.0.0.0/8", "10.0.0.1"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8"},
      {"-q", "-n", "add", "-inet", "fd00::/8", "-interface", "utun4"},
      {"-q", "-n", "add", "-inet6", "10.0.0.0/8", "-interface", "utun4"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8", "fd00::1"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8", "router.lan"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8", "-gateway"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8", "-interface", "-x"},
      {"-q", "-n", "add", "-inet6", "fd00::/8", "fd00::1"},
      {"-q", "-n", "delete", "-inet6", "fd00::/8"},
      {"-q", "-n", "delete", "-inet", "10.0.0.0/8", "10.0.0.1"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/8", "10.0.0.1", "extra"},
      {"-q", "-n", "add", "-inet", "10.0.0.0/33", "10.0.0.1"},
      {"-q", "-n", "add", "-inet", "default", "10.0.0.1"},
  };
  for (const auto& args : refused) {
    // Only the count is printed, as some rows are too short to have an args[2].
    EXPECT_FALSE(plan_route(args)) << args.size();
  }
}

TEST(RouteForms, PrintsTheDefaultRouteAsRouteGetDoes) {
  // With two default routes the first line, here also the one with the lower metric, supplies
  // gateway and interface; the second leaves no trace in the text.
  EXPECT_EQ(default_route_text("default via 10.0.2.2 dev eth0 proto dhcp metric 100\n"
                               "default via 10.9.9.9 dev eth1 metric 200\n"),
            "   route to: default\n"
            "destination: default\n"
            "       mask: default\n"
            "    gateway: 10.0.2.2\n"
            "  interface: eth0\n");
  // A route straight onto an interface has no "via", and the gateway line is then left out, not
  // printed empty.
  EXPECT_EQ(default_route_text("default dev utun9 scope link\n"),
            "   route to: default\n"
            "destination: default\n"
            "       mask: default\n"
            "  interface: utun9\n");
  EXPECT_FALSE(default_route_text(""));
  // A route to another network is not a default route, even though it names a gateway and an
  // interface.
  EXPECT_FALSE(default_route_text("10.0.0.0/8 via 10.0.2.2 dev eth0\n"));
}

}  // namespace
}  // namespace vexo::macos_tools
