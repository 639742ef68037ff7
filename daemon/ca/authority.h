// The local certificate authority of the warning pages: a self-signed P-256 authority kept in a
// folder of the daemon (ca.key 0600, ca.der and ca.pem 0644), and, per site name, a leaf
// certificate made on first use and cached for a day. Every certificate gets a random positive
// 128-bit serial: all authorities share one subject, and browsers refuse a reused issuer and
// serial pair once warnings have been turned off and on.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/base/clock.h"
#include "app/core/base/named_lock.h"
#include "app/core/base/result.h"

namespace vexo::ca {

/// The authority's common name: the UI finds and deletes the trusted certificate by it.
inline constexpr char kCommonName[] = "VEXO warning pages (this device only)";

/// One site's certificate chain (leaf, then the authority) and the leaf's key, shared by the cache
/// and every connection that uses it. Immutable once made.
class SiteConfig {
 public:
  SiteConfig(X509* leaf, EVP_PKEY* key, X509* authority);  // takes one reference of each
  ~SiteConfig();
  SiteConfig(const SiteConfig&) = delete;
  SiteConfig& operator=(const SiteConfig&) = delete;

  /// Puts the chain and key on a server connection (from a certificate callback). False when the
  /// TLS library refuses them.
  bool use(SSL* ssl) const;
  X509* leaf() const { return leaf_; }

 private:
  X509* leaf_;
  EVP_PKEY* key_;
  X509* authority_;
};

class Authority {
 public:
  /// Makes a new key and certificate and writes the three files into `folder` (created with its
  /// parents, mode 0755), overwriting what is there, then loads them back. Errors: the library's
  /// text, "cannot create ...", "cannot write ...", "the new certificate could not be read back".
  static Result<std::shared_ptr<Authority>, std::string> create(
      const std::filesystem::path& folder, std::shared_ptr<Clock> clock = system_clock());
  /// Reads the three files of `folder`; none on any failure, silently. Files are read without
  /// following links and with a size cap.
  static std::shared_ptr<Authority> load(const std::filesystem::path& folder,
                                         std::shared_ptr<Clock> clock = system_clock());
  /// Deletes the three files; every failure is ignored. The folder stays.
  static void remove(const std::filesystem::path& folder);

  /// The chain for `site` (lower case, a checked host name or IPv4 address): the cached one when
  /// it is younger than 86400 s, else a new leaf with a new key. Lookup and making run under the
  /// "sites" lock, so two connections for one new site share one configuration. Errors: the
  /// library's text; the cache is then unchanged.
  Result<std::shared_ptr<const SiteConfig>, std::string> config_for(const std::string& site);

  /// The folder joined with "ca.pem".
  const std::string& certificate_path() const { return certificate_path_; }
  /// The exact bytes of ca.der.
  const std::string& certificate_bytes() const { return der_; }
  /// Sites in the cache, for tests.
  size_t cached() const;

  /// Takes ownership of `key`, `cert` (from ca.pem) and `der_cert` (ca.der).
  Authority(EVP_PKEY* key, X509* cert, X509* der_cert, std::string der, std::string path,
            std::shared_ptr<Clock> clock);
  ~Authority();
  Authority(const Authority&) = delete;
  Authority& operator=(const Authority&) = delete;

 private:
  EVP_PKEY* key_;
  X509* cert_;
  X509* der_cert_;  // ca.der, the second certificate of every chain
  std::string der_;
  std::string certificate_path_;
  std::shared_ptr<Clock> clock_;

  mutable NamedMutex sites_mutex_{"sites"};
  std::map<std::string, std::pair<std::shared_ptr<const SiteConfig>, int64_t>> sites_;
};

// ---------------------------------------------------------------------------------------------
// Building blocks, public for the tests and the benchmark.

/// The lifetime of a cached site configuration and the cache size that empties it.
inline constexpr int64_t kSiteLifetime = 86400;
inline constexpr size_t kMostSites = 256;

/// The most recent error of the TLS library as text, and the queue cleared.
std::string library_error();

}  // namespace vexo::ca
