// The security forms the UI runs for the warning-page certificate, as pure translations into
// certutil command lines on the user's NSS store ($HOME/.pki/nssdb), which the browsers read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/macos-tools/ifconfig.h"

namespace vexo::macos_tools {

/// One accepted security command line.
struct SecurityPlan {
  enum class Kind { trust, untrust, remove };
  Kind kind = Kind::trust;
  std::string store;  // the NSS store folder
  std::string file;   // the certificate file (trust, untrust)
  std::string name;   // the certificate's name (remove)
  friend bool operator==(const SecurityPlan&, const SecurityPlan&) = default;
};

/// The plan for `args`, or none when the form is not accepted. A keychain must be a login
/// keychain "{home}/Library/Keychains/login.keychain-db"; its store is "{home}/.pki/nssdb".
/// remove-trusted-cert names no keychain and works on the store of `home` (the HOME variable).
std::optional<SecurityPlan> plan_security(const Args& args, std::string_view home);

/// certutil's name for the store folder: "sql:{store}".
std::string nss_database(const SecurityPlan& plan);

/// Creates an empty store without a password (run only when the store has no cert9.db).
Argv nss_create(const SecurityPlan& plan);
/// Adds the certificate under `nickname`, trusted as an authority for TLS servers.
Argv nss_add(const SecurityPlan& plan, const std::string& nickname);
/// Takes every trust away from the certificate named `nickname`.
Argv nss_untrust(const SecurityPlan& plan, const std::string& nickname);
/// Deletes one certificate named `plan.name`.
Argv nss_delete(const SecurityPlan& plan);

}  // namespace vexo::macos_tools
