// The security and open stand-ins: their translations, and security for real on a temporary
// NSS store, checked with certutil -L.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <vexo/dev_keys.h>

#include "app/core/base/process.h"
#include "platform/macos-tools/open.h"
#include "platform/macos-tools/security.h"
#include "testing/self_signed.h"
#include "testing/temp_dir.h"

namespace vexo::macos_tools {
namespace {

namespace fs = std::filesystem;
constexpr const char kName[] = "VEXO warning pages (this device only)";

// The paths are made up and the store is never touched: these checks compare planned commands
// alone.
TEST(SecurityForms, TranslateToTheUsersNssStore) {
  const std::string kc = "/home/u/Library/Keychains/login.keychain-db";
  // The store follows the keychain path, not the second argument: taking
  // "/Library/Keychains/login.keychain-db" off the end leaves "/home/u", so "/elsewhere" must not
  // show up in the plan.
  auto trust = plan_security(
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", kc, "/c/ca.pem"}, "/elsewhere");
  ASSERT_TRUE(trust);
  EXPECT_EQ(*trust,
            (SecurityPlan{SecurityPlan::Kind::trust, "/home/u/.pki/nssdb", "/c/ca.pem", {}}));
  EXPECT_EQ(nss_create(*trust),
            (Argv{"certutil", "-N", "-d", "sql:/home/u/.pki/nssdb", "--empty-password"}));
  // The trust string has three fields, for TLS, mail and code signing. "C" in the first makes the
  // certificate a trusted issuer of server certificates, matching "-p ssl"; the other two stay
  // empty.
  EXPECT_EQ(nss_add(*trust, kName), (Argv{"certutil", "-A", "-d", "sql:/home/u/.pki/nssdb", "-n",
                                          kName, "-t", "C,,", "-i", "/c/ca.pem"}));

  // This form names no keychain, so the store comes from the home argument, here "/home/v".
  auto untrust = plan_security({"remove-trusted-cert", "/c/ca.pem"}, "/home/v");
  ASSERT_TRUE(untrust);
  // -M changes the flags of an entry that stays in the store; ",," clears all three fields.
  EXPECT_EQ(nss_untrust(*untrust, kName),
            (Argv{"certutil", "-M", "-d", "sql:/home/v/.pki/nssdb", "-n", kName, "-t", ",,"}));

  // An empty home is fine here, since the keychain path alone yields "/home/u".
  auto remove = plan_security({"delete-certificate", "-c", kName, kc}, "");
  ASSERT_TRUE(remove);
  EXPECT_EQ(nss_delete(*remove),
            (Argv{"certutil", "-D", "-d", "sql:/home/u/.pki/nssdb", "-n", kName}));
}

TEST(SecurityForms, RefuseEveryOtherForm) {
  const std::string kc = "/home/u/Library/Keychains/login.keychain-db";
  // Many rows are an accepted form with one thing changed. "/Library/Keychains/login.keychain-db"
  // has nothing in front of it that could be a home, and "-i" sits where an absolute certificate
  // path belongs.
  const std::vector<Args> refused = {
      {},
      {"add-trusted-cert", "-d", "-r", "trustRoot", "-p", "ssl", "-k", kc, "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustAsRoot", "-p", "ssl", "-k", kc, "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "smime", "-k", kc, "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", "/etc/other.db", "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k",
       "Library/Keychains/login.keychain-db", "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k",
       "/Library/Keychains/login.keychain-db", "/c/ca.pem"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", kc, "-i"},
      {"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", kc, "ca.pem"},
      {"remove-trusted-cert", "-d", "/c/ca.pem"},
      {"delete-certificate", "-c", kName},
      {"delete-certificate", "-c", "", kc},
      {"delete-certificate", "-Z", "ABCD", kc},
      {"find-certificate", "-a"},
  };
  for (const Args& args : refused) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(plan_security(args, "/home/u")) << line;
  }
  // With a home these arguments are accepted; with neither home nor keychain there is no store to
  // name.
  EXPECT_FALSE(plan_security({"remove-trusted-cert", "/c/ca.pem"}, "")) << "no HOME";
}

TEST(OpenForm, IsXdgOpenWithTheAddressAlone) {
  EXPECT_EQ(plan_open({"https://example.com/a?b=c"}),
            (Argv{"xdg-open", "https://example.com/a?b=c"}));
  // A refusal shows as an empty command here, where plan_security gives a false result.
  for (const Args& args : std::vector<Args>{{},
                                            {"-a", "Safari", "https://x"},
                                            {"file:///etc/passwd"},
                                            {"https://a", "https://b"},
                                            {"--help"}}) {
    EXPECT_TRUE(plan_open(args).empty());
  }
}

// The -1 stays when the command could not be run at all, and equals none of the statuses the tests
// expect.
struct Ran {
  int status = -1;
  std::string out;
};

/// Runs `argv` with HOME set to `home`; its output, then its errors.
Ran run(const fs::path& home, const std::vector<std::string>& argv) {
  vexo::process::Spawn spawn;
  auto ran = vexo::process::collect(
      spawn, {argv, "", vexo::process::environment({"HOME=" + home.string()})}, {});
  if (!ran) return {};
  return {ran->status, ran->out + ran->err};
}

// The steps share one store and build on each other: add, add again, untrust, delete, delete once
// more. ASSERT_EQ ends the test where later steps would rest on a failed one.
TEST(SecurityTool, TrustsUntrustsAndDeletesInARealNssStore) {
  if (::access("/usr/bin/certutil", X_OK) != 0) GTEST_SKIP() << "certutil (libnss3-tools) missing";
  vexo::testing::TempDir home;
  const fs::path cert = home.path() / "ca.pem";
  // The stream is a temporary, closed at the end of this statement, so the certificate is written
  // out before the tool reads it.
  std::ofstream(cert) << vexo::testing::selfSignedPem(kName);
  const std::string security =
      (fs::path(dev::kBuildDir) / "platform/macos-tools/bin/security").string();
  const std::string keychain = (home.path() / "Library/Keychains/login.keychain-db").string();
  const std::string db = "sql:" + (home.path() / ".pki/nssdb").string();
  auto listed = [&] { return run(home.path(), {"certutil", "-L", "-d", db}).out; };

  Ran r = run(home.path(), {security, "add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k",
                            keychain, cert.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // The mask drops the set-id and sticky bits; what remains must be exactly 0700.
  EXPECT_EQ(fs::status(home.path() / ".pki/nssdb").permissions() & fs::perms::all,
            fs::perms::owner_all);
  std::string list = listed();
  EXPECT_NE(list.find(std::string(kName)), std::string::npos) << list;
  EXPECT_NE(list.find("C,,"), std::string::npos) << list;

  // Adding again keeps one entry trusted.
  ASSERT_EQ(run(home.path(), {security, "add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k",
                              keychain, cert.string()})
                .status,
            0);

  r = run(home.path(), {security, "remove-trusted-cert", cert.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  list = listed();
  EXPECT_NE(list.find(std::string(kName)), std::string::npos) << list;
  EXPECT_EQ(list.find("C,,"), std::string::npos) << list;

  r = run(home.path(), {security, "delete-certificate", "-c", kName, keychain});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(listed().find(std::string(kName)), std::string::npos);

  r = run(home.path(), {security, "delete-certificate", "-c", kName, keychain});
  // A run that never started would pass this check with -1; the message check below rules that
  // out.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("could not be found"), std::string::npos) << r.out;

  r = run(home.path(), {security, "add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k",
                        keychain, (home.path() / "missing.pem").string()});
  // An accepted form that fails gives 1; the import below is refused as a form and gives
  // kUsageStatus, 2.
  EXPECT_EQ(r.status, 1);
  r = run(home.path(), {security, "import", cert.string()});
  EXPECT_EQ(r.status, 2);
  // refuse writes this to standard error, which run appends to the output; the text sought stops
  // before the temporary path that follows "import".
  EXPECT_NE(r.out.find("security: unsupported arguments: import"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexo::macos_tools
