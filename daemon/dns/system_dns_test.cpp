/*
 * Checks the scutil scripts and the order of commands without touching the system: FakeTools
 * stands in for the tools and records each call and its input. The tests follow a handle through
 * apply and restore, then the parsing of backup text, then the repair at start, which uses both.
 * The last test covers the separate clean-up of saved networksetup settings with canned answers.
 */
#include "daemon/dns/system_dns.h"

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/dns/dns.h"
#include "daemon/testing/fake_tools.h"
#include "testing/temp_dir.h"

namespace vexo::dns {
namespace {

using Lines = std::vector<std::string>;
const std::string kKey = kServiceKey;
const Lines kFlush = {"dscacheutil -flushcache", "killall -HUP mDNSResponder"};

// Apply and restore each flush once, after their scutil run, so the two flush commands are
// expected last.
Lines with_flush(Lines lines) {
  lines.insert(lines.end(), kFlush.begin(), kFlush.end());
  return lines;
}

TEST(SystemDns, ApplyWritesOneEntryAndRestoreRemovesItOnce) {
  testing::FakeTools tools;
  SystemDns dns(false);
  // An empty list succeeds without running a tool or marking the handle as applied.
  ASSERT_TRUE(dns.apply({}, "utun4"));
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(dns.applied());

  ASSERT_TRUE(dns.apply({"10.64.0.1", "2001:db8::53"}, "utun4"));
  // The script travels as input and not as an argument, so the recorded call is the bare tool
  // name.
  EXPECT_EQ(tools.calls(), with_flush({"scutil"}));
  EXPECT_EQ(tools.inputs()[0],
            "d.init\nd.add ServerAddresses * 10.64.0.1 2001:db8::53\n"
            "d.add SupplementalMatchDomains * \"\"\nd.add InterfaceName utun4\nset " +
                kKey + "/DNS\n");
  tools.clear();
  dns.restore();
  // The second call finds the flag already cleared; a repeated removal would show up as three more
  // calls.
  dns.restore();
  EXPECT_EQ(tools.calls(), with_flush({"scutil"}));
  EXPECT_EQ(tools.inputs()[0], "remove " + kKey + "/DNS\nremove " + kKey + "/IPv4\n");
}

TEST(SystemDns, AFailedApplyIsReportedAndStillRestored) {
  testing::FakeTools tools;
  tools.fail("scutil", "scutil: cannot write /etc/resolv.conf: Read-only file system");
  SystemDns dns(false);
  auto applied = dns.apply({"10.64.0.1"}, "utun4");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "scutil: cannot write /etc/resolv.conf: Read-only file system");
  // Forgets the calls of the failed apply, so that the check below sees only what restore ran.
  tools.clear();
  dns.restore();
  EXPECT_EQ(tools.calls(), with_flush({"scutil"}));
}

TEST(SystemDnsBackup, ReadsEachKindAndSkipsMalformedLines) {
  // The first line ends in "\r\n", and the carriage return must not end up in its last address.
  const auto pairs = load_backup(
      "svc1\tservers\t10.0.0.1 10.0.0.2\r\n"
      "svc2\tmissing\n"
      "svc3\tnone\textra\n"
      "svc4\tservers\n"
      "svc5\tsomething\t1.1.1.1\n"
      "no tab here\n"
      "svc6\tservers\t1.1.1.1  9.9.9.9\tignored");
  // Four of the seven lines survive: svc4 has no address field, svc5 has an unknown kind and one
  // line has no tab.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].first, "svc1");
  EXPECT_EQ(pairs[0].second, (Before{Before::Kind::Servers, {"10.0.0.1", "10.0.0.2"}}));
  EXPECT_EQ(pairs[1].second, (Before{Before::Kind::Missing, {}}));
  EXPECT_EQ(pairs[2].second, (Before{Before::Kind::None, {}}));
  EXPECT_EQ(pairs[3].first, "svc6");
  // The double space is kept as an empty server between the two addresses.
  EXPECT_EQ(pairs[3].second, (Before{Before::Kind::Servers, {"1.1.1.1", "", "9.9.9.9"}}));
}

TEST(SystemDnsBackup, StartRepairsTheServicesDeletesTheFileAndRemovesOurEntry) {
  testing::TempDir dir;
  const auto backup = dir.path() / "dns-backup";
  std::ofstream(backup) << "svc1\tservers\t10.0.0.1 10.0.0.2\nsvc2\tmissing\nbad line\n";
  testing::FakeTools tools;
  SystemDns dns = SystemDns::create(backup);
  EXPECT_FALSE(dns.applied());
  EXPECT_FALSE(std::filesystem::exists(backup));
  // Two runs repair svc1 and svc2, the third removes the tunnel entry, and "bad line" causes none.
  // The flush comes once at the end, not after each repair.
  EXPECT_EQ(tools.calls(), with_flush({"scutil", "scutil", "scutil"}));
  const std::string key1 = "State:/Network/Service/svc1/DNS";
  EXPECT_EQ(tools.inputs()[0], "d.init\nget " + key1 +
                                   "\nd.add ServerAddresses * 10.0.0.1 "
                                   "10.0.0.2\nset " +
                                   key1 + "\n");
  EXPECT_EQ(tools.inputs()[1], "remove State:/Network/Service/svc2/DNS\n");
  EXPECT_EQ(tools.inputs()[2], "remove " + kKey + "/DNS\nremove " + kKey + "/IPv4\n");
  // The backup above holds no service of kind None, so its script is checked directly.
  EXPECT_EQ(restore_script("s", Before{Before::Kind::None, {}}),
            "d.init\nget State:/Network/Service/s/DNS\nd.remove ServerAddresses\nset "
            "State:/Network/Service/s/DNS\n");

  // A backup that is a link is not read, but goes all the same.
  tools.clear();
  std::ofstream(dir.path() / "target") << "svc9\tmissing\n";
  std::filesystem::create_symlink(dir.path() / "target", backup);
  (void)SystemDns::create(backup);
  // The single scutil run is the removal of our own entry; reading through the link would have
  // added one for svc9.
  EXPECT_EQ(tools.calls(), with_flush({"scutil"}));
  EXPECT_FALSE(std::filesystem::is_symlink(backup));
}

TEST(SavedSettings, ResetsOnlyServicesThatPointOnlyAtOurResolvers) {
  testing::FakeTools tools;
  // The answer holds a heading, a disabled service and an empty line. Neither the heading nor the
  // empty line may be queried as a service, and the asterisk must be gone from the name in later
  // calls.
  tools.answer_out("networksetup -listallnetworkservices",
                   "An asterisk (*) denotes that a network service is disabled.\n"
                   "Wi-Fi\n*Thunderbolt Bridge\nEthernet\nUSB\n\n");
  tools.answer_out("networksetup -getdnsservers Wi-Fi", "10.64.0.1\n2001:DB8::53\n");
  tools.answer_out("networksetup -getdnsservers Thunderbolt Bridge", "10.64.0.1\n");
  tools.answer_out("networksetup -getdnsservers Ethernet", "10.64.0.1\n8.8.8.8\n");
  tools.answer_out("networksetup -getdnsservers USB", "There aren't any DNS Servers set on USB.\n");
  clean_saved_settings({"10.64.0.1", "2001:db8::53"});
  EXPECT_EQ(tools.calls(),
            (Lines{"networksetup -listallnetworkservices", "networksetup -getdnsservers Wi-Fi",
                   "networksetup -setdnsservers Wi-Fi Empty",
                   "networksetup -getdnsservers Thunderbolt Bridge",
                   "networksetup -setdnsservers Thunderbolt Bridge Empty",
                   "networksetup -getdnsservers Ethernet", "networksetup -getdnsservers USB"}));
  // With no resolvers of our own, no address can match.
  EXPECT_FALSE(only_ours("10.64.0.1\n", {}));
  // Blank lines name no server, which must not pass for "all of them are ours".
  EXPECT_FALSE(only_ours("\n \n", {"10.64.0.1"}));
}

}  // namespace
}  // namespace vexo::dns
