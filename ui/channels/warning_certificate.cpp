/*
 * The checks run in a fixed order: the path's text, the folder, the file, and last the content,
 * and the first failure is returned. The file is therefore read only once its place, type, owner
 * and mode have been accepted.
 */
#include "ui/channels/warning_certificate.h"

#include <sys/stat.h>

#include "app/core/base/files.h"
#include "app/core/base/pem.h"
#include "ui/clients/service_manager.h"
#include "vexo/build_settings.h"

namespace vexo::ui {
namespace {

constexpr size_t kMostCertificateBytes = 64 * 1024;

Result<void, std::string> checkOwned(const std::string& path, const CertificateRules& rules,
                                     bool folder) {
  struct stat st {};
  // lstat does not follow a link, so a link fails the type test below even when its target would
  // pass.
  if (::lstat(path.c_str(), &st) != 0) return Err(path + " cannot be read");
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return Err(path + (folder ? " is not a folder" : " is not a regular file"));
  }
  if (st.st_uid != rules.owner) return Err(path + " is not owned by the service");
  // For example, 0664 leaves the group's write bit and is refused, while 0644 leaves nothing.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Err(path + " is writable by others");
  return {};
}

}  // namespace

CertificateRules standardCertificateRules() {
  return {build::kWarningsDir, 0};
}

Result<void, std::string> checkWarningCertificate(const std::string& path,
                                                  const CertificateRules& rules) {
  const std::string expected = rules.folder + "/ca.pem";
  if (path != expected) return Err(path + " is not the warning-page certificate " + expected);
  if (auto r = checkOwned(rules.folder, rules, true); !r) return r;
  if (auto r = checkOwned(path, rules, false); !r) return r;
  auto pem = files::read_file(path, kMostCertificateBytes);
  if (!pem) return Err(path + ": " + pem.error().text());
  // Compared as optionals, so a text that yields no common name fails like one with the wrong
  // name.
  if (pem::common_name(*pem) != std::optional<std::string>(kWarningCertificateName)) {
    return Err(path + " is not the warning-page certificate");
  }
  return {};
}

}  // namespace vexo::ui
