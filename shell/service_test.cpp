// The service check on real files, the administrator runner's command line, answers and queue,
// the refusal of scripts another user could change, and the service channel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/admin_runner.h"
#include "shell/service_channel.h"
#include "shell/service_check.h"
#include "shell/test_app.h"
#include "testing/as_user.h"
#include "testing/temp_dir.h"
#include "ui/channels/mac_service_manager.h"

namespace vexo::shell {
namespace {

namespace fs = std::filesystem;
using vexo::testing::spinUntil;
using vexo::testing::TempDir;

// The stream is a temporary, so the text is flushed and the file closed before the mode is set.
// chmod ignores the umask, so the file gets exactly `mode`.
void write(const fs::path& p, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

TEST(ServiceCheck, ComparesTheInstalledFilesWithTheAppsCopy) {
  struct Case {
    const char* name;
    // nullopt leaves the file out, while an empty string creates an empty file; the two give
    // different results.
    std::optional<std::string> job, helper, copy;
    const char* expected;
  };
  // The copy that differs has the same 200000 bytes except at offset 123456, so neither the size
  // nor the start of the file reveals the change.
  const std::string daemon(200000, 'd');
  std::string oneByte = daemon;
  oneByte[123456] = 'e';
  // A lack of either installed file gives "missing", whatever the copy holds. Without a copy there
  // is nothing to compare, so the service counts as installed. The longer and shorter copies have
  // 200001 and 199999 bytes.
  const std::vector<Case> cases = {
      {"nothing installed", std::nullopt, std::nullopt, daemon, "missing"},
      {"job file without the executable", "unit", std::nullopt, daemon, "missing"},
      {"executable without the job file", std::nullopt, daemon, daemon, "missing"},
      {"same bytes", "unit", daemon, daemon, "installed"},
      {"no copy in the app", "unit", daemon, std::nullopt, "installed"},
      {"one byte differs", "unit", daemon, oneByte, "outdated"},
      {"copy longer", "unit", daemon, daemon + "x", "outdated"},
      {"copy shorter", "unit", daemon, daemon.substr(1), "outdated"},
      {"both empty", "unit", "", "", "installed"},
  };
  // A fresh folder for each case keeps files of an earlier case from turning an absent one into a
  // present one.
  for (const auto& c : cases) {
    TempDir dir;
    const ServicePaths paths{(dir.path() / "job").string(), (dir.path() / "helper").string(),
                             (dir.path() / "Resources" / "vexo-daemon").string()};
    if (c.job) write(paths.job, *c.job);
    if (c.helper) write(paths.helper, *c.helper);
    if (c.copy) write(paths.copy, *c.copy);
    EXPECT_EQ(checkService(paths), c.expected) << c.name;
  }
}

// The job and helper paths are fixed by build definitions; only the copy's path depends on the
// folder passed in.
TEST(ServiceCheck, UsesTheScriptsInstalledPaths) {
  const ServicePaths paths = installedPaths("/opt/VEXO.app/Contents/Resources");
  EXPECT_EQ(paths.job, VEXO_INSTALLED_JOB);
  EXPECT_EQ(paths.helper, VEXO_INSTALLED_HELPER);
  EXPECT_EQ(paths.copy, "/opt/VEXO.app/Contents/Resources/vexo-daemon");
}

// The command is a list of arguments and not a shell line, so quotes, backslashes and blanks must
// come through unescaped. Install gives five elements, uninstall without arguments three.
TEST(AdminRunner, CommandLineKeepsEachArgumentWhole) {
  const std::string res = "/Apps/it's \"odd\" \\ here";
  EXPECT_EQ(adminCommand(res + "/install_service.sh", {"1000", res}),
            (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh", res + "/install_service.sh",
                                      "1000", res}));
  EXPECT_EQ(adminCommand("/r/uninstall_service.sh", {}),
            (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh", "/r/uninstall_service.sh"}));
}

TEST(AdminRunner, MapsExitStatuses) {
  struct Case {
    CommandExit exit;
    ui::MethodAnswer::Kind kind;
    const char* code;
    const char* message;
  };
  // Status 0 succeeds even with output, and 126 means cancelled. Other statuses fail with the last
  // line that is not empty: "copying", "no vexo-daemon in /r" and a blank line give the second.
  // Without output a fixed text is used. No exited process can report -1, so it marks a command
  // that did not run.
  const std::vector<Case> cases = {
      {{0, "warning: noise\n"}, ui::MethodAnswer::Kind::success, "", ""},
      {{126, "Error executing command as another user: Request dismissed\n"},
       ui::MethodAnswer::Kind::error,
       "cancelled",
       "Error executing command as another user: Request dismissed"},
      {{126, ""},
       ui::MethodAnswer::Kind::error,
       "cancelled",
       "the administrator prompt was dismissed"},
      {{127,
        "Error executing command as another user: Not authorized\n\nThis incident has been "
        "reported.\n"},
       ui::MethodAnswer::Kind::error,
       "failed",
       "This incident has been reported."},
      {{1, "install_service.sh: copying\ninstall_service.sh: no vexo-daemon in /r\n\n"},
       ui::MethodAnswer::Kind::error,
       "failed",
       "install_service.sh: no vexo-daemon in /r"},
      {{1, ""}, ui::MethodAnswer::Kind::error, "failed", "the service script ended with status 1"},
      {{-1, "cannot run /usr/bin/pkexec: No such file"},
       ui::MethodAnswer::Kind::error,
       "failed",
       "cannot run /usr/bin/pkexec: No such file"},
  };
  for (const auto& c : cases) {
    const ui::MethodAnswer a = adminAnswer(c.exit);
    EXPECT_EQ(a.kind, c.kind) << c.exit.code;
    EXPECT_EQ(a.code, c.code) << c.exit.code;
    if (c.kind == ui::MethodAnswer::Kind::error) {
      EXPECT_EQ(a.message.toString(), c.message);
    }
  }
}

TEST(AdminRunner, RunsOneScriptAtATimeAndAnswersOnTheMainThread) {
  testing::guiApp();
  // `running` counts the commands in progress and `most` keeps the highest count seen, which must
  // stay at 1.
  std::atomic<int> running{0}, most{0};
  std::mutex m;
  std::vector<std::vector<std::string>> ran;
  AdminRunner runner([&](const std::vector<std::string>& argv) {
    most = std::max(most.load(), ++running);
    // The pause keeps each command in progress long enough for a second one to overlap it if the
    // queue let it start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      // The command may run off the main thread, so `ran` is guarded; `answers` needs no lock
      // because replies are checked to arrive on the main thread.
      std::lock_guard<std::mutex> hold(m);
      ran.push_back(argv);
    }
    --running;
    // The last argument chooses the result: "bad" ends with 1 and becomes "failed", the others end
    // with 0 and succeed despite the output.
    return CommandExit{argv.back() == "bad" ? 1 : 0, "boom\n"};
  });
  std::vector<std::string> answers;
  const auto main = std::this_thread::get_id();
  // All three are requested before the test waits for any answer, so the later ones have to queue.
  for (const char* arg : {"a", "bad", "c"}) {
    // `arg` is captured by value because the reply comes after its loop turn has ended.
    runner.run("/r/s.sh", {arg}, ui::Reply([&, arg](const ui::MethodAnswer& a) {
                 EXPECT_EQ(std::this_thread::get_id(), main);
                 answers.push_back(std::string(arg) + (a.kind == ui::MethodAnswer::Kind::success
                                                           ? " ok"
                                                           : " " + a.code.toStdString()));
               }));
  }
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(most.load(), 1);
  // Answers keep the order of the requests, and the failure of the second does not stop the third.
  EXPECT_EQ(answers, (std::vector<std::string>{"a ok", "bad failed", "c ok"}));
  EXPECT_EQ(ran.at(0), (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh", "/r/s.sh", "a"}));
}

/// A resources folder with both scripts, a daemon copy and the stand-ins, modes as packaged.
struct Resources {
  // Builds a folder that passes every check, so that a test case can spoil one thing in it.
  Resources() {
    fs::create_directories(folder() / "macos-tools" / "bin");
    for (const char* f :
         {"install_service.sh", "uninstall_service.sh", "vexo-daemon", "macos-tools/macos-tools"}) {
      write(folder() / f, "#!/bin/sh\n", 0755);
    }
    // New folders get their mode from the umask: with 002 they would be 0775, group-writable, and
    // be refused for a reason the case did not arrange.
    for (const fs::path& d : {folder(), folder() / "macos-tools", folder() / "macos-tools/bin"}) {
      ::chmod(d.c_str(), 0755);
    }
  }
  fs::path folder() const { return dir.path() / "Resources"; }
  std::string script(const char* name = "install_service.sh") const {
    return (folder() / name).string();
  }
  // Public because some cases change the parent folder or put links and files beside Resources;
  // everything in it goes with this object.
  TempDir dir;
};

/// What the app checks before it runs the install script.
const std::vector<std::string> kInstalled = {"vexo-daemon", "macos-tools",
                                             "macos-tools/macos-tools", "macos-tools/bin"};

TEST(AdminRunner, RefusesScriptsAnotherUserCouldChange) {
  struct Case {
    const char* name;
    // Receives a fresh folder, makes one change and returns the folder and script paths to check.
    std::function<std::pair<std::string, std::string>(Resources&)> arrange;  // folder, script
    // Only the end of the message is compared, since the paths in it begin with a temporary
    // folder's name.
    const char* error_end;
  };
  std::vector<Case> cases = {
      {"no folder",
       [](Resources&) {
         // With an empty folder the script's path is still absolute, so the refusal has to come
         // from the folder.
         return std::pair<std::string, std::string>{"", "/install_service.sh"};
       },
       "the app's resources folder is unknown"},
      {"a relative folder",
       [](Resources&) {
         return std::pair<std::string, std::string>{"Resources", "Resources/install_service.sh"};
       },
       "is not absolute"},
      {"a linked folder",
       [](Resources& r) {
         // The script can be reached and has good modes through the link; only the spelling of the
         // path differs from the real one.
         fs::create_directory_symlink(r.folder(), r.dir.path() / "link");
         const std::string f = (r.dir.path() / "link").string();
         return std::pair{f, f + "/install_service.sh"};
       },
       "is not the folder's real path"},
      {"a link above the folder",
       [](Resources& r) {
         // "up" points to its own parent, so up/Resources is the same folder with the link in the
         // middle of the path.
         fs::create_directory_symlink(r.dir.path(), r.dir.path() / "up");
         const std::string f = (r.dir.path() / "up" / "Resources").string();
         return std::pair{f, f + "/install_service.sh"};
       },
       "is not the folder's real path"},
      {"a dotted folder",
       [](Resources& r) {
         // No link is involved: a path ending in "/." is refused because it is not spelled like
         // the resolved path.
         const std::string f = r.folder().string() + "/.";
         return std::pair{f, f + "/install_service.sh"};
       },
       "is not the folder's real path"},
      {"a linked script",
       [](Resources& r) {
         // The script must go first, as a link cannot be created over an existing file. The target
         // has mode 0755, which leaves the link as the only reason to refuse.
         fs::remove(r.script());
         write(r.dir.path() / "evil.sh", "#!/bin/sh\n", 0755);
         fs::create_symlink(r.dir.path() / "evil.sh", r.script());
         return std::pair{r.folder().string(), r.script()};
       },
       "install_service.sh is a symbolic link"},
      {"a group-writable folder",
       [](Resources& r) {
         ::chmod(r.folder().c_str(), 0775);
         // 0775 sets the write bit for the group but not for others.
         return std::pair{r.folder().string(), r.script()};
       },
       "Resources is writable by group or others"},
      {"an other-writable script",
       [](Resources& r) {
         ::chmod(r.script().c_str(), 0757);
         // 0757 is the reverse, writable by others but not by the group, so both bits are tested
         // separately.
         return std::pair{r.folder().string(), r.script()};
       },
       "install_service.sh is writable by group or others"},
      {"a writable daemon copy",
       [](Resources& r) {
         ::chmod((r.folder() / "vexo-daemon").c_str(), 0777);
         return std::pair{r.folder().string(), r.script()};
       },
       "vexo-daemon is writable by group or others"},
      {"below a folder others can write",
       [](Resources& r) {
         ::chmod(r.dir.path().c_str(), 0777);
         // Whoever can write the parent can swap the whole Resources folder, so the folders above
         // count too.
         return std::pair{r.folder().string(), r.script()};
       },
       " is writable by group or others"},
      {"a writable stand-in",
       [](Resources& r) {
         ::chmod((r.folder() / "macos-tools" / "macos-tools").c_str(), 0757);
         return std::pair{r.folder().string(), r.script()};
       },
       "macos-tools/macos-tools is writable by group or others"},
      {"a linked stand-in folder",
       [](Resources& r) {
         // The tools keep their contents and modes and stay reachable; just the folder entry has
         // become a link.
         fs::rename(r.folder() / "macos-tools", r.dir.path() / "tools");
         fs::create_directory_symlink(r.dir.path() / "tools", r.folder() / "macos-tools");
         return std::pair{r.folder().string(), r.script()};
       },
       "macos-tools is a symbolic link"},
      {"a missing script",
       [](Resources& r) {
         fs::remove(r.script());
         return std::pair{r.folder().string(), r.script()};
       },
       "install_service.sh is missing"},
  };
  if (::geteuid() == 0) {  // handing a folder to another user needs root
    const auto owned_by_nobody = [](const fs::path& path) {
      EXPECT_EQ(::chown(path.c_str(), vexo::testing::kNobody, vexo::testing::kNobody), 0);
    };
    // The helper is captured by value because it goes out of scope with this block, while the
    // cases run after it.
    cases.push_back({"a folder of another user",
                     [=](Resources& r) {
                       owned_by_nobody(r.folder());
                       return std::pair{r.folder().string(), r.script()};
                     },
                     "Resources belongs to another user"});
    cases.push_back({"below a folder of another user",
                     [=](Resources& r) {
                       owned_by_nobody(r.dir.path());
                       return std::pair{r.folder().string(), r.script()};
                     },
                     " belongs to another user"});
    cases.push_back({"a stand-in of another user",
                     [=](Resources& r) {
                       owned_by_nobody(r.folder() / "macos-tools" / "macos-tools");
                       return std::pair{r.folder().string(), r.script()};
                     },
                     "macos-tools/macos-tools belongs to another user"});
  }
  for (const auto& c : cases) {
    // Each case spoils its own copy, so the changes do not add up.
    Resources r;
    const auto [folder, script] = c.arrange(r);
    auto checked = checkScript(folder, script, kInstalled);
    // Stops here when a check passes, since there would be no error to read below.
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_TRUE(checked.error().ends_with(c.error_end)) << c.name << ": " << checked.error();
  }
  // The control: the unchanged folder passes, so the refusals above come from what each case
  // arranged.
  Resources good;
  EXPECT_TRUE(checkScript(good.folder().string(), good.script(), kInstalled).ok());
  fs::remove(good.folder() / "vexo-daemon");
  EXPECT_TRUE(checkScript(good.folder().string(), good.script(), kInstalled).ok())
      << "a missing copy is the script's to report";
}

// Member order matters: the messenger exists before the channel that uses it, and the runner is
// destroyed first, while the mutex, list and result its command uses are still alive.
struct ChannelFixture : ::testing::Test {
  ChannelFixture() { testing::guiApp(); }
  // Turns the asynchronous call into a plain one by waiting for the answer, which the callback
  // writes into a local variable.
  ui::MethodAnswer call(const char* method) {
    std::optional<ui::MethodAnswer> answer;
    ui.invokeMethod(method, {}, [&](const ui::MethodAnswer& a) { answer = a; });
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
    // After a timeout this gives a distinct answer instead of reading an empty optional, so the
    // caller's own expectations can still be checked.
    return answer.value_or(ui::MethodAnswer::noHandler());
  }
  ui::Messenger messenger;
  ui::MethodChannel ui{messenger, ui::kServiceChannel, ui::Messenger::Side::ui};
  std::mutex m;
  std::vector<std::vector<std::string>> ran;
  // The result of the next command. Change it only between calls, when no command is running,
  // because the tests write it without the lock.
  CommandExit next{0, ""};
  // Records the command line and starts no process, so no prompt appears.
  AdminRunner runner{[this](const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> hold(m);
    ran.push_back(argv);
    return next;
  }};
};

TEST_F(ChannelFixture, InstallAndRemoveRunTheBundlesScripts) {
  TempDir dir;
  // A folder name with a quote, a backslash, a blank and a single quote stays one argument.
  const fs::path res = dir.path() / "VE\"XO \\ it's" / "Resources";
  fs::create_directories(res);
  // Empty scripts are enough because they are never run, but they must exist with modes that pass
  // the check.
  for (const char* f : {"install_service.sh", "uninstall_service.sh"}) write(res / f, "", 0755);
  ServiceChannel channel(messenger, res.string(), installedPaths(res.string()), runner);

  EXPECT_EQ(call("install").kind, ui::MethodAnswer::Kind::success);
  next = {126, "Request dismissed\n"};
  const ui::MethodAnswer cancelled = call("uninstall");
  EXPECT_EQ(cancelled.code, "cancelled");
  // An unknown method must not reach the runner either; the count of two below confirms it.
  EXPECT_EQ(call("reinstall").kind, ui::MethodAnswer::Kind::notImplemented);
  ASSERT_EQ(ran.size(), 2u);
  // Install passes the real user's id and the folder to the script; uninstall passes nothing after
  // the script's path.
  EXPECT_EQ(ran[0], (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh",
                                              (res / "install_service.sh").string(),
                                              std::to_string(::getuid()), res.string()}));
  EXPECT_EQ(ran[1], (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh",
                                              (res / "uninstall_service.sh").string()}));
}

// The refusal is a failure, not a cancellation, and the empty list proves that the check comes
// before the command.
TEST_F(ChannelFixture, RefusedResourcesFailWithoutAPrompt) {
  ServiceChannel channel(messenger, "", installedPaths(""), runner);
  const ui::MethodAnswer a = call("install");
  EXPECT_EQ(a.code, "failed");
  EXPECT_EQ(a.message.toString(), "the app's resources folder is unknown");
  EXPECT_TRUE(ran.empty());
}

// One channel gives three different answers as the files change, so each check reads them anew.
TEST_F(ChannelFixture, CheckAnswersFromTheFiles) {
  TempDir dir;
  const ServicePaths paths{(dir.path() / "job").string(), (dir.path() / "helper").string(),
                           (dir.path() / "copy").string()};
  ServiceChannel channel(messenger, dir.path().string(), paths, runner);
  EXPECT_EQ(call("check").value.toString(), "missing");
  write(paths.job, "u");
  // Helper and copy are one byte each, so only their contents can tell them apart.
  write(paths.helper, "1");
  write(paths.copy, "2");
  EXPECT_EQ(call("check").value.toString(), "outdated");
  write(paths.copy, "1");
  EXPECT_EQ(call("check").value.toString(), "installed");
}

}  // namespace
}  // namespace vexo::shell
