/*
 * Exercises UniqueFd and write_all on real pipes and sockets, and the file functions on real files
 * in a temporary folder. The helpers set up and inspect files without using the code under test,
 * so a fault there cannot hide itself. Replacement tests check what is left in the folder as well
 * as the result, since cleaning up is part of the contract. The ownership test needs root and is
 * skipped otherwise.
 */
#include "app/core/base/files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/base/fd.h"
#include "testing/temp_dir.h"

namespace vexo::files {
namespace {

namespace fs = std::filesystem;
using Kind = ReadError::Kind;

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a link would report its own mode; the mask keeps the permission bits along with
// setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Fails with EBADF on a closed number. The answer only means something while nothing has opened a
// new descriptor that reuses that number.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhateverHoldsIt) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  {
    // Ownership passes from a to b to c by move construction and then move assignment, so at the
    // end of the block only c has anything to close.
    UniqueFd a(raw[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    UniqueFd c;
    c = std::move(b);
    EXPECT_EQ(c.get(), raw[0]);
    EXPECT_TRUE(is_open(raw[0]));
  }
  EXPECT_FALSE(is_open(raw[0]));
  UniqueFd w(raw[1]);
  EXPECT_EQ(w.close(), 0);
  EXPECT_FALSE(is_open(raw[1]));
  EXPECT_EQ(w.close(), 0);  // holds nothing any more
}

TEST(WriteAll, WritesMoreThanAPipeHoldsAtOnce) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  UniqueFd in(raw[0]), out(raw[1]);
  // 1 MiB is more than a Linux pipe holds by default (64 KiB), so the writer blocks until the
  // thread drains it; without that reader the test would hang.
  const std::string big(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(in.get(), buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  EXPECT_TRUE(write_all(out.get(), big));
  // The reader stops only at end of file, which needs the write end closed, so this must come
  // before the join.
  out.reset();
  reader.join();
  EXPECT_EQ(got, big);
}

TEST(WriteAll, AGoneSocketPeerIsAnErrorNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd mine(pair[0]);
  ::close(pair[1]);
  // The peer end is already closed. A SIGPIPE would by default kill the whole test process, so
  // getting as far as the checks is part of the proof.
  auto written = write_all(mine.get(), "hello");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), EPIPE);
  EXPECT_EQ(error_text(EPIPE), "Broken pipe");
}

// GoogleTest builds a new fixture object for each test, so every test has its own TempDir.
class Files : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return dir_.path() / name; }
  testing::TempDir dir_;
};

TEST_F(Files, ReadsARegularFileUpToItsCap) {
  put(at("f"), "abc");
  EXPECT_EQ(read_file(at("f"), 3).value(), "abc");
  // The cap is inclusive: three bytes pass with 3 and are refused with 2, on the reported size,
  // before any read.
  EXPECT_EQ(read_file(at("f"), 2).error(), (ReadError{Kind::kTooBig, 0}));
  put(at("empty"), "");
  EXPECT_EQ(read_file(at("empty"), 0).value(), "");
}

TEST_F(Files, RefusesWhatIsNotAPlainRegularFile) {
  put(at("target"), "secret");
  fs::create_symlink(at("target"), at("link"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);  // would block an open without O_NONBLOCK
  fs::create_directory(at("folder"));

  auto missing = read_file(at("none"), 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing());
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  // ELOOP comes from O_NOFOLLOW; the link's target is readable, so following it would have
  // succeeded.
  EXPECT_EQ(read_file(at("link"), 100).error(), (ReadError{Kind::kSystem, ELOOP}));
  EXPECT_EQ(read_file(at("fifo"), 100).error(), (ReadError{Kind::kNotRegular, 0}));
  // A folder can be opened read-only, so it is the file type check that refuses it, not open.
  EXPECT_EQ(read_file(at("folder"), 100).error().text(), "not a regular file");
}

TEST_F(Files, ReplaceCreatesWithExactlyTheModeDespiteTheUmask) {
  // This umask would cut 0644 down to 0600 at creation, so only the explicit fchmod can give the
  // expected mode. The umask belongs to the whole process and is put back before the second file.
  const mode_t old = ::umask(0077);
  ASSERT_TRUE(replace_file(at("public"), "p", 0644));
  ::umask(old);
  ASSERT_TRUE(replace_file(at("private"), "q", 0600));
  EXPECT_EQ(mode_of(at("public")), 0644u);
  EXPECT_EQ(mode_of(at("private")), 0600u);
  EXPECT_EQ(contents(at("public")), "p");
  EXPECT_FALSE(fs::exists(at("public.new")));
}

TEST_F(Files, ReplaceRenamesANewFileOverTheOld) {
  put(at("f"), "old");
  ::chmod(at("f").c_str(), 0666);
  struct stat before {};
  ASSERT_EQ(::stat(at("f").c_str(), &before), 0);
  ASSERT_TRUE(replace_file(at("f"), "new", 0600));
  struct stat after {};
  ASSERT_EQ(::stat(at("f").c_str(), &after), 0);
  // Both files exist side by side until the rename, so their inodes must differ; an equal number
  // would mean the old file was rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino);
  // The old file's 0666 must not carry over to its replacement.
  EXPECT_EQ(mode_of(at("f")), 0600u);
  EXPECT_EQ(contents(at("f")), "new");
}

TEST_F(Files, ReplaceNeverWritesThroughAPlantedSideFile) {
  put(at("victim"), "keep");
  fs::create_symlink(at("victim"), at("f.new"));
  // Unlinking "f.new" removes the link itself and not the file it points to, which is why "victim"
  // keeps its contents.
  ASSERT_TRUE(replace_file(at("f"), "data", 0600));
  EXPECT_EQ(contents(at("victim")), "keep");
  EXPECT_EQ(contents(at("f")), "data");
  EXPECT_FALSE(fs::is_symlink(at("f")));

  put(at("g.new"), "left by a crash");
  ::chmod(at("g.new").c_str(), 0666);
  ASSERT_TRUE(replace_file(at("g"), "fresh", 0600));
  // The leftover had mode 0666; 0600 shows that it was removed and created afresh, not reused.
  EXPECT_EQ(mode_of(at("g")), 0600u);
}

TEST_F(Files, FailedReplaceLeavesTheOldFileAndNoSideFile) {
  // A non-empty folder standing at the target name lets every step up to the rename succeed, so
  // the failure comes at the last moment, when a complete side file has to be removed.
  fs::create_directories(at("f") / "blocker");
  auto replaced = replace_file(at("f"), "data", 0600);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "cannot save " + at("f").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(at("f") / "blocker"));
  EXPECT_FALSE(fs::exists(at("f.new")));
}

TEST_F(Files, ReplaceRefusesAFolderReachedThroughALinkAndNamesWithSlashes) {
  fs::create_directory(at("real"));
  fs::create_directory_symlink(at("real"), at("alias"));
  auto through_link = replace_file(at("alias") / "f", "x", 0600);
  ASSERT_FALSE(through_link);
  // The folder behind the link is checked as well, since an error alone would not prove that
  // nothing was written there.
  EXPECT_TRUE(fs::is_empty(at("real")));

  auto folder = open_folder(dir_.path());
  ASSERT_TRUE(folder);
  // "real/f" stays inside the folder and is still refused: the rule is one plain name, not merely
  // no escape.
  for (const char* name : {"", ".", "..", "real/f", "../f"}) {
    EXPECT_EQ(replace_file_at(folder->get(), name, "x", 0600).error(), EINVAL) << name;
  }
  EXPECT_TRUE(fs::is_empty(at("real")));
}

TEST_F(Files, AChosenSideNameIsTreatedAsTheUsualOne) {
  put(at("victim"), "keep");
  fs::create_symlink(at("victim"), at(".f.tmp"));
  auto folder = open_folder(dir_.path());
  ASSERT_TRUE(folder);
  ASSERT_TRUE(replace_file_at(folder->get(), "f", "data", 0644, ".f.tmp"));
  EXPECT_EQ(contents(at("victim")), "keep");
  EXPECT_EQ(contents(at("f")), "data");
  EXPECT_FALSE(fs::exists(fs::symlink_status(at(".f.tmp"))));
  // "f" is the target itself. An empty side name is not in this list because it selects the
  // default "f.new".
  for (const char* side : {"f", "..", "a/b"}) {
    EXPECT_EQ(replace_file_at(folder->get(), "f", "x", 0600, side).error(), EINVAL) << side;
  }
}

TEST_F(Files, ReplaceRefusesAFolderSomeoneElseCouldChange) {
  struct Case {
    const char* folder;
    // Mode 01777 is refused here because the sticky exemption covers only folders above the one
    // written in.
    mode_t mode;
  } cases[] = {{"everyone", 0777}, {"group", 0770}, {"sticky", 01777}};
  for (const auto& c : cases) {
    fs::create_directory(at(c.folder));
    // Set separately because create_directory's mode is reduced by the umask.
    ASSERT_EQ(::chmod(at(c.folder).c_str(), c.mode), 0);
    auto saved = replace_file(at(c.folder) / "f", "x", 0600);
    ASSERT_FALSE(saved) << c.folder;
    EXPECT_EQ(saved.error(), "cannot save " + (at(c.folder) / "f").string() + ": " +
                                 at(c.folder).string() + " is writable by group or others");
    EXPECT_TRUE(fs::is_empty(at(c.folder)));
  }
  // Below a sticky folder (as this one is below /tmp) a private folder is fine; a folder above
  // that anyone may change is not, however the way there is spelled.
  fs::create_directory(at("sticky") / "mine");
  ::chmod((at("sticky") / "mine").c_str(), 0700);
  // The same sticky folder that was refused as the place to write is accepted one level up.
  EXPECT_TRUE(replace_file(at("sticky") / "mine" / "f", "x", 0600));
  fs::create_directories(at("everyone") / "mine");
  ::chmod((at("everyone") / "mine").c_str(), 0700);
  fs::create_directory_symlink(at("everyone"), at("way"));
  auto below = replace_file(at("way") / "mine" / "f", "x", 0600);
  ASSERT_FALSE(below);
  // The error names "everyone" and not "way", because the walk replaces a link by its target
  // before checking what lies behind it.
  EXPECT_EQ(below.error(), "cannot save " + (at("way") / "mine" / "f").string() + ": " +
                               at("everyone").string() + " is writable by group or others");
}

TEST_F(Files, CheckOwnedWalksEveryFolderAndLinkAsRootWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  constexpr uid_t kOther = 65534;
  fs::create_directories(at("theirs") / "inner");
  ASSERT_EQ(::chown(at("theirs").c_str(), kOther, kOther), 0);
  fs::create_directory(at("mine"));
  fs::create_directory_symlink(at("mine"), at("their-link"));
  // lchown changes the link's own owner; chown would follow it and give "mine" away instead.
  ASSERT_EQ(::lchown(at("their-link").c_str(), kOther, kOther), 0);
  fs::create_directory_symlink(at("mine"), at("my-link"));
  // "inner" still belongs to root, so its refusal must come from the folder above it. The two
  // links share a target and differ only in owner, which isolates the check on the link itself.
  struct Case {
    fs::path path;
    std::string error;  // empty: passes
  } cases[] = {
      {at("mine"), ""},
      {at("my-link"), ""},
      {at("theirs") / "inner", at("theirs").string() + " belongs to another user"},
      {at("their-link"), at("their-link").string() + " belongs to another user"},
      {at("missing"), at("missing").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto checked = check_owned(c.path, true);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.path;
  }
  // Here the folder to write in is itself the foreign one, so open_owned_folder refuses it from
  // its descriptor before check_owned runs.
  auto saved = replace_file(at("theirs") / "f", "x", 0600);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "cannot save " + (at("theirs") / "f").string() + ": " +
                               at("theirs").string() + " belongs to another user");
}

}  // namespace
}  // namespace vexo::files
