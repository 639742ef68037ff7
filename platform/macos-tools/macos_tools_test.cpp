// The real multi-call program, run under its tool names as the daemon runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vexo/dev_keys.h>

#include "app/core/base/process.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built tools as child processes and checks exit status, both output streams and the
// files left behind. Each test prepares its input in the fixture's scratch folder, starts a tool
// through run() and compares the result. Most tests start a symlink in bin, so the program picks
// the tool from its own name; the dispatch test starts the program under its real name instead.
// Across the tests, status 1 means an accepted command that failed and status 2 means refused
// arguments or an unknown tool.
const fs::path kToolsDir = fs::path(vexo::dev::kBuildDir) / "platform" / "macos-tools";

struct Ran {
  // Stays -1 when the child could not be run, which matches none of the statuses the tests expect.
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so comparing with expected text also
// catches a missing file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `argv` (a path first) with both outputs collected.
Ran run(const fs::path&, const std::vector<std::string>& argv) {
  vexo::process::Spawn spawn;
  auto ran = vexo::process::collect(spawn, {argv, argv[0], std::nullopt}, {});
  if (!ran) return {};
  return {ran->status, ran->out, ran->err};
}

class MacosTools : public ::testing::Test {
 protected:
  std::string tool(const char* name) const { return (kToolsDir / "bin" / name).string(); }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a tool reads it.
    std::ofstream(p, std::ios::binary) << text;
  }

  vexo::testing::TempDir scratch_;
  // Must stay declared after scratch_: members are initialised in declaration order, and this
  // reference is bound through scratch_.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(MacosTools, DittoUnpacksZip) {
  write(dir_ / "src/VEXO.app/Contents/Info.plist", "plist");
  write(dir_ / "src/VEXO.app/Contents/Resources/vexo-daemon", "daemon");
  // zip runs inside src so that the archive's paths start at VEXO.app and not at the scratch
  // folder.
  ASSERT_EQ(
      std::system(("cd " + (dir_ / "src").string() + " && zip -qr ../pkg.zip VEXO.app").c_str()),
      0);

  // Neither out nor out/app exists yet, so this also covers creating the destination with its
  // parents.
  Ran r = run(
      dir_, {tool("ditto"), "-x", "-k", (dir_ / "pkg.zip").string(), (dir_ / "out/app").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "out/app/VEXO.app/Contents/Resources/vexo-daemon"), "daemon");
}

TEST_F(MacosTools, DittoFailsOnNonZip) {
  write(dir_ / "pkg.zip", "this is not a zip archive");
  Ran r =
      run(dir_, {tool("ditto"), "-x", "-k", (dir_ / "pkg.zip").string(), (dir_ / "app").string()});
  // The tool reports its own status 1; unzip's status 9 appears only in the message.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ditto: cannot unpack " + (dir_ / "pkg.zip").string() +
                       ": unzip ended with status 9\n"),
            std::string::npos)
      << r.err;
}

TEST_F(MacosTools, DittoCopiesFolderKeepingModesAndLinks) {
  write(dir_ / "new/Contents/MacOS/VEXO", "app");
  // A newly written file has no execute bits, so they are set here to give the copy a mode worth
  // checking.
  chmod((dir_ / "new/Contents/MacOS/VEXO").c_str(), 0755);
  fs::create_symlink("MacOS/VEXO", dir_ / "new/Contents/link");

  Ran r = run(dir_, {tool("ditto"), (dir_ / "new").string(), (dir_ / "stage").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "stage/Contents/MacOS/VEXO"), "app");
  EXPECT_EQ(fs::status(dir_ / "stage/Contents/MacOS/VEXO").permissions() & fs::perms::all,
            fs::perms(0755));
  // is_symlink() does not follow the link, so a copy that replaced the link with the file's
  // content would fail here.
  EXPECT_TRUE(fs::is_symlink(dir_ / "stage/Contents/link"));
  // The copy is the destination itself, not a folder inside it.
  EXPECT_FALSE(fs::exists(dir_ / "stage/new"));
}

TEST_F(MacosTools, PlutilPrintsValueWithLineEnd) {
  write(dir_ / "Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>vexo.vexo</string></dict></plist>");
  Ran r = run(dir_, {tool("plutil"), "-extract", "CFBundleIdentifier", "raw", "-o", "-",
                     (dir_ / "Info.plist").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "vexo.vexo\n");

  // A missing key is an accepted form that fails, hence status 1, with nothing on standard output
  // that a caller could take for a value.
  r = run(dir_, {tool("plutil"), "-extract", "Missing", "raw", "-o", "-",
                 (dir_ / "Info.plist").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No value at that key path or invalid key path: Missing"),
            std::string::npos);
}

TEST_F(MacosTools, PlutilRefusesBinaryAndMissingFiles) {
  // The text begins with "bplist00", the signature of a binary property list.
  write(dir_ / "Info.plist", "bplist00\x01\x02");
  Ran r = run(dir_,
              {tool("plutil"), "-extract", "K", "raw", "-o", "-", (dir_ / "Info.plist").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("binary property lists are not supported here"), std::string::npos);

  r = run(dir_, {tool("plutil"), "-extract", "K", "raw", "-o", "-", (dir_ / "none").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be opened"), std::string::npos);
}

TEST_F(MacosTools, RefusesOtherArgumentForms) {
  const std::vector<std::vector<std::string>> cases = {
      {tool("ditto")},
      {tool("ditto"), "-c", "-k", "a", "b"},
      {tool("ditto"), "-x", "-k", "a"},
      {tool("ditto"), "--rsrc", "a", "b"},
      {tool("ditto"), "a", "b", "c"},
      {tool("plutil"), "-extract", "K", "xml1", "-o", "-", "f"},
      {tool("plutil"), "-extract", "K", "raw", "f"},
      {tool("plutil"), "-convert", "xml1", "f"},
      {tool("ifconfig"), "utun4", "down"},
      {tool("ifconfig"), "lo0", "alias", "10.0.0.1", "up"},
      {tool("ifconfig"), "utun4", "inet", "10.64.1.2/32", "10.64.1.2; reboot", "alias"},
      {tool("route"), "-n", "get", "10.0.0.1"},
      {tool("route"), "-q", "-n", "add", "-inet", "vpn.example.com", "10.0.0.1"},
  };
  for (const auto& argv : cases) {
    Ran r = run(dir_, argv);
    EXPECT_EQ(r.status, 2) << argv.size();
    std::string name = fs::path(argv[0]).filename();
    // rfind() with position 0 can match only at the start, so this tests that the message begins
    // with the tool's name.
    EXPECT_EQ(r.err.rfind(name + ": unsupported arguments:", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("accepted forms on this system"), std::string::npos);
  }
}

TEST_F(MacosTools, DispatchesOnFirstArgumentAndRefusesUnknownTools) {
  const std::string program = (kToolsDir / "macos-tools").string();
  write(dir_ / "Info.plist", "<plist><dict><key>K</key><integer>7</integer></dict></plist>");
  // "macos-tools" is not a tool name, so main() takes the tool from argv[1] and passes on the
  // arguments from argv[2].
  Ran r = run(
      dir_, {program, "plutil", "-extract", "K", "raw", "-o", "-", (dir_ / "Info.plist").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7\n");

  r = run(dir_, {program, "launchctl", "list"});
  EXPECT_EQ(r.status, 2);
  // The whole text is compared, including the order of tools(), so adding or moving a tool means
  // changing this string and the one below.
  EXPECT_EQ(r.err,
            "macos-tools: unknown tool launchctl (known: ditto, ifconfig, plutil, route, pfctl, "
            "scutil, networksetup, dscacheutil, killall, security, open)\n");

  // With no argument there is no name to report, so usage() gets an empty one and prints its other
  // message.
  r = run(dir_, {program});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "macos-tools: name a tool (ditto, ifconfig, plutil, route, pfctl, scutil, "
            "networksetup, dscacheutil, killall, security, open)\n");
}

}  // namespace
