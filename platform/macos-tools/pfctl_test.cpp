/*
 * Compares the pure translations from pf text to nft batches with exact expected strings, so
 * nothing here runs nft or touches the packet filter. Single lines go through nft_rule, whole
 * anchor texts through nft_load, and a hand-written table listing through nft_cleanup. The
 * comparisons include tabs, spaces and statement order, so a change to the generated text has to
 * be made here as well. The tests share no state and can run in any order.
 */
#include "platform/macos-tools/pfctl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <vexo/dev_keys.h>

namespace vexo::macos_tools::pfctl {
namespace {

// The expected text is a bare statement without table or chain, because nft_load puts "add rule
// inet vexo <chain>" in front of it. The port 68 to 67 row has no address to tie it to IPv4, hence
// its "meta nfproto ipv4"; the rows with addresses get their family from "ip daddr" or "ip6
// daddr". The address 2001:db8:0::1 comes back as 2001:db8::1, since addresses are printed in
// canonical form.
TEST(PfctlRules, EachShapeTheKillSwitchWrites) {
  struct Case {
    const char* pf;
    const char* nft;
  } cases[] = {
      {"pass quick on lo0 all no state", "oifname \"lo\" accept"},
      {"pass out quick on utun4 all", "oifname \"utun4\" accept"},
      {"pass out quick inet proto udp from any to 198.51.100.4 port 51820",
       "ip daddr 198.51.100.4 udp dport 51820 accept"},
      {"pass out quick inet6 proto udp from any to 2001:db8:0::1 port 51820",
       "ip6 daddr 2001:db8::1 udp dport 51820 accept"},
      {"pass out quick inet proto tcp from any to 127.0.0.1 port 8443",
       "ip daddr 127.0.0.1 tcp dport 8443 accept"},
      {"pass out quick inet proto udp from any port 68 to any port 67",
       "meta nfproto ipv4 udp sport 68 udp dport 67 accept"},
      {"block drop out quick inet proto { udp tcp } from any to { 10.0.0.0/8, 172.16.0.0/12, "
       "192.168.0.0/16, 169.254.0.0/16 } port 53",
       "ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } meta l4proto "
       "{ udp, tcp } th dport 53 drop"},
      {"block drop out quick inet6 proto { udp tcp } from any to { fe80::/10, fc00::/7 } port 53",
       "ip6 daddr { fe80::/10, fc00::/7 } meta l4proto { udp, tcp } th dport 53 drop"},
      {"pass out quick inet6 from any to { fe80::/10, fc00::/7 }",
       "ip6 daddr { fe80::/10, fc00::/7 } accept"},
      // Bypass entries: host bits cleared, a /32 is the address itself.
      {"pass out quick inet from any to { 10.9.1.1/16, 192.0.2.7/32 }",
       "ip daddr { 10.9.0.0/16, 192.0.2.7 } accept"},
      {"pass out quick inet from any to { 0.0.0.0/0 }", "ip daddr { 0.0.0.0/0 } accept"},
      {"block drop out quick all", "counter drop"},
  };
  for (const Case& c : cases) {
    const Translation t = nft_rule(c.pf);
    // EXPECT lets the remaining rows run after a failure. A refused line has an empty batch, so
    // the comparison below fails with it, and the reason is printed here.
    EXPECT_TRUE(t.ok()) << c.pf << ": " << t.error;
    EXPECT_EQ(t.batch, c.nft) << c.pf;
  }
}

TEST(PfctlRules, RefusesEveryOtherShape) {
  for (const char* line : {
           "pass all",
           "pass in quick all",
           "pass out quick on lo0 all no state",
           "pass out quick on \"utun4\" all",
           "pass out quick on utun4; all",
           "pass out quick on a-name-longer-than-15 all",
           "pass out quick inet proto udp from any to example.com port 51820",
           "pass out quick inet proto udp from any to 2001:db8::1 port 51820",
           "pass out quick inet6 proto udp from any to 10.0.0.1 port 51820",
           "pass out quick inet proto udp from any to 10.0.0.1/8 port 51820",
           "pass out quick inet proto icmp from any to 10.0.0.1 port 1",
           "pass out quick inet proto udp from any to 10.0.0.1 port 0",
           "pass out quick inet proto udp from any to 10.0.0.1 port 65536",
           "pass out quick inet proto udp from any to 10.0.0.1 port 053",
           "pass out quick inet from any to { 10.0.0.0/33 }",
           "pass out quick inet from any to { 10.0.0.0/8 10.1.0.0/16 }",
           "pass out quick inet from any to { 10.0.0.0/8, }",
           "pass out quick inet from any to { 10.0.0.0/8 } extra",
           "pass out quick inet from any to { }",
           "block drop out quick inet proto { udp tcp } from any to { 10.0.0.0/8 } port 53 x",
           "block drop out quick inet proto { tcp udp } from any to { 10.0.0.0/8 } port 53",
           "block drop out quick all } ; flush ruleset",
           "pass out quick on utun4 all\n",
       }) {
    const Translation t = nft_rule(line);
    EXPECT_FALSE(t.ok()) << line;
  }
}

TEST(PfctlLoad, OneBatchPutsAFreshGenerationInFrontWithoutDeletingAnything) {
  const Translation t = nft_load(
      "pass quick on lo0 all no state\n"
      "block drop out quick all\n",
      "0123abcd", true);
  ASSERT_TRUE(t.ok()) << t.error;
  // Two pf lines become three rules per hook, the last being the closing accept. The jumps come
  // after both chains are filled, since a jump needs its target to exist, and "insert" puts them
  // ahead of any older generation's jump.
  EXPECT_EQ(t.batch,
            "table inet vexo {\n"
            "\tchain output {\n"
            "\t\ttype filter hook output priority filter; policy accept;\n"
            "\t}\n"
            "\tchain forward {\n"
            "\t\ttype filter hook forward priority filter; policy accept;\n"
            "\t}\n"
            "}\n"
            "add chain inet vexo output_0123abcd\n"
            "add rule inet vexo output_0123abcd oifname \"lo\" accept\n"
            "add rule inet vexo output_0123abcd counter drop\n"
            "add rule inet vexo output_0123abcd accept\n"
            "add chain inet vexo forward_0123abcd\n"
            "add rule inet vexo forward_0123abcd oifname \"lo\" accept\n"
            "add rule inet vexo forward_0123abcd counter drop\n"
            "add rule inet vexo forward_0123abcd accept\n"
            "insert rule inet vexo output jump output_0123abcd\n"
            "insert rule inet vexo forward jump forward_0123abcd\n");
  // The comparison above implies this already; stated separately, the rule still holds when the
  // expected text is changed on purpose.
  EXPECT_EQ(t.batch.find("delete"), std::string::npos);
  EXPECT_EQ(t.batch.find("flush"), std::string::npos);
  // Without the hooks' chains, which are there already.
  EXPECT_EQ(nft_load("pass quick on lo0 all no state\n", "01", false).batch,
            "add chain inet vexo output_01\n"
            "add rule inet vexo output_01 oifname \"lo\" accept\n"
            "add rule inet vexo output_01 accept\n"
            "add chain inet vexo forward_01\n"
            "add rule inet vexo forward_01 oifname \"lo\" accept\n"
            "add rule inet vexo forward_01 accept\n"
            "insert rule inet vexo output jump output_01\n"
            "insert rule inet vexo forward jump forward_01\n");
  // One bad line refuses the whole load, although the first line translates.
  const Translation bad = nft_load("pass quick on lo0 all no state\npass everything\n", "01", true);
  EXPECT_FALSE(bad.ok());
  // nft_load cuts the seven characters of "pfctl: " from nft_rule's message before adding its own
  // prefix, so the prefix appears once. Lines count from 1, blank ones included.
  EXPECT_EQ(bad.error, "pfctl: line 2: rule not supported here: pass everything");
  EXPECT_EQ(nft_flush(), "table inet vexo\ndelete table inet vexo\n");
}

// Jumps are listed newest first because each load inserts at the head, so whatever follows our own
// jump is older. The rules are deleted before the chains, as nft refuses to delete a chain that a
// jump still refers to.
TEST(PfctlLoad, TheCleanUpDeletesOnlyOlderGenerationsAndNamesEachChain) {
  // The jump to output_zz sits in a generation's chain, not a hook's, and must be passed over.
  const std::string listing =
      "table inet vexo { # handle 9\n"
      "\tchain output { # handle 1\n"
      "\t\ttype filter hook output priority filter; policy accept;\n"
      "\t\tjump output_cc # handle 30\n"
      "\t\tjump output_bb # handle 20\n"
      "\t\tjump output_aa # handle 10\n"
      "\t}\n"
      "\tchain forward { # handle 2\n"
      "\t\ttype filter hook forward priority filter; policy accept;\n"
      "\t\tjump forward_cc # handle 31\n"
      "\t\tjump forward_bb # handle 21\n"
      "\t\tjump forward_aa # handle 11\n"
      "\t}\n"
      "\tchain output_aa { # handle 3\n"
      "\t\tjump output_zz # handle 40\n"
      "\t\taccept # handle 12\n"
      "\t}\n"
      "}\n";
  // cc came after bb: it stays for its own clean-up; aa is older.
  EXPECT_EQ(nft_cleanup(listing, "bb"),
            "delete rule inet vexo output handle 10\n"
            "delete rule inet vexo forward handle 11\n"
            "delete chain inet vexo output_aa\n"
            "delete chain inet vexo forward_aa\n");
  // aa is the last jump in both hooks, so nothing follows it; clean_up_later runs no nft for an
  // empty batch.
  EXPECT_EQ(nft_cleanup(listing, "aa"), "");
  // A generation that is not in the table (it was made anew since): nothing to delete.
  EXPECT_EQ(nft_cleanup(listing, "dd"), "");
}

}  // namespace
}  // namespace vexo::macos_tools::pfctl
