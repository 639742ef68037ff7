// The certificate trust's tool runs and answers, the checks on the certificate the status names,
// the addresses the app opens, and where the UI finds its tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <vexo/dev_keys.h>

#include "testing/qt_loop.h"
#include "testing/self_signed.h"
#include "testing/temp_dir.h"
#include "ui/channels/mac_service_manager.h"
#include "ui/channels/open_url.h"
#include "ui/testing/fake_tool_runner.h"
#include "ui/testing/fakes.h"

namespace vexo::ui {
namespace {

namespace fs = std::filesystem;
using ui::testing::Captured;
using ui::testing::FakeToolRunner;

/// A warnings folder holding a certificate with `name` as its common name, owned by this user.
struct WarningsFolder {
  // The folder comes first because an ofstream does not create missing directories. The chmod
  // calls set the modes whatever the umask is: neither 0755 nor 0644 lets group or others write,
  // so an untouched folder passes the check. `dir` is declared last but is still built before this
  // body runs, so folder() can use it here.
  explicit WarningsFolder(const std::string& name = kWarningCertificateName) {
    fs::create_directory(folder());
    ::chmod(folder().c_str(), 0755);
    // The temporary stream closes at the end of this statement, so the PEM text is on disk before
    // anything reads it.
    std::ofstream(cert()) << vexo::testing::selfSignedPem(name);
    ::chmod(cert().c_str(), 0644);
  }
  fs::path folder() const { return dir.path() / "warnings"; }
  std::string cert() const { return (folder() / "ca.pem").string(); }
  // Files made by this process belong to its effective user, so that id stands in as the owner.
  // The default owner of 0 would refuse the folder unless the tests ran as root.
  CertificateRules rules() const { return {folder().string(), unsigned(::geteuid())}; }
  vexo::testing::TempDir dir;
};

// Feeds one scripted tool exit per case through trustCertificate and checks what the caller gets:
// true, false for a cancelled prompt, or DaemonRefused with a message.
TEST(TrustCertificate, RunsSecurityAndMapsItsExit) {
  struct Case {
    ToolExit exit;
    std::optional<bool> trusted;  // none: DaemonRefused with `message`
    std::string message;
  };
  // Exit 0 means trusted, and its error text is not used. A failure reports the last line,
  // trimmed: "first line\n  second line  \n" gives "second line". Blank error text falls back to
  // the fixed sentence, and a tool that never started passes its own reason on.
  const std::vector<Case> cases = {
      {{true, 0, "ignored"}, true, ""},
      {{true, 1, "SecTrustSettingsSetTrustSettings: The authorization was CANCELED by the user.\n"},
       false,
       ""},
      {{true, 1, "first line\n  second line  \n"}, std::nullopt, "second line"},
      {{true, 1, "  \n"}, std::nullopt, "macOS could not trust the certificate"},
      {{false, -1, "security: not found on the tool path"},
       std::nullopt,
       "security: not found on the tool path"},
  };
  WarningsFolder warnings;
  // The expected command holds the login keychain's path, which is built from HOME, so HOME is
  // pinned. The value stays set for the rest of the test process.
  qputenv("HOME", "/home/u");
  for (const auto& c : cases) {
    Messenger messenger;
    FakeToolRunner runner;
    runner.answers = {c.exit};
    MacServiceManager manager(messenger, runner, warnings.rules());
    Captured<bool> got;
    manager.trustCertificate(warnings.cert(), got.done());
    // No event loop runs in this test, so the answer has to be there as soon as trustCertificate
    // returns.
    ASSERT_TRUE(got.outcome.has_value());
    // Comparing the whole list also proves that the tool ran exactly once.
    EXPECT_EQ(runner.runs,
              std::vector<std::string>{"security add-trusted-cert -r trustRoot -p ssl -k "
                                       "/home/u/Library/Keychains/login.keychain-db " +
                                       warnings.cert()});
    if (c.trusted) {
      ASSERT_TRUE(got.outcome->ok()) << got.outcome->error().message;
      EXPECT_EQ(got.outcome->value(), *c.trusted);
    } else {
      ASSERT_FALSE(got.outcome->ok());
      EXPECT_EQ(got.outcome->error().kind, ErrorKind::DaemonRefused);
      EXPECT_EQ(got.outcome->error().message, c.message);
    }
  }
}

// Each case spoils one thing in an otherwise acceptable folder, then expects both
// checkWarningCertificate and the manager to refuse it.
TEST(TrustCertificate, RefusesAnyFileButTheServicesOwnCertificate) {
  struct Case {
    std::string name;
    std::function<std::string(WarningsFolder&)> arrange;  // gives the path to trust
    std::string error_end;
  };
  // WARN marks where the temporary folder's path belongs, since that path is not known until the
  // case runs.
  const std::vector<Case> cases = {
      {"another path",
       [](WarningsFolder& w) {
         // The content and the common name are right here, so only the file's name can cause the
         // refusal.
         std::ofstream(w.folder() / "other.pem")
             << vexo::testing::selfSignedPem(kWarningCertificateName);
         return (w.folder() / "other.pem").string();
       },
       "is not the warning-page certificate " + std::string("WARN/ca.pem")},
      {"a dotted path", [](WarningsFolder& w) { return (w.folder() / "." / "ca.pem").string(); },
       "is not the warning-page certificate WARN/ca.pem"},
      {"a link",
       [](WarningsFolder& w) {
         // The link's target holds a certificate with the right name, so a check that simply
         // followed the link would accept it.
         std::ofstream(w.dir.path() / "real.pem")
             << vexo::testing::selfSignedPem(kWarningCertificateName);
         // create_symlink fails when the path already exists, so the regular file has to go first.
         fs::remove(w.cert());
         fs::create_symlink(w.dir.path() / "real.pem", w.cert());
         return w.cert();
       },
       "is not a regular file"},
      {"a file others may write",
       [](WarningsFolder& w) {
         ::chmod(w.cert().c_str(), 0664);
         return w.cert();
       },
       "is writable by others"},
      {"a folder others may write",
       [](WarningsFolder& w) {
         ::chmod(w.folder().c_str(), 0777);
         return w.cert();
       },
       "is writable by others"},
      {"another common name",
       [](WarningsFolder& w) {
         // Reopening truncates the file but keeps its owner and mode, so the common name is the
         // only thing wrong.
         std::ofstream(w.cert()) << vexo::testing::selfSignedPem("Some Root CA");
         return w.cert();
       },
       "is not the warning-page certificate"},
      {"not a certificate",
       [](WarningsFolder& w) {
         std::ofstream(w.cert()) << "hello";
         return w.cert();
       },
       "is not the warning-page certificate"},
      {"missing",
       [](WarningsFolder& w) {
         fs::remove(w.cert());
         return w.cert();
       },
       "cannot be read"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps one case's damage out of the next.
    WarningsFolder warnings;
    const std::string path = c.arrange(warnings);
    auto checked = checkWarningCertificate(path, warnings.rules());
    ASSERT_FALSE(checked.ok()) << c.name;
    std::string want = c.error_end;
    // The search is case-sensitive, so "warning-page" is left alone and only the marker's 4
    // characters are replaced. "WARN/ca.pem" becomes the real folder followed by "/ca.pem".
    if (auto at = want.find("WARN"); at != std::string::npos)
      want.replace(at, 4, warnings.folder().string());
    // Only the end is compared, which leaves the start of the message open.
    EXPECT_TRUE(checked.error().ends_with(want)) << c.name << ": " << checked.error();

    Messenger messenger;
    FakeToolRunner runner;
    MacServiceManager manager(messenger, runner, warnings.rules());
    Captured<bool> got;
    manager.trustCertificate(path, got.done());
    ASSERT_TRUE(got.outcome.has_value());
    ASSERT_FALSE(got.outcome->ok());
    EXPECT_EQ(got.outcome->error().kind, ErrorKind::DaemonRefused);
    // The refusal must come before the tool is started, not from the tool's own failure.
    EXPECT_TRUE(runner.runs.empty()) << c.name << ": the tool must not run";
  }
  // The control case: an untouched folder is accepted, so the refusals above come from what each
  // case changed.
  WarningsFolder good;
  EXPECT_TRUE(checkWarningCertificate(good.cert(), good.rules()).ok());
}

TEST(TrustCertificate, RefusesACertificateNotOwnedByTheService) {
  // Only root may give a file to another user. Past this line the effective id is 0, which is also
  // the owner that rules() asks for.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  WarningsFolder warnings;
  ASSERT_EQ(::chown(warnings.cert().c_str(), 65534, 65534), 0);
  auto checked = checkWarningCertificate(warnings.cert(), warnings.rules());
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().ends_with("is not owned by the service")) << checked.error();
  // The file goes back to the expected owner, so the folder's owner is the only thing left to
  // refuse.
  ASSERT_EQ(::chown(warnings.cert().c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(warnings.folder().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(checkWarningCertificate(warnings.cert(), warnings.rules()).ok());
}

// Checks openableUrl and openUrl on the same table, so what is accepted and what reaches the tool
// cannot drift apart.
TEST(OpenUrl, OpensOnlyPlainHttpsAddresses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://pay.example.com/i/abc?x=1", "https://pay.example.com/i/abc?x=1"},
      {"https://example.com", "https://example.com"},
      {"HTTPS://Example.COM/a", "https://example.com/a"},
      {"https://127.0.0.1:8443/x", "https://127.0.0.1:8443/x"},
      {"https://[2001:db8::1]/", "https://[2001:db8::1]/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"http://example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"//example.com/a", std::nullopt},
      {"example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {" https://example.com/", std::nullopt},
      {"https://example.com/\n", std::nullopt},
      {"https://example.com/\x7f", std::nullopt},
      {"https://example.com/\t", std::nullopt},
      {"https://example.com/\xc2\xa0", std::nullopt},
      {"https://example.com/\xff", std::nullopt},
      {"https://-bad-.example/", std::nullopt},
      {"https://under_score.example/", std::nullopt},
      {"https://example.com:99999/", std::nullopt},
      {"-https://example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(openableUrl(url), expected) << url;
    FakeToolRunner runner;
    const bool opened = openUrl(runner, url);
    EXPECT_EQ(opened, expected.has_value()) << url;
    if (expected) {
      // The browser gets the normalised address, not the text passed in.
      EXPECT_EQ(runner.runs, std::vector<std::string>{"detached open " + *expected});
    } else {
      EXPECT_TRUE(runner.runs.empty()) << url;
    }
  }
}

TEST(ToolPath, TheUisToolsAreTheStandIns) {
  const fs::path stand_ins = fs::path(dev::kBuildDir) / "platform" / "macos-tools";
  for (const char* name : {"security", "open"}) {
    const QString file = toolFile(name);
    ASSERT_FALSE(file.isEmpty()) << name << " is not on the tool path";
    EXPECT_EQ(fs::path(file.toStdString()), stand_ins / "bin" / name);
    EXPECT_EQ(fs::canonical(file.toStdString()), fs::canonical(stand_ins / "macos-tools"));
  }
  EXPECT_TRUE(toolFile("sh").isEmpty() || !toolFile("sh").contains("macos-tools"));
  // Joined to the bin folder, this name would lead back to the real `security` entry, so an empty
  // result shows that the name itself was refused.
  EXPECT_TRUE(toolFile("../bin/security").isEmpty()) << "a name with a slash is not looked up";
}

}  // namespace
}  // namespace vexo::ui
