// The autostart entry: Exec quoting both ways, the file's round trip, and the login channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core/base/files.h"
#include "shell/autostart.h"
#include "shell/login_channel.h"
#include "shell/test_app.h"
#include "testing/temp_dir.h"
#include "ui/channels/mac_open_at_login.h"

namespace vexo::shell {
namespace {

namespace fs = std::filesystem;
using vexo::testing::spinUntil;
using vexo::testing::TempDir;

// Covers both directions of the quoting: fixed expected texts for the encoder first, then a round
// trip through the decoder, then values that only the decoder meets.
TEST(Autostart, QuotesExecArgumentsForBothEscapeLevels) {
  EXPECT_EQ(execArgument("/opt/VEXO.app/Contents/MacOS/VEXO"),
            "\"/opt/VEXO.app/Contents/MacOS/VEXO\"");
  // In quotes: \$ \" \\ and %% ; then every backslash doubled for the value itself.
  EXPECT_EQ(execArgument("/a b/100%$\"\\"), "\"/a b/100%%\\\\$\\\\\"\\\\\\\\\"");
  // A line break is escaped at the value level only, so a single backslash appears here, while `$`
  // above takes two: quoting gives `\$`, then that backslash is doubled.
  EXPECT_EQ(execArgument("/x\ny"), "\"/x\\ny\"");
  EXPECT_EQ(execArgument("/x\x01y"), std::nullopt);
  // 0x7f lies above the printable ASCII range, so a test for bytes below 0x20 alone would let it
  // through.
  EXPECT_EQ(execArgument("/x\x7fy"), std::nullopt);

  // Each path must come back byte for byte. In "/%f/%%" the percent signs are plain text, so they
  // have to be doubled on the way out, or the decoder would refuse `%f` as it does below.
  for (const std::string path :
       {"/opt/VEXO.app/Contents/MacOS/VEXO", "/home/a b/VEXO",
        "/it's/\"q\"/$HOME/`cmd`/\\/100%/;|&<>*?#()~", "/tab\there/\nx", "/ünï/cödé", "/%f/%%"}) {
    const auto value = execArgument(path);
    ASSERT_TRUE(value) << path;
    EXPECT_EQ(execArguments(*value), std::vector<std::string>{path}) << *value;
  }
  // Blanks separate arguments only outside quotes, and `%%` becomes one percent sign in an
  // unquoted argument too.
  EXPECT_EQ(execArguments("a \"b c\" d%%"), (std::vector<std::string>{"a", "b c", "d%"}));
  // In order: an unclosed quote, a backslash with nothing after it, an unknown escape, a field
  // code, and a single percent sign inside quotes.
  for (const char* bad : {"\"open", "a\\", "\"\\q\"", "%f", "\"a%b\""}) {
    EXPECT_EQ(execArguments(bad), std::nullopt) << bad;
  }
}

TEST(Autostart, WritesReadsAndRemovesTheEntry) {
  TempDir dir;
  // Neither "config" nor "autostart" exists yet, so the first set(true) has to create both levels.
  const fs::path file = dir.path() / "config" / "autostart" / "vexo.desktop";
  const std::string program = "/opt/my apps/VEXO.app/Contents/MacOS/VEXO";
  Autostart autostart(file, program);
  EXPECT_FALSE(autostart.enabled());
  ASSERT_TRUE(autostart.set(true).ok());
  EXPECT_TRUE(autostart.enabled());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those may be
  // set either.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const std::string text = *files::read_file(file, 4096);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=VEXO\n")) << text;
  const size_t exec = text.find("\nExec=");
  ASSERT_NE(exec, std::string::npos);
  // `exec` is the index of the line break before "Exec=", and 6 is the length of "\nExec=". With
  // exec = 40 and the next line break at 90, the value starts at 46 and has 90 - 40 - 6 = 44
  // characters. The search begins at exec + 1 so that it doesn't find the same line break again.
  const std::string value = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
  EXPECT_EQ(execArguments(value), std::vector<std::string>{program});

  ASSERT_TRUE(autostart.set(true).ok()) << "writing again replaces it";
  EXPECT_FALSE(fs::exists(file.string() + ".new"));
  ASSERT_TRUE(autostart.set(false).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(autostart.set(false).ok()) << "removing what is gone is fine";

  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // enabled() reads it. This relies on set(false) having left the folder in place.
  std::ofstream(file) << "[Desktop Entry]\nExec=x\nHidden=true\n";
  EXPECT_FALSE(autostart.enabled()) << "a hidden entry is off";
  std::ofstream(file) << "[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n";
  EXPECT_TRUE(autostart.enabled()) << "only the main group counts";
  // Blanks around the equals sign must be accepted.
  std::ofstream(file) << "[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n";
  EXPECT_FALSE(autostart.enabled());
}

// These variables belong to the whole process and keep their last values after the test, so the
// other tests here pass a file path of their own.
TEST(Autostart, FollowsXdgConfigHome) {
  qputenv("HOME", "/home/u");
  qputenv("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(Autostart::standardFile(), fs::path("/cfg/autostart/vexo.desktop"));
  qputenv("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(Autostart::standardFile(), fs::path("/home/u/.config/autostart/vexo.desktop"));
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Autostart::standardFile(), fs::path("/home/u/.config/autostart/vexo.desktop"));
}

TEST(LoginChannel, GetsAndSetsTheEntry) {
  testing::guiApp();
  TempDir dir;
  const fs::path file = dir.path() / "autostart" / "vexo.desktop";
  ui::Messenger messenger;
  // Both ends share one messenger: the channel under test answers on the host side, and `ui` below
  // calls from the UI side.
  LoginChannel channel(messenger, Autostart(file, "/opt/VEXO.app/Contents/MacOS/VEXO"));
  ui::MethodChannel ui(messenger, ui::kLoginChannel, ui::Messenger::Side::ui);
  // Turns the callback into a return value by waiting for it. If no answer comes, the expectation
  // fails and noHandler() is returned, so the empty optional is never read.
  auto call = [&](const char* method, const QVariant& args = {}) {
    std::optional<ui::MethodAnswer> answer;
    ui.invokeMethod(method, args, [&](const ui::MethodAnswer& a) { answer = a; });
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
    return answer.value_or(ui::MethodAnswer::noHandler());
  };
  EXPECT_EQ(call("get").value, QVariant(false));
  EXPECT_EQ(call("set", true).value, QVariant(true));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(call("get").value, QVariant(true));
  EXPECT_EQ(call("set").value, QVariant(false)) << "no argument turns it off";
  EXPECT_FALSE(fs::exists(file));
  // QVariant would convert the text "true" to true, so this holds only because the handler looks
  // at the type first.
  EXPECT_EQ(call("set", QString("true")).value, QVariant(false)) << "only a bool turns it on";
  EXPECT_EQ(call("other").kind, ui::MethodAnswer::Kind::notImplemented);

  // A file where the folder should be: the system's description comes back.
  fs::remove_all(dir.path() / "autostart");
  // A plain file now has the folder's name, so the folder can't be created and set(true) must
  // fail.
  std::ofstream(dir.path() / "autostart") << "";
  const ui::MethodAnswer failed = call("set", true);
  EXPECT_EQ(failed.kind, ui::MethodAnswer::Kind::error);
  EXPECT_EQ(failed.code, "login");
  EXPECT_FALSE(failed.message.toString().isEmpty());

  // And through the UI's side.
  ui::MacOpenAtLogin login(messenger);
  // The outer optional records that the callback has run; the inner one is part of the answer
  // itself.
  std::optional<ui::Outcome<std::optional<bool>>> got;
  login.set(true, [&](ui::Outcome<std::optional<bool>> o) { got.emplace(std::move(o)); });
  ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
  ASSERT_FALSE(got->ok());
  EXPECT_NE(got->error().message.find("autostart"), std::string::npos) << got->error().message;
}

}  // namespace
}  // namespace vexo::shell
