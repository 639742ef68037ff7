/*
 * Feeds argument lists to the scanner and checks the result directly or through the functions that
 * interpret it. The expectations fix the tolerant side of the scan, where a value may look like an
 * option and a stray argument does not stop the rest from being read, as well as the strict checks
 * on bypass networks and user ids.
 */
#include "daemon/options.h"

#include <gtest/gtest.h>

namespace vexo::daemon {
namespace {

Options scan(std::vector<std::string> args) {
  // The scan never reports index 0 as unknown, so without this name the first argument of each
  // case would escape the check.
  args.insert(args.begin(), "vexo-daemon");
  return scan_options(args);
}

TEST(Options, ValuesAndFlags) {
  const Options o = scan({"--socket", "/tmp/a", "--socket", "/tmp/b", "--simulated", "--wg-config",
                          "one.conf", "x", "--wg-config", "--allow-lan", "--state"});
  EXPECT_EQ(o.socket, "/tmp/a");  // the first occurrence
  EXPECT_TRUE(o.simulated);
  // A value is still scanned itself: "--allow-lan" is both a value and the flag.
  EXPECT_EQ(o.wg_configs, (std::vector<std::string>{"one.conf", "--allow-lan"}));
  EXPECT_TRUE(o.allow_lan);
  EXPECT_EQ(o.state, std::nullopt);  // last argument: absent
  EXPECT_FALSE(o.version);
  // The unknown argument comes first and the flag is still seen, so the scan goes on after a
  // stray.
  EXPECT_TRUE(scan({"--bogus", "--version"}).version);
  EXPECT_EQ(scan({"--socket"}).socket, std::nullopt);
  // The next argument is taken even though it is an option's name.
  EXPECT_EQ(scan({"--settings", "--socket", "/s"}).settings, "--socket");
}

// Only the first stray is kept: "stray" wins over "--also". A flag excuses nothing after it,
// whereas "--socket" excuses even "--bogus".
TEST(Options, TheFirstArgumentThatIsNeitherAnOptionNorAValueIsUnknown) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  } cases[] = {
      {{"--simulated", "--socket", "/s", "--wg-config", "a.conf", "--bypass", "x"}, std::nullopt},
      {{"--socket", "--bogus"}, std::nullopt},  // a value, whatever it looks like
      {{"--help"}, std::nullopt},
      {{"--bogus"}, "--bogus"},
      {{"-h"}, "-h"},
      {{"--simulated", "stray", "--also"}, "stray"},
      {{"--socket", "/s", "/t"}, "/t"},
      {{"--Simulated"}, "--Simulated"},  // compared exactly
      {{"--simulated="}, "--simulated="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.args).unknown, c.unknown) << c.args.front();
  }
  // The program's own name is not an argument.
  EXPECT_EQ(scan_options({"/usr/bin/anything"}).unknown, std::nullopt);
  EXPECT_TRUE(scan({"--bogus", "--help"}).help);
}

TEST(Options, BypassEntries) {
  struct Case {
    const char* value;
    const char* entry;  // null: refused
  } cases[] = {
      {"10.0.0.1", "10.0.0.1/32"},
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"10.0.0.0/+8", "10.0.0.0/+8"},
      {"10.0.0.0/33", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/-8", nullptr},
      {"10.0.0.256", nullptr},
      {"010.0.0.1", nullptr},
      {"10.0.0", nullptr},
      {"10.0.0.1.2", nullptr},
      {"a.b.c.d", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // The value passes through the scan first, as on a real command line; even the empty string
    // arrives there as a value.
    auto r = bypass_entries(scan({"--bypass", c.value}));
    if (c.entry) {
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      EXPECT_EQ(r.value(), std::vector<std::string>{c.entry});
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), std::string("--bypass ") + c.value + ": not an IPv4 address or CIDR");
    }
  }
  // The valid first entry is not returned on its own: one --bypass without a value fails the whole
  // list.
  auto last = bypass_entries(scan({"--bypass", "10.0.0.1", "--bypass"}));
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), "--bypass needs an IPv4 address or CIDR");
}

TEST(Options, SocketOwner) {
  EXPECT_EQ(socket_owner(scan({"--socket-user", "501"}), "502"), 501u);
  EXPECT_EQ(socket_owner(scan({"--socket-user", "+7"}), nullptr), 7u);
  // A name is not a user id, so the variable decides; with "501" in both places the option would
  // win in the same way.
  EXPECT_EQ(socket_owner(scan({"--socket-user", "alice"}), "501"), 501u);
  // One above the 32-bit limit is refused, and with no variable to fall back on there is no owner;
  // the limit itself, on the next line, is accepted.
  EXPECT_EQ(socket_owner(scan({"--socket-user", "4294967296"}), nullptr), std::nullopt);
  EXPECT_EQ(socket_owner(scan({"--socket-user", "4294967295"}), nullptr), 4294967295u);
  EXPECT_EQ(socket_owner(scan({}), "x1"), std::nullopt);
  EXPECT_EQ(socket_owner(scan({}), nullptr), std::nullopt);
}

}  // namespace
}  // namespace vexo::daemon
