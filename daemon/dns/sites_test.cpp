/*
 * Runs allow_site and clear_allowed on real files in a temporary folder, while FakeTools records
 * the commands that would flush the system's caches. The recorded calls show when a flush
 * happened, and the folder's contents show what was written, kept or deleted.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/dns/dns.h"
#include "daemon/testing/fake_tools.h"
#include "testing/temp_dir.h"

namespace vexo::dns {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A file that cannot be opened reads as empty text, so a comparison with expected contents fails
// rather than throws.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Sites, AllowWritesTheExceptionAndClearDeletesOnlyOurs) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "resolver";
  testing::FakeTools tools;
  ASSERT_TRUE(allow_site("example.com", "10.64.0.3", dir));
  // The address goes in with capitals and is expected back in lower case below, because allow_site
  // writes the parsed address and not the caller's text.
  ASSERT_TRUE(allow_site("example.com", "2001:DB8::53", dir));  // replaces our own file
  const std::string text = read(dir / "example.com");
  // The marker is spelled out here because the comparison with kSiteMarker would still pass if the
  // constant changed, and files written under the old marker would then no longer be recognised as
  // ours.
  EXPECT_EQ(text.substr(0, 47), "# VEXO: Continue anyway. Removed on disconnect.");
  EXPECT_EQ(text, std::string(kSiteMarker) + "\nnameserver 2001:db8::53\n");
  EXPECT_EQ(fs::status(dir / "example.com").permissions() & fs::perms::all, fs::perms(0644));
  // Each successful allow_site flushes once and a flush is two commands, so two calls give four.
  EXPECT_EQ(tools.calls().size(), 4u);  // two flushes

  std::ofstream(dir / "corp.example") << "nameserver 192.168.1.1\n";
  tools.clear();
  clear_allowed(dir);
  EXPECT_FALSE(fs::exists(dir / "example.com"));
  EXPECT_EQ(read(dir / "corp.example"), "nameserver 192.168.1.1\n");
  EXPECT_EQ(tools.calls(), (Lines{"dscacheutil -flushcache", "killall -HUP mDNSResponder"}));
  tools.clear();
  clear_allowed(dir);  // nothing of ours: no flush
  clear_allowed(tmp.path() / "missing");
  EXPECT_TRUE(tools.calls().empty());
}

TEST(Sites, NamesUpToTheLongestHostAreAllowedAndLeaveNoSideFile) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "resolver";
  testing::FakeTools tools;
  for (size_t size : {245u, 246u, 250u, 253u}) {
    std::string host;
    while (host.size() + 64 < size - 8) host += std::string(63, 'a') + ".";
    // For size 253 the loop stops at 192 bytes (three labels of 63 and their dots); 53 letters and
    // the 8 bytes of ".example" fill the rest. No label exceeds the 63 bytes DNS permits.
    host += std::string(size - 8 - host.size(), 'b') + ".example";
    ASSERT_EQ(host.size(), size);
    ASSERT_TRUE(valid_host(host));
    auto allowed = allow_site(host, "10.64.0.3", dir);
    ASSERT_TRUE(allowed) << size << ": " << allowed.error();
    EXPECT_EQ(read(dir / host), std::string(kSiteMarker) + "\nnameserver 10.64.0.3\n");
  }
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // A leading dot would be a side file that was not renamed into place.
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 4u);
}

TEST(Sites, RefusesBadNamesAndFilesThatAreNotOurs) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "resolver";
  testing::FakeTools tools;
  // The host becomes a file name, so one with a slash would reach outside the folder or into a
  // subfolder.
  for (const char* bad : {"Example.com", "localhost", "../etc.passwd", "a/b.com", ""}) {
    auto r = allow_site(bad, "10.64.0.3", dir);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "not a site name");
  }
  // The folder has to be made here, since the refused names returned before allow_site creates it.
  fs::create_directories(dir);
  std::ofstream(dir / "corp.example") << "nameserver 192.168.1.1\n";
  auto r = allow_site("corp.example", "10.64.0.3", dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "corp.example already has a resolver file of its own");
  EXPECT_EQ(read(dir / "corp.example"), "nameserver 192.168.1.1\n");
  // A link planted under the name is not ours either, and its target is not touched.
  std::ofstream(tmp.path() / "target") << "keep\n";
  fs::create_symlink(tmp.path() / "target", dir / "linked.example");
  // The lookup does not follow links, so the link itself counts as an existing entry.
  EXPECT_FALSE(allow_site("linked.example", "10.64.0.3", dir));
  clear_allowed(dir);
  EXPECT_EQ(read(tmp.path() / "target"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir / "linked.example"));
  // No file of ours was written or deleted in this test so far, so no flush may have run.
  EXPECT_TRUE(tools.calls().empty());
  // Nor is anything written in a folder others can change.
  fs::permissions(dir, fs::perms(0777));
  auto open = allow_site("open.example", "10.64.0.3", dir);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), dir.string() + " is writable by group or others");
  EXPECT_FALSE(fs::exists(dir / "open.example"));
}

}  // namespace
}  // namespace vexo::dns
