// The warning-page certificate that the status names is trusted as a root authority for every
// site, so its path is checked before it is handed to the trust tool.
#pragma once

#include <string>

#include "app/core/base/result.h"

namespace vexo::ui {

/// Where the daemon keeps the certificate and who must own it.
struct CertificateRules {
  std::string folder;  // the warning-page authority's folder
  unsigned owner = 0;  // the user id that owns the folder and the file (root)
};

/// The installed system's rules: the build's warnings folder, owned by root.
CertificateRules standardCertificateRules();

/// Accepts `path` only when it is exactly the folder's "ca.pem", the folder and the file are
/// owned by the rules' owner and writable by nobody else, the file is a regular file (not a
/// link), and it holds one PEM certificate whose common name is kWarningCertificateName.
/// The error says which of these failed.
Result<void, std::string> checkWarningCertificate(const std::string& path,
                                                  const CertificateRules& rules);

}  // namespace vexo::ui
