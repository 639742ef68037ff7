/*
 * Pins the address text contract with tables: an accepted spelling is paired with its canonical
 * output, and a refused one must yield nothing. The tests climb from bare addresses to networks
 * with prefixes and then to address and port pairs, mostly by parsing a text and printing the
 * result again. A last table holds is_dotted_quad to the same strictness.
 */
#include "app/core/base/ip.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo::ip {
namespace {

// Turns a refusal into a word that no address prints as, so one string comparison catches both a
// failed parse and wrong text.
std::string canon(std::string_view text) {
  auto a = Address::parse(text);
  return a ? a->text() : "refused";
}

// The last row has zero runs of three and two groups, and only the longer becomes "::". The
// IPv4-mapped row keeps its dotted tail when printed.
TEST(IpAddress, ReadsAndPrintsCanonicalForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"2001:DB8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"::", "::"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"fe80:0:0:0:1:0:0:1", "fe80::1:0:0:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.in), c.out) << c.in;
}

TEST(IpAddress, RefusesEverythingElse) {
  const std::string nul_inside("10.0.0.1\0x", 10);
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", " 10.0.0.1", "10.0.0.1 ", "10.0.0", "10.0.0.1.5", "010.0.0.1", "256.0.0.1",
           "1.2.3.-4", "example.com", "[::1]", "fe80::1%eth0", "::1/128", "1:2:3:4:5:6:7:8:9",
           "0x7f.0.0.1", std::string_view(nul_inside)}) {
    EXPECT_FALSE(Address::parse(bad)) << bad;
  }
  EXPECT_FALSE(Address::parse(std::string(100, '1')));
}

TEST(IpAddress, KnowsItsFamily) {
  EXPECT_TRUE(Address::parse("10.0.0.1")->is_v4());
  EXPECT_EQ(Address::parse("10.0.0.1")->bits(), 32);
  EXPECT_TRUE(Address::parse("::1")->is_v6());
  EXPECT_EQ(Address::parse("::1")->bits(), 128);
  // Equality compares the family and all 16 bytes, so both ways of making an IPv4 address must
  // leave the 12 unused bytes alike.
  EXPECT_EQ(Address::v4(127, 77, 77, 77), *Address::parse("127.77.77.77"));
}

TEST(IpNetwork, ReadsPrefixes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"10.64.1.2/32", "10.64.1.2/32"},   {"10.64.1.2", "10.64.1.2/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},         {"::/0", "::/0"},
      {"2001:DB8::/32", "2001:db8::/32"}, {"fd00::2", "fd00::2/128"},
      {"8000::/1", "8000::/1"},
  };
  for (const auto& c : cases) {
    auto n = Network::parse(c.in);
    // Ends the test on a refusal, because the next line dereferences the optional.
    ASSERT_TRUE(n) << c.in;
    EXPECT_EQ(n->text(), c.out);
  }
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/08", "10.0.0.0/+8",
                          "10.0.0.0/-1", "10.0.0.0/8/8", "/8", "host/8", "10.0.0.0/ 8"}) {
    EXPECT_FALSE(Network::parse(bad)) << bad;
  }
}

TEST(IpNetwork, MasksHostBits) {
  EXPECT_EQ(Network::parse("10.1.2.3/8")->masked().text(), "10.0.0.0/8");
  EXPECT_EQ(Network::parse("10.1.2.3/0")->masked().text(), "0.0.0.0/0");
  EXPECT_EQ(Network::parse("10.1.2.255/25")->masked().text(), "10.1.2.128/25");
  // 33 bits cover 2001:db8 and the top bit of the third group, so ffff becomes 8000.
  EXPECT_EQ(Network::parse("2001:db8:ffff::1/33")->masked().text(), "2001:db8:8000::/33");
  EXPECT_EQ(Network::parse("10.1.2.3/32")->masked().text(), "10.1.2.3/32");
}

TEST(IpSocketAddress, ReadsBothFamilies) {
  auto v4 = SocketAddress::parse("203.0.113.7:51820");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->address.text(), "203.0.113.7");
  EXPECT_EQ(v4->port, 51820);
  EXPECT_EQ(v4->text(), "203.0.113.7:51820");
  auto v6 = SocketAddress::parse("[2001:DB8::1]:65535");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->text(), "[2001:db8::1]:65535");
  EXPECT_EQ(SocketAddress::parse("10.0.0.1:0")->port, 0);
  // The row 2001:db8::1:51820 shows why IPv6 needs brackets: without them the colon before the
  // port looks like one more group separator.
  for (const char* bad :
       {"203.0.113.7", "203.0.113.7:", "203.0.113.7:65536", "203.0.113.7:-1", "203.0.113.7:5x",
        "vpn.example.com:51820", "2001:db8::1:51820", "[203.0.113.7]:51820", "[2001:db8::1]",
        "[2001:db8::1]:", "[fe80::1%eth0]:51820", " 203.0.113.7:51820", "203.0.113.7:123456"}) {
    EXPECT_FALSE(SocketAddress::parse(bad)) << bad;
  }
}

TEST(DottedQuad, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"10.64.0.7", true},   {"0.0.0.0", true},      {"255.255.255.255", true},
      {"256.1.1.1", false},  {"10.0.0.5/32", false}, {"::1", false},
      {"10.0.0", false},     {"10.0.0.1.2", false},  {" 10.0.0.1", false},
      {"10.0.0.1\n", false}, {"010.0.0.1", false},   {"", false},
      {"1e1.0.0.1", false},  {"host", false},        {"10.0.0.1:51820", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_dotted_quad(text), ok) << text;
  // Whatever follows a NUL counts too: it would end up in a configuration line.
  EXPECT_FALSE(is_dotted_quad(std::string("1.1.1.1\0\nX=1", 12)));
  EXPECT_FALSE(is_dotted_quad(std::string("10.0.0.1\0", 9)));
}

}  // namespace
}  // namespace vexo::ip
