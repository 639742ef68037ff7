#include "platform/macos-tools/scutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace vexo::macos_tools::scutil {
namespace {

namespace fs = std::filesystem;

const std::string kKey(kServiceKey);
// The second address is written in upper case with leading zeros, so a plan that merely copied the
// text would fail: 2001:DB8::0053 has to come out as 2001:db8::53.
const std::string kSet =
    "d.init\nd.add ServerAddresses * 10.64.0.1 2001:DB8::0053\n"
    "d.add SupplementalMatchDomains * \"\"\nd.add InterfaceName utun4\nset " +
    kKey + "/DNS\n";

TEST(ScutilPlan, ReadsTheDaemonsScripts) {
  Plan p = plan(kSet);
  ASSERT_EQ(p.kind, Plan::Kind::SetOurDns) << p.error;
  EXPECT_EQ(p.servers, (std::vector<std::string>{"10.64.0.1", "2001:db8::53"}));
  EXPECT_EQ(p.interface, "utun4");
  // Removal takes both lines, DNS and IPv4; the DNS line alone is among the refused scripts below.
  EXPECT_EQ(plan("remove " + kKey + "/DNS\nremove " + kKey + "/IPv4\n").kind,
            Plan::Kind::RemoveOurs);
  // The three repairs of another service's entry: remove the key, drop its ServerAddresses, or put
  // other addresses in.
  for (const std::string& other : std::vector<std::string>{
           "remove State:/Network/Service/svc1/DNS\n",
           "d.init\nget State:/Network/Service/svc1/DNS\nd.remove "
           "ServerAddresses\nset State:/Network/Service/svc1/DNS\n",
           "d.init\nget State:/Network/Service/svc1/DNS\nd.add ServerAddresses * "
           "1.1.1.1 9.9.9.9\nset State:/Network/Service/svc1/DNS\n"}) {
    EXPECT_EQ(plan(other).kind, Plan::Kind::OtherService) << other;
  }
}

TEST(ScutilPlan, RefusesAnythingElse) {
  // Most entries are near misses of an accepted script: no address, a host name as address, a
  // slash in the interface name, a foreign key without a preceding get, an extra path level in the
  // service, or a get and set on different services.
  for (const std::string& script : std::vector<std::string>{
           std::string(""),
           std::string("list\n"),
           "remove " + kKey + "/DNS\n",
           "d.init\nd.add ServerAddresses * \nd.add SupplementalMatchDomains * \"\"\n"
           "d.add InterfaceName utun4\nset " +
               kKey + "/DNS\n",
           "d.init\nd.add ServerAddresses * dns.example\nd.add SupplementalMatchDomains * \"\"\n"
           "d.add InterfaceName utun4\nset " +
               kKey + "/DNS\n",
           "d.init\nd.add ServerAddresses * 10.0.0.1\nd.add SupplementalMatchDomains * \"\"\n"
           "d.add InterfaceName utun4/../x\nset " +
               kKey + "/DNS\n",
           "d.init\nd.add ServerAddresses * 10.0.0.1\nd.add SupplementalMatchDomains * \"\"\n"
           "d.add InterfaceName utun4\nset State:/Network/Service/other/DNS\n",
           "remove State:/Network/Global/DNS\n",
           "remove State:/Network/Service/a/b/DNS\n",
           "d.init\nget State:/Network/Service/s/DNS\nd.add ServerAddresses * x\nset "
           "State:/Network/Service/s/DNS\n",
           "d.init\nget State:/Network/Service/s/DNS\nd.remove ServerAddresses\nset "
           "State:/Network/Service/t/DNS\n",
       }) {
    EXPECT_EQ(plan(script).kind, Plan::Kind::Refused) << script;
  }
}

class ScutilFiles : public ::testing::Test {
 protected:
  void SetUp() override { write(resolv(), kOriginal); }
  fs::path resolv() const { return dir_ / "etc" / "resolv.conf"; }
  fs::path backup() const { return dir_ / "state" / "resolv.conf.original"; }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static ino_t inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  const std::string kOriginal = "# from the ISP\nnameserver 192.168.1.1\nsearch home\n";
  vexo::testing::TempDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ScutilFiles, SetThenRemoveGivesBackTheSameBytesInTheSameFile) {
  // Taken before the first change, so a restore that swapped in a new file by renaming would show
  // up as a different number.
  const ino_t before = inode(resolv());
  ASSERT_EQ(set_dns(resolv(), backup(), {"10.64.0.1"}), "");
  EXPECT_EQ(read(resolv()), std::string(kMarker) + "\nnameserver 10.64.0.1\n");
  EXPECT_EQ(read(backup()), kOriginal);
  // A second set (another server) keeps the first original, not our own text.
  ASSERT_EQ(set_dns(resolv(), backup(), {"10.64.0.2", "10.64.0.3"}), "");
  EXPECT_EQ(read(resolv()),
            std::string(kMarker) + "\nnameserver 10.64.0.2\nnameserver 10.64.0.3\n");
  EXPECT_EQ(read(backup()), kOriginal);
  ASSERT_EQ(remove_dns(resolv(), backup()), "");
  EXPECT_EQ(read(resolv()), kOriginal);
  EXPECT_EQ(inode(resolv()), before);
  EXPECT_FALSE(fs::exists(backup()));
  ASSERT_EQ(remove_dns(resolv(), backup()), "");  // nothing of ours left: nothing changes
  EXPECT_EQ(read(resolv()), kOriginal);
}

TEST_F(ScutilFiles, AFileTheSystemRewroteSinceIsLeftAlone) {
  ASSERT_EQ(set_dns(resolv(), backup(), {"10.64.0.1"}), "");
  // The mark is gone now while the backup still exists, which is the case where restoring would
  // overwrite newer settings.
  write(resolv(), "nameserver 192.168.7.1\n");
  ASSERT_EQ(remove_dns(resolv(), backup()), "");
  EXPECT_EQ(read(resolv()), "nameserver 192.168.7.1\n");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ScutilFiles, ABackupThatIsALinkIsNotFollowed) {
  ASSERT_EQ(set_dns(resolv(), backup(), {"10.64.0.1"}), "");
  // The real backup has to go first, as create_symlink fails on an existing path. The link's
  // target names a different server, so following it would change resolv.conf.
  fs::remove(backup());
  write(dir_ / "elsewhere", "nameserver 203.0.113.66\n");
  fs::create_symlink(dir_ / "elsewhere", backup());
  EXPECT_NE(remove_dns(resolv(), backup()), "");
  EXPECT_TRUE(ours(read(resolv())));
}

TEST_F(ScutilFiles, NoResolvConfIsAnErrorAndWritesNothing) {
  // The fixture has already written this file, so the case needs it taken away again.
  fs::remove(resolv());
  EXPECT_NE(set_dns(resolv(), backup(), {"10.64.0.1"}), "");
  EXPECT_FALSE(fs::exists(resolv()));
  EXPECT_FALSE(fs::exists(backup()));
}

}  // namespace
}  // namespace vexo::macos_tools::scutil
