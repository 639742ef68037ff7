// The UI's side of the service channel "vexo/service", and the warning-page certificate's trust
// in the user's certificate store through the `security` tool.
#pragma once

#include "ui/channels/method_channel.h"
#include "ui/channels/tool_runner.h"
#include "ui/channels/warning_certificate.h"
#include "ui/clients/service_manager.h"

namespace vexo::ui {

inline constexpr const char* kServiceChannel = "vexo/service";

/// Checks, installs and removes the service through the shell; trusts and removes the certificate
/// itself, as the logged-in user. `runner` must outlive it. Main thread only.
class MacServiceManager final : public ServiceManager {
 public:
  MacServiceManager(Messenger& messenger, ToolRunner& runner,
                    CertificateRules rules = standardCertificateRules())
      : channel_(messenger, QString::fromLatin1(kServiceChannel), Messenger::Side::ui),
        runner_(runner),
        rules_(std::move(rules)) {}

  void check(Done<ServiceSetup> done) override;
  void install(Done<void> done) override;
  void uninstall(Done<void> done) override;
  /// Refuses (DaemonRefused) a path that checkWarningCertificate does not accept.
  void trustCertificate(const std::string& path, Done<bool> done) override;
  void untrustCertificate(const std::string& path, Done<void> done) override;

  /// The user's login keychain: HOME + "/Library/Keychains/login.keychain-db".
  static QString keychain();

 private:
  void call(const QString& method, Done<void> done);

  MethodChannel channel_;
  ToolRunner& runner_;
  CertificateRules rules_;
};

}  // namespace vexo::ui
