// Installs, checks and removes the background service, and trusts the warning-page certificate.
#pragma once

#include <string>

#include "ui/models/models.h"

namespace vexo::ui {

/// The common name by which the warning-page certificate is found and removed again.
inline constexpr const char* kWarningCertificateName = "VEXO warning pages (this device only)";

/// Answers on the UI thread. install and uninstall fail with ServiceSetupCancelled when the user
/// cancels the administrator prompt, or with a General failure carrying the script's message.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  virtual void check(Done<ServiceSetup> done) = 0;
  virtual void install(Done<void> done) = 0;
  virtual void uninstall(Done<void> done) = 0;
  /// True when trusted, false when the user cancelled; DaemonRefused for any other failure.
  virtual void trustCertificate(const std::string& path, Done<bool> done) = 0;
  /// Removes the trust and the certificate.
  virtual void untrustCertificate(const std::string& path, Done<void> done) = 0;

  /// The install step as an action that ServiceNeeded carries to the sign-in screen. The
  /// manager must outlive the action.
  InstallAction installAction() {
    return [this](std::function<void(Result<void, UiError>)> done) { install(std::move(done)); };
  }
};

}  // namespace vexo::ui
