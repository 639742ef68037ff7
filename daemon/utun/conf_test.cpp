/*
 * Checks the configuration reader on one sound text and on changed copies of it: other spellings
 * must give the same request, single changes must give a fixed error, and random damage must give
 * an error or a well-formed request. usual() is the text the tests start from, and its line order
 * matters because two refusals name a line number. set_request() is the main probe, since its text
 * shows the keys, endpoint, keepalive and allowed networks at once.
 */
#include "daemon/utun/conf.h"

#include <gtest/gtest.h>

#include "app/core/base/base64.h"

namespace vexo::utun {
namespace {

// Two keys whose hexadecimal forms are easy to see: bytes 0..31 and 32 times 0xff.
const std::string kPriv = [] {
  std::string b;
  for (int i = 0; i < 32; ++i) b += static_cast<char>(i);
  return api::base64_encode(b);
}();
const std::string kPub = api::base64_encode(std::string(32, '\xff'));
const std::string kPrivHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kPubHex(64, 'f');

std::string usual() {
  return "[Interface]\nPrivateKey = " + kPriv +
         "\nAddress = 10.64.1.2/32, fd00::2/128\n\n[Peer]\nPublicKey = " + kPub +
         "\nEndpoint = 185.0.0.1:51820\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
}

TEST(ConfParse, UsualFormAndItsVariantsReadTheSame) {
  auto a = parse(usual());
  ASSERT_TRUE(a) << a.error();
  // Differs in letter case, CRLF ends, comments after values, a missing last line end and a key
  // that has no effect. The address list is spread over two lines with empty items: lists add up
  // over lines, and ",fd00::2/128," adds just one address.
  const std::string odd = "[interface]\r\nprivatekey=" + kPriv +
                          " # mine\r\nADDRESS = 10.64.1.2/32\r\n" +
                          "address = ,fd00::2/128,\r\n[peer]\r\npublickey = " + kPub +
                          "\r\nendpoint = 185.0.0.1:51820 # fra\r\nallowedips = 0.0.0.0/0\r\n" +
                          "AllowedIPs = ::/0\r\npersistentkeepalive = 25\r\nDNS = 10.0.0.1";
  auto b = parse(odd);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(set_request(*a), set_request(*b));
  // The request holds no interface addresses, so they are compared separately.
  EXPECT_EQ(a->addresses, b->addresses);
  ASSERT_EQ(a->addresses.size(), 2u);
  EXPECT_EQ(a->addresses[1].text(), "fd00::2/128");
}

TEST(ConfParse, SetRequestText) {
  auto c = parse(usual());
  ASSERT_TRUE(c);
  EXPECT_EQ(set_request(*c), "set=1\nprivate_key=" + kPrivHex +
                                 "\nreplace_peers=true\npublic_key=" + kPubHex +
                                 "\nendpoint=185.0.0.1:51820\nreplace_allowed_ips=true\n"
                                 "persistent_keepalive_interval=25\nallowed_ip=0.0.0.0/0\n"
                                 "allowed_ip=::/0\n\n");
  // No keepalive line for a value that is not a number; bare allowed IPs become host networks;
  // an IPv6 endpoint is bracketed.
  std::string text = usual();
  // The first "25" in the text is the keepalive value: no key, address or port before it contains
  // those digits.
  text.replace(text.find("25"), 2, "often");
  text.replace(text.find("0.0.0.0/0, ::/0"), 15, "10.9.8.7, FD00::1");
  text.replace(text.find("185.0.0.1:51820"), 15, "[2001:db8::1]:51820");
  auto d = parse(text);
  ASSERT_TRUE(d) << d.error();
  const std::string r = set_request(*d);
  EXPECT_EQ(r.find("persistent_keepalive"), std::string::npos);
  EXPECT_NE(r.find("\nallowed_ip=10.9.8.7/32\nallowed_ip=fd00::1/128\n\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\nendpoint=[2001:db8::1]:51820\n"), std::string::npos);
}

TEST(ConfParse, Refusals) {
  const std::string short_key = api::base64_encode(std::string(31, 'k'));
  // Leaves the line end in place, so the lines after it keep their numbers.
  auto without = [](std::string text, const std::string& key) {
    const size_t at = text.find(key);
    text.erase(at, text.find('\n', at) - at);
    return text;
  };
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The text without PublicKey and Endpoint shows the order of the checks: the key is named first.
  // The last text gets its NUL as a separate char, because a literal passed as a C string would
  // end there.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {with(usual(), kPriv, short_key), "a key in the config is not a WireGuard key"},
      {with(usual(), kPub, "not base64!"), "a key in the config is not a WireGuard key"},
      {with(usual(), "185.0.0.1:51820", "vpn.example.com:51820"), "Endpoint must be ip:port"},
      {with(usual(), "10.64.1.2/32", "10.64.1.300/32"),
       "line 3: 10.64.1.300/32 is not an IP address or network"},
      {with(usual(), "0.0.0.0/0", "0.0.0.0/33"),
       "line 8: 0.0.0.0/33 is not an IP address or network"},
      {without(usual(), "PrivateKey"), "the config has no PrivateKey"},
      {without(without(usual(), "PublicKey"), "Endpoint"), "the config has no peer PublicKey"},
      {without(usual(), "Endpoint"), "the config has no Endpoint"},
      {"\xff\xfe", "the config is not UTF-8 text"},
      {std::string("PrivateKey = ") + '\0', "a key in the config is not a WireGuard key"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // A refusal never quotes a key.
    EXPECT_EQ(r.error().find(kPriv.substr(0, 8)), std::string::npos);
  }
  // A host-name line before a good one is passed over, as the server list does.
  auto r = parse(with(usual(), "Endpoint = ", "Endpoint = vpn.example.com:1\nEndpoint = "));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->endpoint.text(), "185.0.0.1:51820");
}

TEST(ConfParse, KeysAndHex) {
  auto k = key("  " + kPriv + " ");
  ASSERT_TRUE(k);
  EXPECT_EQ(hex(*k), kPrivHex);
  EXPECT_FALSE(key(""));
  // One byte too many; Refusals covers one too few.
  EXPECT_FALSE(key(api::base64_encode(std::string(33, 'k'))));
}

TEST(ConfLines, SplitAndSettings) {
  EXPECT_FALSE(setting("[Peer]"));
  EXPECT_FALSE(setting("# Key = value"));
  // The comment is cut first, which leaves "Key = a=b", and the split is at the first "=", so the
  // value keeps its own.
  auto s = setting("  Key = a=b # c=d");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->key, "Key");
  EXPECT_EQ(s->value, "a=b");
}

}  // namespace
}  // namespace vexo::utun

namespace vexo::utun {
namespace {

// Random damage to a good configuration (bytes replaced, inserted, cut; line ends and "=" and
// "#" moved about) never crashes the reader, and whatever it accepts gives a request whose only
// empty line is the closing one.
TEST(ConfParse, DamagedConfigurationsGiveAResult) {
  const std::string good = usual();
  const std::string alphabet = "=#,/:[]\r\n \t0123456789abcdef.\xff\xc3";
  // A fixed start makes every run repeat the same damage. The low bits of such a generator repeat
  // after a few steps (the lowest just alternates), so they are shifted out.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = good;
    for (int edits = 1 + next() % 4; edits > 0; --edits) {
      // The position may be one past the last byte: insert and erase accept that, while a
      // replacement has no byte there and is skipped.
      const size_t at = next() % (text.size() + 1);
      const char c = alphabet[next() % alphabet.size()];
      switch (next() % 3) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, next() % 8);
      }
    }
    auto r = parse(text);
    if (!r) {
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    ++accepted;
    const std::string request = set_request(*r);
    // An empty line ends a request, so an earlier one would cut it short; the first one found must
    // be the last two bytes.
    ASSERT_EQ(request.find("\n\n"), request.size() - 2) << text;
  }
  EXPECT_GT(accepted, 1000u);  // the damage is not so heavy that nothing parses
}

}  // namespace
}  // namespace vexo::utun
