/*
 * Runs setBrowserWarnings against a fake daemon and a fake service manager, and checks the outcome
 * along with the calls the fakes recorded. Turning on asks the daemon first, because its answer
 * names the certificate to trust; a trust that is cancelled or fails leads to a second daemon call
 * with false. Turning off takes the path from the view passed in. No event loop runs, so outcomes
 * are read straight after the call.
 */
#include "ui/clients/browser_warnings.h"

#include <gtest/gtest.h>

#include "ui/testing/fakes.h"

namespace vexo::ui {
namespace {

using testing::Captured;
using testing::FakeDaemonClient;
using testing::FakeServiceManager;
using Calls = std::vector<std::string>;

// Passing nullopt gives a view that names no certificate.
TunnelView withCertificate(std::optional<std::string> path) {
  TunnelView v{"connected"};
  v.warningCertificate = std::move(path);
  return v;
}

// Each test gets its own fixture object, so scripted answers and recorded calls start empty.
struct BrowserWarnings : ::testing::Test {
  FakeDaemonClient daemon;
  FakeServiceManager services;
  Captured<TunnelView> result;
};

TEST_F(BrowserWarnings, OnWithTrustedCertificateKeepsTheSetting) {
  daemon.answers.push_back(withCertificate("/var/lib/vexo/ca.pem"));
  setBrowserWarnings(daemon, services, true, std::nullopt, result.done());
  ASSERT_TRUE(result.outcome && result.outcome->ok());
  EXPECT_EQ((*result.outcome)->warningCertificate, "/var/lib/vexo/ca.pem");
  EXPECT_EQ(daemon.calls, Calls{"setBrowserWarnings true"});
  // No trust answer is scripted here, so the fake's default has to count as trusted.
  EXPECT_EQ(services.calls, Calls{"trust /var/lib/vexo/ca.pem"});
}

TEST_F(BrowserWarnings, OnWithoutCertificateFails) {
  daemon.answers.push_back(withCertificate(std::nullopt));
  setBrowserWarnings(daemon, services, true, std::nullopt, result.done());
  ASSERT_FALSE(result.outcome->ok());
  EXPECT_EQ(result.outcome->error().kind, ErrorKind::DaemonRefused);
  EXPECT_EQ(result.outcome->error().message, "VEXO could not make the certificate");
  // Without a path there is nothing to trust, so the service manager is not asked.
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(BrowserWarnings, CancelledTrustTurnsTheSettingOffAgain) {
  daemon.answers.push_back(withCertificate("/c.pem"));
  services.trustAnswers.push_back(false);
  setBrowserWarnings(daemon, services, true, std::nullopt, result.done());
  ASSERT_FALSE(result.outcome->ok());
  EXPECT_EQ(result.outcome->error().message, "the certificate was not trusted, so nothing changed");
  // The outcome keeps the cancellation message even though another daemon call follows it.
  EXPECT_EQ(daemon.calls, (Calls{"setBrowserWarnings true", "setBrowserWarnings false"}));
}

TEST_F(BrowserWarnings, FailedTrustTurnsTheSettingOffAndPassesTheFailureOn) {
  daemon.answers.push_back(withCertificate("/c.pem"));
  services.trustAnswers.push_back(Err(UiError::daemonRefused("keychain locked")));
  setBrowserWarnings(daemon, services, true, std::nullopt, result.done());
  ASSERT_FALSE(result.outcome->ok());
  // The service manager's own message reaches the caller unchanged.
  EXPECT_EQ(result.outcome->error().message, "keychain locked");
  EXPECT_EQ(daemon.calls, (Calls{"setBrowserWarnings true", "setBrowserWarnings false"}));
}

TEST_F(BrowserWarnings, OffRemovesTheCertificateFirst) {
  // The certificate to remove comes from `current`; no daemon answer is scripted.
  setBrowserWarnings(daemon, services, false, withCertificate("/c.pem"), result.done());
  ASSERT_TRUE(result.outcome->ok());
  EXPECT_EQ(services.calls, Calls{"untrust /c.pem"});
  EXPECT_EQ(daemon.calls, Calls{"setBrowserWarnings false"});
}

TEST_F(BrowserWarnings, OffWithoutCertificateOnlyTellsTheDaemon) {
  setBrowserWarnings(daemon, services, false, std::nullopt, result.done());
  ASSERT_TRUE(result.outcome->ok());
  EXPECT_TRUE(services.calls.empty());
  EXPECT_EQ(daemon.calls, Calls{"setBrowserWarnings false"});
}

}  // namespace
}  // namespace vexo::ui
