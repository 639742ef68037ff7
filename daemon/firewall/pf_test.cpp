/*
 * Checks the rule text as exact strings, then runs Pf against a scripted pfctl. The fake tools
 * give the prepared answers and record each command line, so the tests compare whole call lists
 * and thereby pin the order of check, load and enable as well as the calls that must not happen.
 * The token cannot be read from outside; whether one is held shows only in a skipped -E or in the
 * -X that a reset sends.
 */
#include "daemon/firewall/pf.h"

#include <gtest/gtest.h>

#include "daemon/testing/fake_tools.h"

namespace vexo::firewall {
namespace {

using Lines = std::vector<std::string>;

const ip::SocketAddress kApi = *ip::SocketAddress::parse("127.0.0.1:8443");
// The trailing "all" is not part of the text that Pf looks for, so this also shows that a match
// inside a longer line is enough.
const std::string kAnchorShown = "anchor \"com.apple/*\" all\n";

// An unset tunnel, endpoint, LAN switch and bypass list each add no line; loopback, DHCP and the
// final block are there for every policy.
TEST(PfRules, TheSmallestPolicyIsFourLines) {
  Policy p;
  p.api_endpoint = kApi;
  EXPECT_EQ(rules_text(p),
            "pass quick on lo0 all no state\n"
            "pass out quick inet proto tcp from any to 127.0.0.1 port 8443\n"
            "pass out quick inet proto udp from any port 68 to any port 67\n"
            "block drop out quick all\n");
}

// Since the first match decides, the order of these lines matters as much as their text: the port
// 53 blocks have to come before the LAN and bypass passes, and the general block last.
TEST(PfRules, EveryPartInItsPlace) {
  Policy p;
  p.tunnel = "utun4";
  p.endpoint = ip::SocketAddress::parse("[2001:db8::1]:51820");
  p.api_endpoint = kApi;
  p.allow_lan = true;
  p.bypass = {"10.9.0.0/16", "192.0.2.7/32"};
  EXPECT_EQ(
      rules_text(p),
      "pass quick on lo0 all no state\n"
      "pass out quick on utun4 all\n"
      "pass out quick inet6 proto udp from any to 2001:db8::1 port 51820\n"
      "pass out quick inet proto tcp from any to 127.0.0.1 port 8443\n"
      "pass out quick inet proto udp from any port 68 to any port 67\n"
      "block drop out quick inet proto { udp tcp } from any to { 10.0.0.0/8, 172.16.0.0/12, "
      "192.168.0.0/16, 169.254.0.0/16 } port 53\n"
      "block drop out quick inet6 proto { udp tcp } from any to { fe80::/10, fc00::/7 } port 53\n"
      "pass out quick inet from any to { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
      "169.254.0.0/16 }\n"
      "pass out quick inet6 from any to { fe80::/10, fc00::/7 }\n"
      "pass out quick inet from any to { 10.9.0.0/16, 192.0.2.7/32 }\n"
      "block drop out quick all\n");
}

TEST(PfApi, BaseMustNameALiteralAddressAndPort) {
  EXPECT_EQ(endpoint_of_base("https://127.0.0.1:8443"), kApi);
  // Covers three things at once: the closing slash is dropped, brackets are accepted, and the
  // address comes back in its short lower-case form.
  EXPECT_EQ(endpoint_of_base("https://[2001:DB8::0001]:8443/")->text(), "[2001:db8::1]:8443");
  // In turn: a host name, the wrong scheme, no port, port zero, a port above 65535, a port with a
  // letter in it, and an IPv6 address without brackets.
  for (const char* bad : {"https://api.example.com:8443", "http://127.0.0.1:8443",
                          "https://127.0.0.1", "https://127.0.0.1:0", "https://127.0.0.1:70000",
                          "https://127.0.0.1:84a3", "https://2001:db8::1:8443"}) {
    EXPECT_FALSE(endpoint_of_base(bad)) << bad;
  }
  EXPECT_TRUE(api_endpoint());  // the build's own base
}

TEST(Pf, FirstApplyLoadsThenEnablesAndKeepsTheToken) {
  testing::FakeTools tools;
  tools.answer_out("pfctl -s rules", kAnchorShown);
  // The token line is the second line of the error stream here, so finding it needs both streams
  // and a search past the first line.
  tools.answer_out("pfctl -E", "", "pf enabled\nToken : 18446744073709551\n");
  Pf pf;
  Policy p;
  p.api_endpoint = kApi;
  ASSERT_TRUE(pf.apply(p));
  ASSERT_TRUE(pf.apply(p));  // token held: no second -E
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -s rules", "pfctl -a com.apple/vexo -f -", "pfctl -E",
                                  "pfctl -s rules", "pfctl -a com.apple/vexo -f -"}));
  // Inputs are numbered like the calls: index 0 is the rules query, index 1 the load that receives
  // the rule text.
  EXPECT_EQ(tools.inputs()[1], rules_text(p));
  tools.clear();
  ASSERT_TRUE(pf.reset());
  ASSERT_TRUE(pf.reset());  // nothing held any more: only the flush
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -a com.apple/vexo -F all", "pfctl -X 18446744073709551",
                                  "pfctl -a com.apple/vexo -F all"}));
}

TEST(Pf, ReloadsTheMainRulesetOnceThenGivesUp) {
  testing::FakeTools tools;
  // The failed query's own message is not passed on; it is treated as an anchor that is not there,
  // and the call list shows that nothing is loaded or enabled afterwards.
  tools.fail("pfctl -s rules", "pfctl: pf not enabled");
  Pf pf;
  auto applied = pf.apply(Policy{});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "pf main ruleset does not evaluate com.apple anchors");
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -s rules", "pfctl -f /etc/pf.conf", "pfctl -s rules"}));

  tools.clear();
  // A reload that fails ends the apply with pfctl's own message, before the second check could
  // replace it with the anchor error.
  tools.fail("pfctl -f /etc/pf.conf", "pfctl: syntax error");
  applied = pf.apply(Policy{});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "pfctl: syntax error");
}

TEST(Pf, AReloadThatBringsTheAnchorBackGoesOn) {
  testing::FakeTools tools;
  tools.answer_out("pfctl -s rules", kAnchorShown);
  // This answer serves the first query only; the second one, after the reload, gets the anchor
  // from the line above.
  tools.answer_once("pfctl -s rules", sys::RunOutput{"pass all\n", ""});
  Pf pf;
  ASSERT_TRUE(pf.apply(Policy{}));
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -s rules", "pfctl -f /etc/pf.conf", "pfctl -s rules",
                                  "pfctl -a com.apple/vexo -f -", "pfctl -E"}));
}

TEST(Pf, EnableWithoutATokenLineHoldsNothing) {
  testing::FakeTools tools;
  tools.answer_out("pfctl -s rules", kAnchorShown);
  // The enable succeeds but prints no token. The second apply therefore runs -E again, and the
  // reset ends after the flush with no -X.
  tools.answer_out("pfctl -E", "pf enabled\n");
  Pf pf;
  ASSERT_TRUE(pf.apply(Policy{}));
  ASSERT_TRUE(pf.apply(Policy{}));
  ASSERT_TRUE(pf.reset());
  EXPECT_EQ(tools.calls(),
            (Lines{"pfctl -s rules", "pfctl -a com.apple/vexo -f -", "pfctl -E", "pfctl -s rules",
                   "pfctl -a com.apple/vexo -f -", "pfctl -E", "pfctl -a com.apple/vexo -F all"}));
}

// Walks one object through a failed load, a failed flush and a failed release. The first two leave
// the token state alone, while the last one gives the token up.
TEST(Pf, FailuresKeepTheTokenAsItWas) {
  testing::FakeTools tools;
  tools.answer_out("pfctl -s rules", kAnchorShown);
  tools.answer_out("pfctl -E", "Token : 42\n");
  Pf pf;
  tools.fail("pfctl -a com.apple/vexo -f -", "pfctl: cannot load");
  EXPECT_EQ(pf.apply(Policy{}).error(), "pfctl: cannot load");
  EXPECT_EQ(tools.calls().back(), "pfctl -a com.apple/vexo -f -");  // no -E after a failed load

  // Replaces the scripted failure, so that this apply gets through and stores token 42 for the
  // resets below.
  tools.answer("pfctl -a com.apple/vexo -f -", sys::RunOutput{});
  ASSERT_TRUE(pf.apply(Policy{}));
  tools.fail("pfctl -a com.apple/vexo -F all", "pfctl: busy");
  EXPECT_EQ(pf.reset().error(), "pfctl: busy");
  tools.answer("pfctl -a com.apple/vexo -F all", sys::RunOutput{});
  tools.fail("pfctl -X", "pfctl: bad token");
  // Drops the recorded calls but not the scripted answers: the -X failure set just above still
  // applies to the next reset.
  tools.clear();
  EXPECT_EQ(pf.reset().error(), "pfctl: bad token");  // the token held since the flush failed
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -a com.apple/vexo -F all", "pfctl -X 42"}));
  tools.clear();
  ASSERT_TRUE(pf.reset());  // forgotten all the same
  EXPECT_EQ(tools.calls(), (Lines{"pfctl -a com.apple/vexo -F all"}));
}

}  // namespace
}  // namespace vexo::firewall
