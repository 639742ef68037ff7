/*
 * Tests the loading of a server file, the lookup of its interface name and the two line-based text
 * helpers. The fixture writes real files into a temporary folder of its own, so the file name rule
 * and the read errors are exercised through ServerConf::load itself. The texts are mostly an
 * endpoint line, the one setting a load can't do without, plus the line under test.
 */
#include "daemon/wireguard/server_conf.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace vexo::wireguard {
namespace {

namespace fs = std::filesystem;

// What the account store writes, with a v4 endpoint.
constexpr const char* kStoreFile =
    "# Germany, Frankfurt\n"
    "# Country = Germany\n"
    "# Country code = DE\n"
    "# City = Frankfurt\n"
    "[Interface]\n"
    "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
    "Address = 10.64.1.2/32\n"
    "DNS = 10.64.0.1\n"
    "\n"
    "[Peer]\n"
    "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
    "Endpoint = 185.0.0.1:51820\n"
    "AllowedIPs = 0.0.0.0/0\n"
    "PersistentKeepalive = 25\n"
    "# Blocking DNS = 10.64.0.3\n"
    "# Ads only DNS = 10.64.0.4\n"
    "# Plain DNS = 10.64.0.5\n";

// load() is for texts that should be accepted and records a failure otherwise; error() turns the
// outcome into a string, with "loaded" for success, so that refusals and acceptances can be
// compared alike.
class ServerConfTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    // Binary mode keeps "\r\n" and invalid bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the content is on file before load() reads it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  SharedServer load(const std::string& text, const std::string& name = "de-fra-1.conf") {
    auto r = ServerConf::load(write(name, text));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : nullptr;
  }
  std::string error(const std::string& text, const std::string& name = "de-fra-1.conf") {
    auto r = ServerConf::load(write(name, text));
    return r ? "loaded" : r.error();
  }
  testing::TempDir dir_;
};

// Covers every field at once. The resolver comments stand after the [Peer] section, which shows
// that metadata is found anywhere in the file.
TEST_F(ServerConfTest, ReadsTheAccountStoreFile) {
  auto s = load(kStoreFile);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, "de-fra-1");
  EXPECT_EQ(s->path, dir_.path() / "de-fra-1.conf");
  // The run copy's folder comes from sys::run_dir(), not from the folder the file was loaded from.
  EXPECT_EQ(s->run_path, fs::path("/var/run/vexo/de-fra-1.conf"));
  EXPECT_EQ(s->text, kStoreFile);
  EXPECT_EQ(s->country, "Germany");
  EXPECT_EQ(s->country_code, "DE");
  EXPECT_EQ(s->city, "Frankfurt");
  EXPECT_EQ(s->endpoint.text(), "185.0.0.1:51820");
  EXPECT_EQ(s->endpoint_address(), "185.0.0.1");
  EXPECT_EQ(s->default_dns->text(), "10.64.0.1");
  EXPECT_EQ(s->blocking_dns->text(), "10.64.0.3");
  EXPECT_EQ(s->ads_only_dns->text(), "10.64.0.4");
  EXPECT_EQ(s->plain_dns->text(), "10.64.0.5");
  EXPECT_EQ(s->location(), (ipc::Location{"de-fra-1", "Germany", "Frankfurt", "DE"}));
}

// The text is valid throughout, so only the name can cause a refusal.
TEST_F(ServerConfTest, FileNameRule) {
  constexpr const char* kName =
      "the config file name must be a valid interface name, e.g. vexo-test.conf";
  const std::string ok = "Endpoint = 1.2.3.4:5\n";
  // In turn: wrong extension, a space, a stem of 16 bytes, capitals in the extension, no stem, no
  // extension, and bytes outside ASCII.
  for (const char* name : {"x.conf.bak", "a b.conf", "sixteen-chars-xx.conf", "server.CONF",
                           ".conf", "noextension", "caf\xc3\xa9.conf"}) {
    EXPECT_EQ(error(ok, name), kName) << name;
  }
  // The first stem is exactly 15 bytes, the longest allowed; the second uses each permitted
  // punctuation mark.
  for (const char* name : {"fifteen-chars-x.conf", "a_=+.-Z9.conf", "x.conf"}) {
    EXPECT_EQ(error(ok, name), "loaded") << name;
  }
  EXPECT_EQ(load(ok, "a_=+.-Z9.conf")->id, "a_=+.-Z9");
}

TEST_F(ServerConfTest, ReadFailuresComeFirstAndNameThePath) {
  // This name also breaks the file name rule, so getting the read error proves that reading is
  // tried first.
  const fs::path missing = dir_.path() / "no such name";
  auto r = ServerConf::load(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(
      error("Endpoint = 1.2.3.4:5\n\xff\xfe"),
      "cannot read " + (dir_.path() / "de-fra-1.conf").string() + ": the file is not UTF-8 text");
  // A directory with a valid name still can't be read as a file. Only the start of the message is
  // compared; the reason after it is left open.
  fs::create_directory(dir_.path() / "dir.conf");
  EXPECT_EQ(ServerConf::load(dir_.path() / "dir.conf").error().rfind("cannot read ", 0), 0u);
}

// The first usable endpoint wins: a host name is passed over if an address follows. A bare IPv6
// address is refused because its port can't be told apart without brackets, and 65536 is one above
// the highest port.
TEST_F(ServerConfTest, OneEndpointRule) {
  constexpr const char* kNeeds =
      "the config needs Endpoint = <ip>:<port> (an IP address, not a hostname)";
  struct Case {
    const char* text;
    const char* endpoint;  // null: refused
  } cases[] = {
      {"Endpoint = vpn.example.com:51820\n", nullptr},
      {"Endpoint = vpn.example.com:51820\nEndpoint = 198.51.100.4:51820\n", "198.51.100.4:51820"},
      {"Endpoint = 198.51.100.4:51820\nEndpoint = 198.51.100.5:51820\n", "198.51.100.4:51820"},
      {"endpoint=198.51.100.4:51820 # Frankfurt\n", "198.51.100.4:51820"},
      {"Endpoint = [2001:DB8::1]:51820\r\n", "[2001:db8::1]:51820"},
      {"Endpoint = 2001:db8::1:51820\n", nullptr},
      {"# Endpoint = 198.51.100.4:51820\n", nullptr},
      {"Endpoint = 198.51.100.4\n", nullptr},
      {"Endpoint = 198.51.100.4:65536\n", nullptr},
      {"[Peer]\n", nullptr},
  };
  for (const auto& c : cases) {
    auto r = ServerConf::load(write("e.conf", c.text));
    if (c.endpoint) {
      ASSERT_TRUE(r) << c.text << r.error();
      // The text is compared in standard form, so "2001:DB8::1" comes back in lower case.
      EXPECT_EQ((*r)->endpoint.text(), c.endpoint) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), kNeeds) << c.text;
    }
  }
}

TEST_F(ServerConfTest, DefaultResolverIsTheFirstUsableDnsItem) {
  const std::string ep = "Endpoint = 1.2.3.4:5\n";
  // 300 is too large for an IPv4 octet, so the first item is skipped and the second taken.
  EXPECT_EQ(load(ep + "DNS = 10.0.0.300, 10.64.0.1, 10.64.0.2\n")->default_dns->text(),
            "10.64.0.1");
  // A line with nothing but empty items does not end the search; the next DNS line is used.
  EXPECT_EQ(load(ep + "DNS = , ,\nDNS = 10.0.0.53\n")->default_dns->text(), "10.0.0.53");
  EXPECT_EQ(load(ep + "dns=fd00::53\n")->default_dns->text(), "fd00::53");
  EXPECT_FALSE(load(ep)->default_dns);
}

TEST_F(ServerConfTest, MetadataComments) {
  const std::string ep = "Endpoint = 1.2.3.4:5\n";
  // The last entry has an empty value first, which must not hide the filled one below it.
  for (const char* line : {"#Country=Germany\n", "# COUNTRY = Germany\n",
                           "#  country =  Germany  \n", "# Country =\n# Country = Germany\n"}) {
    EXPECT_EQ(load(ep + line)->country, "Germany") << line;
  }
  EXPECT_FALSE(load(ep + "## Country = Germany\n")->country);
  // Only the first "=" splits the line, so later ones belong to the value.
  EXPECT_EQ(comment("# City = a=b\n", "city"), "a=b");
  EXPECT_EQ(comment("  # city = X\r\n", "CITY"), "X");
  // Without the "#" it is an ordinary setting, not metadata.
  EXPECT_FALSE(comment("City = X\n", "city"));
  // Lower case, three letters, a digit, and one letter: each loads the server but leaves the code
  // empty.
  for (const char* code : {"de", "DEU", "D1", "D"}) {
    EXPECT_FALSE(load(ep + "# Country code = " + code + "\n")->country_code) << code;
  }
  EXPECT_EQ(load(ep + "# Country code = SE\n")->country_code, "SE");
  // A host name is no usable resolver address and leaves its own field empty without affecting the
  // other.
  auto s = load(ep + "# Plain DNS = resolver.example\n# Blocking DNS = fd00::3\n");
  EXPECT_FALSE(s->plain_dns);
  EXPECT_EQ(s->blocking_dns->text(), "fd00::3");
}

TEST_F(ServerConfTest, RealInterfaceAcceptsOnlyUtunNames) {
  auto s = load(kStoreFile);
  const fs::path run = dir_.path() / "run";
  fs::create_directory(run);
  // Each call truncates the name file and asks again, so the same server object must see the new
  // content.
  auto name_file = [&](const std::string& content) {
    std::ofstream(run / "de-fra-1.name", std::ios::binary) << content;
    return s->real_iface(run);
  };
  EXPECT_EQ(s->real_iface(run), "de-fra-1");  // no file
  EXPECT_EQ(name_file("utun5\n"), "utun5");
  EXPECT_EQ(name_file("  utun12 "), "utun12");
  // "utun1234567890123" is 17 bytes, over the limit of 15. "utun5\nutun6" shows that the content
  // is judged as a whole, not by its first line.
  for (const char* bad : {" \n", "", "eth0", "utun", "utun5; rm", "utun5\nutun6", "../x",
                          "utun1234567890123", "UTUN5", "utun-1"}) {
    EXPECT_EQ(name_file(bad), "de-fra-1") << bad;
  }
  // A link planted in place of the name file is not followed.
  fs::remove(run / "de-fra-1.name");
  // The target holds a valid name, so getting the id back can only mean that the link was refused.
  std::ofstream(dir_.path() / "target") << "utun9";
  fs::create_symlink(dir_.path() / "target", run / "de-fra-1.name");
  EXPECT_EQ(s->real_iface(run), "de-fra-1");
}

// The DNS lines cover both letter cases, no spaces around the "=" and leading spaces. "DNSSEC"
// shows that the whole key must match, and "last" that a final line without a newline is kept.
TEST(WithoutDns, DropsOnlyDnsSettings) {
  const std::string text =
      "[Interface]\r\nDNS = 10.0.0.1\ndns=10.0.0.2\n  Dns  = x\n# DNS = 10.0.0.3\n"
      "DNSSEC = 1\nAddress = 10.0.0.2/32\nno equals\nlast";
  // The carriage return after "[Interface]" is gone from the kept line.
  const std::vector<std::string> kept = {"[Interface]",           "# DNS = 10.0.0.3", "DNSSEC = 1",
                                         "Address = 10.0.0.2/32", "no equals",        "last"};
  EXPECT_EQ(without_dns(text), kept);
  EXPECT_EQ(without_dns(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexo::wireguard
