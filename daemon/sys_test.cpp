/*
 * Exercises the tool runner and the file helpers against the real system: small shell scripts run
 * as child processes, and files and folders made in temporary folders are inspected afterwards.
 * The process tests pass a script to `run` and compare the captured streams or the exact error
 * text. Two of them install a ScopedRunner, which diverts `run` for the whole process until it is
 * destroyed, so its scope decides which calls start a program. The file tests read modes and
 * contents back, also where a link or a folder open to everyone stands in the way.
 */
#include "daemon/sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "vexo/build_settings.h"

namespace vexo {
namespace {

using sys::run;

// A success becomes "(ok)", which no expected error text equals, so an unexpected success shows up
// as a readable mismatch.
std::string error_of(const Result<sys::RunOutput, std::string>& r) {
  return r.ok() ? "(ok)" : r.error();
}

// Follows links, so a link gives its target's mode. When stat fails the zeroed struct yields 0,
// which none of the expected modes equals.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SysRun, CapturesBothStreamsUntrimmed) {
  auto r = run("sh", {"-c", "printf ' out \\n'; printf 'err\\n' >&2"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, " out \n");
  EXPECT_EQ(r->err, "err\n");
}

// In the third case stderr trims to nothing, so stdout is scanned: "one" is passed over, "ERROR
// two" is returned and "three" is not reached. "the terrors" matches because "error" is sought
// anywhere in the line.
TEST(SysRun, FailureDetail) {
  struct Case {
    const char* script;
    const char* want;
  } cases[] = {
      {"printf 'warning: slow\\n  Error: no such device  \\nlast line\\n' >&2; exit 1",
       "sh: Error: no such device"},
      {"exit 2", "sh: failed"},
      {"printf '   \\n\\t\\n' >&2; printf 'one\\nERROR two\\nthree\\n'; exit 3", "sh: ERROR two"},
      {"printf ' \\n' >&2; printf 'one\\nthree\\n\\n'; exit 3", "sh: three"},
      {"printf 'the terrors\\nlast\\n' >&2; exit 1", "sh: the terrors"},
      {"printf 'a\\r\\nb\\r\\n' >&2; exit 1", "sh: b"},
      {"kill -TERM $$", "sh: failed"},
      // White space is Unicode white space: no-break and em spaces trim like blanks.
      {"printf 'first\\nlast\\n\\302\\240\\n' >&2; exit 1", "sh: last"},
      {"printf '\\342\\200\\203\\n' >&2; printf 'from out\\n'; exit 1", "sh: from out"},
      {"printf '\\302\\240Error: x\\302\\240\\n' >&2; exit 1", "sh: Error: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(run("sh", {"-c", c.script})), c.want) << c.script;
}

TEST(SysRun, MissingProgramAndTheFixedToolPath) {
  EXPECT_EQ(error_of(run("/nonexistent/tool", {})),
            "could not run /nonexistent/tool: No such file or directory");
  // A program outside the tool path is not found, whatever the caller's PATH says.
  testing::TempDir dir;
  const auto tool = dir.path() / "vexo-private-tool";
  std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // The change outlasts this test, but lookups go through `tool_path` and children get their own
  // PATH, so later runs are unaffected.
  setenv("PATH", (dir.path().string() + ":" + getenv("PATH")).c_str(), 1);
  EXPECT_EQ(error_of(run("vexo-private-tool", {})),
            "could not run vexo-private-tool: No such file or directory");
  // By its path it is found and runs: /tmp is sticky and the folder is ours alone.
  EXPECT_TRUE(run(tool.string(), {}));
  // In a folder anyone may change it is refused.
  const auto open = dir.path() / "open";
  std::filesystem::create_directory(open);
  // Mode 0777 without the sticky bit; with that bit the folder would be let through as /tmp is.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  std::filesystem::copy_file(tool, open / "vexo-private-tool");
  // The text names the folder, not the file, because ownership is checked before the file's type
  // and execute bit.
  EXPECT_EQ(error_of(run((open / "vexo-private-tool").string(), {})),
            "could not run " + (open / "vexo-private-tool").string() + ": " + open.string() +
                " is writable by group or others");
  auto path = run("sh", {"-c", "printf %s \"$PATH\""});
  ASSERT_TRUE(path);
  EXPECT_EQ(path->out, sys::tool_path());
  // A test program runs from the build tree, so the tree's stand-ins come first.
  EXPECT_EQ(sys::tool_path(), std::string(build::kDevToolDir) + ":" + build::kToolPath);
}

TEST(SysRun, InputPipeAndNullDevice) {
  auto echoed = run("cat", {}, std::string("line one\nline two"));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->out, "line one\nline two");
  // An empty but present input is still a pipe, closed at once, so cat sees the end of input.
  // Leaving the input out gives the null device, a character device.
  auto empty = run("sh", {"-c", "test -p /dev/stdin && cat"}, std::string());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->out, "");
  auto none = run("sh", {"-c", "test -c /dev/stdin && cat"});
  ASSERT_TRUE(none) << none.error();
}

TEST(SysRun, InputToAChildThatClosedItsInputIsAnError) {
  // One MiB exceeds a pipe's default 64 KiB on Linux, so the write cannot finish in the buffer
  // before the child closes its end. The script itself exits with 0; the error comes from the
  // write.
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(error_of(run("sh", {"-c", "exec 0<&-; sleep 0.2"}, big)), "sh: Broken pipe");
}

TEST(SysRun, LargeOutputOnBothStreamsDoesNotBlock) {
  // Each stream overfills its pipe, so reading one to its end before the other would leave child
  // and parent waiting for each other. Zero bytes are valid UTF-8, so the sizes survive the
  // conversion.
  auto r = run("sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

// A tool that hangs ends the call within its bound, however it hangs, and takes along whatever
// it started.
TEST(SysRun, AHungToolIsStoppedAtItsBound) {
  using namespace std::chrono;
  testing::TempDir dir;
  const std::string pid_file = (dir.path() / "grandchild").string();
  // An ignored TERM is inherited by the sleeps the shell starts, so the cases with a trap last
  // until the KILL that follows the grace period.
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"sleeps", "sleep 30"},
      {"ignores TERM", "trap '' TERM; sleep 30; sleep 30"},
      {"closed its outputs", "exec >/dev/null 2>&1; trap '' TERM; sleep 30"},
      {"left a child holding the pipes", "sleep 30 & echo $! > " + pid_file + "; wait"},
  };
  for (const auto& c : cases) {
    const auto start = steady_clock::now();
    EXPECT_EQ(error_of(run("sh", {"-c", c.script}, std::nullopt, milliseconds(300))),
              "sh: no answer within 300 ms")
        << c.what;
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(300)) << c.what;
    // The limit is 300 + 1000 + 1500 = 2800 ms, far below the 30 seconds the scripts would sleep.
    EXPECT_LT(took, milliseconds(300) + sys::kToolGrace + milliseconds(1500)) << c.what;
  }
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  // Without a real pid the check below would look up process 0, find no entry and pass for the
  // wrong reason.
  ASSERT_TRUE(in >> grandchild);
  // Gone, or a zombie left for whoever adopted it.
  auto ended = [&] {
    // The state letter follows the program name in parentheses, so ") Z " marks a zombie; an
    // unreadable entry counts as gone.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    return line.find(") Z ") != std::string::npos;
  };
  EXPECT_TRUE(testing::eventually(ended)) << "the tool's own child outlived it";
  // Within its bound a tool runs to its end as before.
  EXPECT_TRUE(run("sh", {"-c", "sleep 0.1"}, std::nullopt, milliseconds(2000)));
}

TEST(SysRun, InvalidUtf8BecomesReplacementCharacters) {
  // The byte 0xFF is invalid alone, and E2 82 is a three-byte sequence cut short, which becomes
  // one replacement character, not two.
  auto r = run("printf", {"a\\377b\\342\\202"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(SysRun, ScopedRunnerRecordsInsteadOfRunning) {
  std::vector<std::string> seen;
  {
    sys::ScopedRunner recorder([&](const std::string& program, const std::vector<std::string>& args,
                                   const std::optional<std::string>& input) {
      // An absent input is recorded as "-", which keeps it apart from an empty one.
      seen.push_back(program + " " + args.at(0) + " " + input.value_or("-"));
      return Result<sys::RunOutput, std::string>(sys::RunOutput{"ok", ""});
    });
    EXPECT_EQ(run("ifconfig", {"lo0"})->out, "ok");
  }
  EXPECT_EQ(seen, std::vector<std::string>{"ifconfig lo0 -"});
  // With the recorder gone, the call reaches the real lookup again and fails there.
  EXPECT_FALSE(run("/nonexistent/tool", {}));
}

TEST(SysRun, TheRunnerIsCalledWithoutTheLock) {
  // A runner that itself runs a program (another `run` on another thread while it waits for it)
  // must not block that run.
  std::atomic<int> calls{0};
  std::thread inner;
  sys::ScopedRunner runner([&](const std::string& program, const std::vector<std::string>&,
                               const std::optional<std::string>&) {
    ++calls;
    if (program == "outer") {
      inner = std::thread([] { (void)run("inner", {}); });
      // The outer call makes the count 1 and the inner one 2. If `run` held its lock during the
      // call, the inner run could not get in and the count would stay at 1.
      if (!testing::eventually([&] { return calls.load() == 2; })) {
        return Result<sys::RunOutput, std::string>(Err(std::string("the inner run queued")));
      }
    }
    return Result<sys::RunOutput, std::string>(sys::RunOutput{program, ""});
  });
  const auto outer = run("outer", {});
  // Joined before the check and before the runner goes away: destroying a thread that is still
  // joinable ends the process.
  inner.join();
  EXPECT_TRUE(outer) << outer.error();
}

TEST(SysFiles, WriteFileSetsTheExactModeOverAnExistingFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "f";
  // Longer than the new text, so leftovers of an overwrite in place would show.
  std::ofstream(file) << "old contents that are longer";
  ::chmod(file.c_str(), 0666);
  ASSERT_TRUE(sys::write_file(file, "new", false));
  EXPECT_EQ(mode_of(file), 0600u);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  ASSERT_TRUE(sys::write_file(file, "", true));
  EXPECT_EQ(mode_of(file), 0644u);
  auto missing = sys::write_file(dir.path() / "no" / "f", "x", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "cannot write " + (dir.path() / "no" / "f").string() + ": No such file or directory");
}

TEST(SysFiles, MakeDirCreatesParentsAndSetsTheExactMode) {
  testing::TempDir dir;
  const auto nested = dir.path() / "a" / "b";
  ASSERT_TRUE(sys::make_dir(nested, true));
  EXPECT_EQ(mode_of(nested), 0755u);
  ::chmod(nested.c_str(), 0777);
  // The folder's own loose mode is no ground for refusal, as it is reset here; a loose folder
  // above it would be.
  ASSERT_TRUE(sys::make_dir(nested, false));
  EXPECT_EQ(mode_of(nested), 0700u);
  std::ofstream(dir.path() / "file") << "x";
  auto blocked = sys::make_dir(dir.path() / "file" / "sub", false);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(
      blocked.error().rfind("cannot create " + (dir.path() / "file" / "sub").string() + ": ", 0),
      0u);
}

TEST(SysFiles, NeitherWritesNorChangesModesThroughALink) {
  testing::TempDir dir;
  const auto victim = dir.path() / "victim";
  std::ofstream(victim) << "keep";
  ::chmod(victim.c_str(), 0644);
  std::filesystem::create_symlink(victim, dir.path() / "f");
  // The rename replaces the link itself, so the write succeeds while the target keeps its contents
  // and mode.
  ASSERT_TRUE(sys::write_file(dir.path() / "f", "new", false));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_EQ(mode_of(victim), 0644u);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "f"));

  const auto real = dir.path() / "real";
  std::filesystem::create_directory(real);
  ::chmod(real.c_str(), 0755);
  std::filesystem::create_directory_symlink(real, dir.path() / "alias");
  auto made = sys::make_dir(dir.path() / "alias", false);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "cannot create " + (dir.path() / "alias").string() + ": Not a directory");
  EXPECT_EQ(mode_of(real), 0755u);
  // Nothing is made in a folder everyone can write.
  ::chmod(real.c_str(), 0777);
  // The nearest existing folder, `real`, is checked before anything is created, so the refusal
  // leaves no `sub` behind.
  auto below = sys::make_dir(real / "sub", false);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error(), "cannot create " + (real / "sub").string() + ": " + real.string() +
                               " is writable by group or others");
  EXPECT_FALSE(std::filesystem::exists(real / "sub"));
}

}  // namespace
}  // namespace vexo
