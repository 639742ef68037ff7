// security: trusting, untrusting and deleting the warning-page certificate in the user's store.
// Accepted forms:
//   security add-trusted-cert -r trustRoot -p ssl -k KEYCHAIN FILE
//   security remove-trusted-cert FILE
//   security delete-certificate -c NAME KEYCHAIN
// A certificate is known in the store by its common name, the name delete-certificate gives.
#include "platform/macos-tools/security.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/core/base/files.h"
#include "app/core/base/pem.h"
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {
namespace {

constexpr std::string_view kKeychainEnd = "/Library/Keychains/login.keychain-db";
constexpr const char kForms[] =
    "  security add-trusted-cert -r trustRoot -p ssl -k KEYCHAIN FILE\n"
    "  security remove-trusted-cert FILE\n"
    "  security delete-certificate -c NAME KEYCHAIN\n"
    "  (KEYCHAIN is HOME/Library/Keychains/login.keychain-db)\n";
// How often delete-certificate deletes at most, for a store holding the name several times.
constexpr int kMostDeletes = 16;

/// A plain path operand: absolute, and no option in disguise.
bool plain_path(const std::string& s) {
  return s.size() > 1 && s[0] == '/';
}

std::optional<std::string> store_of_keychain(const std::string& keychain) {
  if (!plain_path(keychain) || !keychain.ends_with(kKeychainEnd)) return std::nullopt;
  const std::string home = keychain.substr(0, keychain.size() - kKeychainEnd.size());
  if (home.empty()) return std::nullopt;
  return home + "/.pki/nssdb";
}

std::optional<std::string> nickname_of(const std::string& file) {
  auto pem = files::read_file(file, 64 * 1024);
  if (!pem) {
    std::fprintf(stderr, "security: %s: %s\n", file.c_str(), pem.error().text().c_str());
    return std::nullopt;
  }
  auto name = pem::common_name(*pem);
  if (!name || name->empty()) {
    std::fprintf(stderr, "security: %s: no certificate with a common name\n", file.c_str());
    return std::nullopt;
  }
  return name;
}

/// Creates the store (and its folders, private to the user) when it is not there yet.
int ensure_store(const SecurityPlan& plan) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fs::path(plan.store) / "cert9.db", ec)) return 0;
  const fs::path pki = fs::path(plan.store).parent_path();
  for (const fs::path& dir : {pki, fs::path(plan.store)}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "security: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return run_all("security", {nss_create(plan)});
}

}  // namespace

std::optional<SecurityPlan> plan_security(const Args& args, std::string_view home) {
  if (args.size() == 8 && args[0] == "add-trusted-cert" && args[1] == "-r" &&
      args[2] == "trustRoot" && args[3] == "-p" && args[4] == "ssl" && args[5] == "-k" &&
      plain_path(args[7])) {
    auto store = store_of_keychain(args[6]);
    if (!store) return std::nullopt;
    return SecurityPlan{SecurityPlan::Kind::trust, *store, args[7], {}};
  }
  if (args.size() == 2 && args[0] == "remove-trusted-cert" && plain_path(args[1])) {
    if (home.empty() || home[0] != '/') return std::nullopt;
    return SecurityPlan{
        SecurityPlan::Kind::untrust, std::string(home) + "/.pki/nssdb", args[1], {}};
  }
  if (args.size() == 4 && args[0] == "delete-certificate" && args[1] == "-c" && !args[2].empty()) {
    auto store = store_of_keychain(args[3]);
    if (!store) return std::nullopt;
    return SecurityPlan{SecurityPlan::Kind::remove, *store, {}, args[2]};
  }
  return std::nullopt;
}

std::string nss_database(const SecurityPlan& plan) {
  return "sql:" + plan.store;
}

Argv nss_create(const SecurityPlan& plan) {
  return {"certutil", "-N", "-d", nss_database(plan), "--empty-password"};
}

Argv nss_add(const SecurityPlan& plan, const std::string& nickname) {
  return {"certutil", "-A", "-d", nss_database(plan), "-n", nickname, "-t", "C,,", "-i", plan.file};
}

Argv nss_untrust(const SecurityPlan& plan, const std::string& nickname) {
  return {"certutil", "-M", "-d", nss_database(plan), "-n", nickname, "-t", ",,"};
}

Argv nss_delete(const SecurityPlan& plan) {
  return {"certutil", "-D", "-d", nss_database(plan), "-n", plan.name};
}

int security(const Args& args) {
  const char* home = std::getenv("HOME");
  const auto plan = plan_security(args, home != nullptr ? home : "");
  if (!plan) return refuse("security", args, kForms);
  switch (plan->kind) {
    case SecurityPlan::Kind::trust: {
      const auto nickname = nickname_of(plan->file);
      if (!nickname) return 1;
      if (const int rc = ensure_store(*plan); rc != 0) return rc;
      return run_all("security", {nss_add(*plan, *nickname)});
    }
    case SecurityPlan::Kind::untrust: {
      const auto nickname = nickname_of(plan->file);
      if (!nickname) return 1;
      return run_all("security", {nss_untrust(*plan, *nickname)});
    }
    case SecurityPlan::Kind::remove: {
      // Every copy under the name goes, as the store may hold it more than once.
      int deleted = 0;
      std::string ignored;
      while (deleted < kMostDeletes) {
        Argv command = nss_delete(*plan);
        if (run_capture(command, &ignored) != 0) break;
        ++deleted;
      }
      if (deleted > 0) return 0;
      std::fprintf(stderr,
                   "security: SecKeychainSearchCopyNext: The specified item could not be found in "
                   "the keychain.\n");
      return 44;
    }
  }
  return 1;
}

}  // namespace vexo::macos_tools
