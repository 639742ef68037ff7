// The texts of the account store's files and the checks behind them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "daemon/account/account_files.h"

namespace vexo::account {
namespace {

const std::string kKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
const std::string kPrivate = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";

// Leaves the three optional resolvers unset, so a test that sets one can tie each extra line of
// the text to it.
api::Server sample_server() {
  api::Server s;
  s.id = "se-sto-1";
  s.country = "Sweden";
  s.country_code = "SE";
  s.city = "Stockholm";
  s.host = "185.0.0.1";
  s.port = 51820;
  s.public_key = kKey;
  s.dns = "10.64.0.1";
  return s;
}

// Pins the exact bytes: the order of the keys, no space around "=", and a line feed after the last
// line too.
TEST(AccountFile, WritesFourLinesExactly) {
  Session s{"VEXO 1234 5678 9012 3456", "tok-en", "10.64.0.7", 1700000000};
  EXPECT_EQ(account_file_text(s),
            "number=VEXO 1234 5678 9012 3456\ntoken=tok-en\npaid_until=1700000000\n"
            "address=10.64.0.7\n");
}

// The largest 64-bit time is used so that a detour through a signed or narrower type on either
// side would show up as a different session.
TEST(AccountFile, ReadsWhatItWrites) {
  Session s{"VEXO 1234 5678 9012 3456", "t", "10.0.0.1", UINT64_MAX};
  EXPECT_EQ(parse_account_file(account_file_text(s)), s);
}

// Covers what the parser forgives (CR line ends, any order, unknown lines, a repeated key, a plus
// sign, empty texts) and what yields none (a missing key, or a paid time that is empty, negative,
// padded or too large). One above the 64-bit maximum, 18446744073709551616, has to be refused
// rather than wrap round to 0.
TEST(AccountFile, ReadingTable) {
  struct Case {
    const char* text;
    std::optional<Session> expected;
  };
  const Session plain{"n", "t", "a", 5};
  const Case cases[] = {
      {"number=n\ntoken=t\npaid_until=5\naddress=a\n", plain},
      {"number=n\r\ntoken=t\r\npaid_until=5\r\naddress=a\r\n", plain},
      {"address=a\npaid_until=5\ntoken=t\nnumber=n", plain},  // any order, no final line end
      {"# note\nnumber=n\nx=y\ntoken=t\npaid_until=5\naddress=a\nnumber=second\n", plain},
      {"number =n\nnumber=n\ntoken=t\npaid_until=5\naddress=a\n", plain},  // space: not the key
      {"number= n \ntoken=t\npaid_until=5\naddress=a\n", Session{" n ", "t", "a", 5}},
      {"number=\ntoken=\npaid_until=0\naddress=\n", Session{"", "", "", 0}},
      {"number=n\ntoken=t\npaid_until=+5\naddress=a\n", plain},
      {"number=n\ntoken=t\npaid_until=18446744073709551615\naddress=a\n",
       Session{"n", "t", "a", UINT64_MAX}},
      {"number=n\ntoken=t\npaid_until=18446744073709551616\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until=-5\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until=\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until=5x\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until=++5\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until= 5\naddress=a\n", std::nullopt},
      {"token=t\npaid_until=5\naddress=a\n", std::nullopt},
      {"number=n\npaid_until=5\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\naddress=a\n", std::nullopt},
      {"number=n\ntoken=t\npaid_until=5\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_account_file(c.text), c.expected) << c.text;
  }
}

TEST(AccountFile, ValuesWithLineBreaksAreNotStorable) {
  EXPECT_TRUE(storable(Session{"VEXO 1", "t", "10.0.0.1", 1}));
  EXPECT_FALSE(storable(Session{"n\ntoken=evil", "t", "a", 1}));
  EXPECT_FALSE(storable(Session{"n", "t\r", "a", 1}));
  // The length 3 makes the string keep its NUL. Built from the literal alone it would be just "a",
  // which is storable, and the check would not be exercised.
  EXPECT_FALSE(storable(Session{"n", "t", std::string("a\0b", 3), 1}));
}

// Sets two of the three resolvers and compares the whole text, so the absent ads-only resolver
// must leave no line at all, not an empty one.
TEST(ServerConf, AllLinesWithTwoResolvers) {
  auto s = sample_server();
  s.blocking_dns = "10.64.0.2";
  s.plain_dns = "10.64.0.4";
  EXPECT_EQ(server_conf_text(s, kPrivate, "10.64.0.7"),
            "# VEXO se-sto-1 (Stockholm), made by the VEXO service from the account's server "
            "list.\n"
            "# Country = Sweden\n"
            "# Country code = SE\n"
            "# City = Stockholm\n"
            "# Blocking DNS = 10.64.0.2\n"
            "# Plain DNS = 10.64.0.4\n"
            "[Interface]\n"
            "PrivateKey = " +
                kPrivate +
                "\n"
                "Address = 10.64.0.7/32\n"
                "DNS = 10.64.0.1\n"
                "\n"
                "[Peer]\n"
                "PublicKey = " +
                kKey +
                "\n"
                "Endpoint = 185.0.0.1:51820\n"
                "AllowedIPs = 0.0.0.0/0\n"
                "PersistentKeepalive = 25\n");
}

// The base of 14 is four comment lines, four lines of [Interface] with its header, one blank line
// and five lines of [Peer] with its header. Each resolver that is set adds one line: 15 with one,
// 17 with all three.
TEST(ServerConf, LineCountFollowsTheResolvers) {
  auto count = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
  auto s = sample_server();
  EXPECT_EQ(count(server_conf_text(s, kPrivate, "10.0.0.2")), 14);
  s.ads_only_dns = "10.64.0.3";
  const auto text = server_conf_text(s, kPrivate, "10.0.0.2");
  EXPECT_EQ(count(text), 15);
  // The neighbouring lines are part of the search text, which fixes the place of the resolver line
  // as well as its presence.
  EXPECT_NE(text.find("# City = Stockholm\n# Ads only DNS = 10.64.0.3\n[Interface]\n"),
            std::string::npos);
  s.blocking_dns = "10.64.0.2";
  s.plain_dns = "10.64.0.4";
  EXPECT_EQ(count(server_conf_text(s, kPrivate, "10.0.0.2")), 17);
}

// Without brackets the text would be 2001:db8::1:443, where the port looks like one more group of
// the address.
TEST(ServerConf, Ipv6HostIsBracketedInTheEndpoint) {
  auto s = sample_server();
  s.host = "2001:db8::1";
  s.port = 443;
  EXPECT_NE(server_conf_text(s, kPrivate, "10.0.0.2").find("\nEndpoint = [2001:db8::1]:443\n"),
            std::string::npos);
}

// The comparison is exact and looks at the last dot alone: "a.b.conf" passes, while "a.CONF",
// "a.conf.bak" and "conf" without a dot do not. "a." has an empty extension and fails as well.
TEST(ConfExtension, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"se-1.conf", true}, {"a.b.conf", true},    {"..conf", true}, {".conf", false},
      {"a.CONF", false},   {"a.conf.bak", false}, {"conf", false},  {"a.conf~", false},
      {"a.", false},       {"a.confx", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(has_conf_extension(name), ok) << name;
}

// RFC 7748, section 6.1: Alice's key pair.
TEST(X25519, PublicKeyOfTheRfcVector) {
  const std::array<uint8_t, 32> alice = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d,
                                         0x3c, 0x16, 0xc1, 0x72, 0x51, 0xb2, 0x66, 0x45,
                                         0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0, 0x99, 0x2a,
                                         0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
  const std::array<uint8_t, 32> expected = {0x85, 0x20, 0xf0, 0x09, 0x89, 0x30, 0xa7, 0x54,
                                            0x74, 0x8b, 0x7d, 0xdc, 0xb4, 0x3e, 0xf7, 0x5a,
                                            0x0d, 0xbf, 0x3a, 0x0d, 0x26, 0x38, 0x1a, 0xf4,
                                            0xeb, 0xa4, 0xa9, 0x8e, 0xaa, 0x9b, 0x4e, 0x6a};
  // The function returns base64, so the raw 32 expected bytes are encoded the same way before the
  // two are compared.
  EXPECT_EQ(x25519_public_key(alice.data()),
            api::base64_encode(std::span<const uint8_t>(expected)));
}

}  // namespace
}  // namespace vexo::account
