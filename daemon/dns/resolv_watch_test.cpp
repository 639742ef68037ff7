#include "daemon/dns/resolv_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace vexo::dns {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMark[] = "# ours";

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::trunc) << text;
}

/// Another program's way: a new file renamed over the old one.
void replace_by_rename(const fs::path& p, const std::string& text) {
  write(p.string() + ".tmp", text);
  fs::rename(p.string() + ".tmp", p);
}

struct Watched {
  testing::TempDir dir;
  fs::path file = dir.path() / "resolv.conf";
  std::atomic<int> reapplied{0};
  std::unique_ptr<ResolvConfWatch> watch;

  /// `ours_again`: the re-application writes our text back, as scutil does.
  explicit Watched(bool ours_again = true) {
    write(file, std::string(kMark) + "\nnameserver 10.64.0.1\n");
    watch = std::make_unique<ResolvConfWatch>(file, kMark, [this, ours_again] {
      if (ours_again) write(file, std::string(kMark) + "\nnameserver 10.64.0.1\n");
      ++reapplied;
    });
    EXPECT_TRUE(watch->watching());
  }
};

TEST(ResolvConfWatch, AForeignRewriteIsAnsweredOnceAndOurOwnWritesAreNot) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    int reapplied;
  } cases[] = {
      {"renamed over", [](const fs::path& p) { replace_by_rename(p, "nameserver 192.0.2.1\n"); },
       1},
      {"written in place", [](const fs::path& p) { write(p, "nameserver 192.0.2.1\n"); }, 1},
      {"ours, in place", [](const fs::path& p) { write(p, std::string(kMark) + "\n"); }, 0},
      {"another file of the folder",
       [](const fs::path& p) { write(p.parent_path() / "hosts", "x"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watched w;
    c.change(w.file);
    if (c.reapplied > 0) {
      EXPECT_TRUE(testing::eventually([&] { return w.reapplied.load() >= c.reapplied; }, 2s));
    }
    // Our own write that answers it is no change to answer again.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(w.reapplied.load(), c.reapplied);
  }
}

TEST(ResolvConfWatch, StopsAfterTheWatchEndsAndGivesUpAFight) {
  {
    Watched w;
    w.watch.reset();
    replace_by_rename(w.file, "nameserver 192.0.2.1\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(w.reapplied.load(), 0);
  }
  // A program that rewrites the file at each of ours: a few rounds, then the watch leaves it.
  Watched w(false);
  int round = 0;
  auto rewrite = [&] {
    replace_by_rename(w.file, "nameserver 192.0.2." + std::to_string(++round % 250) + "\n");
    std::this_thread::sleep_for(20ms);
  };
  while (round < 200 && w.reapplied.load() < kMostReapplies - 1) rewrite();
  ASSERT_EQ(w.reapplied.load(), kMostReapplies - 1);
  for (int i = 0; i < 5; ++i) rewrite();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(w.reapplied.load(), kMostReapplies - 1);
}

}  // namespace
}  // namespace vexo::dns
