// Writing the server configuration files from the account's server list, hostile lists included.
#include <gtest/gtest.h>

#include "daemon/account/account_flow.h"

namespace vexo::account::testing {
namespace {

using AccountServers = AccountFlow;

/// Everything below the test's temporary folder with each file's bytes, to prove a refused list
/// changed nothing anywhere.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  // tree() names folders as well as files, and a name with no readable bytes gets a fixed marker,
  // so an added or missing empty folder also makes two snapshots differ.
  for (const auto& name : tree(root)) out[name] = read_file(root / name).value_or("<folder>");
  return out;
}

TEST_F(AccountServers, HostileListsChangeNoFile) {
  signed_in();
  const std::string good = server_json("ok-1", "185.0.0.1");
  struct Case {
    std::string server;
    std::string what;
  };
  // Each escape is still text in the JSON, so the control character appears only once the client
  // has decoded it. Among the keys, 43 characters are one short, while 40 characters plus AA== are
  // 44 long again but decode to 31 bytes instead of 32. The last case repeats the id ok-1 with a
  // different host, because the id alone names the file.
  const Case cases[] = {
      {server_json("../evil", "185.0.0.1"), "bad id"},
      {server_json("a/b", "185.0.0.1"), "bad id"},
      {server_json("..", "185.0.0.1"), "bad id"},
      {server_json("sixteen-chars-id", "185.0.0.1"), "bad id"},
      {server_json("se\\n1", "185.0.0.1"), "bad id"},
      {server_json("se-1", "185.0.0.1\\n[Peer]"), "bad address"},
      {server_json("se-1", "vpn.example.com"), "bad address"},
      {server_json("se-1", "[2001:db8::1]"), "bad address"},
      {server_json("se-1", "185.0.0.1:51820"), "bad address"},
      {server_json("se-1", "fe80::1%eth0"), "bad address"},
      {server_json("se-1", "185.0.0.1\\u0000\\n[Peer]"), "bad address"},
      {server_json("se-1", "185.0.0.1", kServerKey1, R"(,"plain_dns":"10.0.0.1\u0000\nX = 1")"),
       "bad address"},
      {server_json("se-1", "185.0.0.1", kServerKey1, R"(,"plain_dns":"")"), "bad address"},
      {server_json("se-1", "185.0.0.1", kServerKey1, R"(,"blocking_dns":"1.1.1.1\nDNS = 9.9.9.9")"),
       "bad address"},
      {server_json("se-1", "185.0.0.1", kServerKey1.substr(0, 43)), "bad key"},
      {server_json("se-1", "185.0.0.1", kServerKey1.substr(0, 40) + "AA=="), "bad key"},
      {server_json("se-1", "185.0.0.1", kServerKey1.substr(0, 42) + "\\n"), "bad key"},
      {R"({"id":"se-1","country":"Swe\nden","country_code":"SE","city":"Stockholm","host":"185.0.0.1","port":51820,"public_key":")" +
           kServerKey1 + R"(","dns":"10.64.0.1"})",
       "bad name"},
      {R"({"id":"se-1","country":"Sweden","country_code":"SE","city":"Stock\u0085holm","host":"185.0.0.1","port":51820,"public_key":")" +
           kServerKey1 + R"(","dns":"10.64.0.1"})",
       "bad name"},
      {R"({"id":"se-1","country":"Sweden","country_code":"","city":"Stockholm","host":"185.0.0.1","port":51820,"public_key":")" +
           kServerKey1 + R"(","dns":"10.64.0.1"})",
       "bad name"},
      {R"({"id":"se-1","country":"Sweden","country_code":"SE","city":"Stockholm","host":"185.0.0.1","port":0,"public_key":")" +
           kServerKey1 + R"(","dns":"10.64.0.1"})",
       "bad port"},
      {server_json("ok-1", "185.0.0.2"), "twice"},
  };
  const auto before = snapshot(dir_.path());
  for (const auto& c : cases) {
    // The valid ok-1 goes first in each list: code that wrote servers while still checking them
    // would leave an ok-1.conf behind. write_servers therefore finishes its validation loop before
    // the first write.
    service_.set_servers(list_json(good + "," + c.server));
    auto refreshed = account_->refresh();
    ASSERT_FALSE(refreshed) << c.server;
    // This wrapping shows that the client refused the list. write_servers returns that error
    // before it makes the folder or reaches its own checks.
    EXPECT_TRUE(refreshed.error().starts_with("the VEXO service could not be reached (server "))
        << refreshed.error();
    EXPECT_NE(refreshed.error().find(c.what), std::string::npos) << refreshed.error();
    // The whole temporary folder is compared because an id like ../evil would put evil.conf beside
    // the servers folder, not inside it.
    EXPECT_EQ(snapshot(dir_.path()), before) << c.server;
  }
}

TEST_F(AccountServers, EveryLineIsOneTheFormatAllows) {
  service_.set_servers(list_json(
      server_json(
          "se-1", "185.0.0.1", kServerKey1,
          R"(,"blocking_dns":"10.64.0.2","ads_only_dns":"fd00::3","plain_dns":"10.64.0.4")") +
      "," + server_json("v6", "2001:db8::7", kServerKey2)));
  signed_in();
  // Lines are matched by their beginning only, so this list catches an unexpected kind of line,
  // not a wrong value. A new line in server_conf_text needs an entry here.
  const std::vector<std::string> prefixes = {"# VEXO ",
                                             "# Country = ",
                                             "# Country code = ",
                                             "# City = ",
                                             "# Blocking DNS = ",
                                             "# Ads only DNS = ",
                                             "# Plain DNS = ",
                                             "[Interface]",
                                             "PrivateKey = ",
                                             "Address = ",
                                             "DNS = ",
                                             "[Peer]",
                                             "PublicKey = ",
                                             "Endpoint = ",
                                             "AllowedIPs = 0.0.0.0/0",
                                             "PersistentKeepalive = 25"};
  for (const auto& path : account_->configs()) {
    const auto text = read_file(path).value_or("");
    ASSERT_FALSE(text.empty());
    // The loop below relies on this: without a final newline, find would return npos, end + 1
    // would wrap to 0 and the scan would start over forever.
    ASSERT_EQ(text.back(), '\n');
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      EXPECT_TRUE(std::any_of(prefixes.begin(), prefixes.end(),
                              [&](const std::string& p) { return line.starts_with(p); }))
          << path << ": " << line;
      EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos) << line;
    }
  }
  // A missing file reads as empty text, so these searches also fail if configs() returned nothing
  // and the loop above had no line to check.
  const auto v6 = read_file(state() / "servers" / "v6.conf").value_or("");
  // An IPv6 host needs brackets in Endpoint, or its last group could not be told from the port.
  // The newlines in the search text pin the whole line.
  EXPECT_NE(v6.find("\nEndpoint = [2001:db8::7]:51820\n"), std::string::npos);
  const auto v4 = read_file(state() / "servers" / "se-1.conf").value_or("");
  EXPECT_NE(v4.find("# City = Stockholm\n# Blocking DNS = 10.64.0.2\n# Ads only DNS = fd00::3\n"
                    "# Plain DNS = 10.64.0.4\n[Interface]\n"),
            std::string::npos);
}

TEST_F(AccountServers, BadDeviceAddressWritesOnlyTheFolder) {
  for (const char* address : {"10.0.0.5/32", "fd00::5", "10.0.0", ""}) {
    auto keys = account_->keys();
    ASSERT_TRUE(keys);
    auto written = account_->write_servers(keys->private_key, address);
    ASSERT_FALSE(written) << address;
    EXPECT_EQ(written.error(), "bad device address");
    // The folder exists because write_servers makes it before it looks at the address. The missing
    // coming.json shows that the refusal came before any file was written.
    EXPECT_EQ(tree(state()), (std::set<std::string>{"device.key", "servers"})) << address;
    EXPECT_EQ(mode_of(state() / "servers"), 0700);
    EXPECT_EQ(account_->coming(), std::nullopt);
  }
}

TEST_F(AccountServers, EmptyListEmptiesTheFolderAndKeepsTheComingList) {
  signed_in();
  service_.set_servers(list_json("", R"({"code":"FI","name":"Finland"})"));
  // With no servers the set of wanted names is empty, so the clean-up loop unlinks each old file,
  // while the folder itself stays. The coming list is stored independently of the server count.
  ASSERT_TRUE(account_->refresh());
  EXPECT_TRUE(std::filesystem::is_directory(state() / "servers"));
  EXPECT_TRUE(tree(state() / "servers").empty());
  EXPECT_TRUE(account_->configs().empty());
  EXPECT_EQ(read_file(state() / "coming.json"), "[{\"code\":\"FI\",\"name\":\"Finland\"}]\n");
}

TEST_F(AccountServers, FailedFetchLeavesEverything) {
  signed_in();
  const auto before = snapshot(dir_.path());
  // The answer is valid JSON with a number where the list belongs, so it fails in decoding.
  // write_servers then returns at its first step, and the files from the earlier sign-in stay
  // usable.
  service_.script("GET", "/v1/servers", fixture::Reply::json(R"({"servers":5})"));
  auto refreshed = account_->refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().starts_with(
      "the VEXO service could not be reached (unexpected answer: invalid type: "))
      << refreshed.error();
  EXPECT_EQ(snapshot(dir_.path()), before);
}

}  // namespace
}  // namespace vexo::account::testing
