#include "daemon/ca/authority.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <system_error>

#include "app/core/base/files.h"
#include "app/core/base/ip.h"
#include "daemon/sys.h"

namespace vexo::ca {
namespace {

constexpr int64_t kAuthorityBefore = 86400;
constexpr int64_t kAuthorityAfter = 63072000;
constexpr int64_t kLeafBefore = 3600;
constexpr int64_t kLeafAfter = 172800;
constexpr size_t kMostFile = 64 * 1024;
constexpr size_t kMostCommonName = 64;

template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

Err<std::string> failed() {
  return Err(library_error());
}

KeyPtr new_key() {
  return KeyPtr(EVP_EC_gen("P-256"));
}

/// A random positive serial of exactly 128 bits.
bool set_serial(X509* cert) {
  BnPtr bn(BN_new());
  if (!bn || BN_rand(bn.get(), 128, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) return false;
  return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool set_validity(X509* cert, int64_t now, int64_t before, int64_t after) {
  return ASN1_TIME_adj(X509_getm_notBefore(cert), static_cast<time_t>(now), 0,
                       static_cast<long>(-before)) != nullptr &&
         ASN1_TIME_adj(X509_getm_notAfter(cert), static_cast<time_t>(now), 0,
                       static_cast<long>(after)) != nullptr;
}

/// Adds one extension in the configuration-file form ("critical,CA:TRUE,pathlen:0").
bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

/// A version-3 certificate for `key`'s public half with a fresh serial and the validity window.
CertPtr base_cert(EVP_PKEY* key, int64_t now, int64_t before, int64_t after) {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !set_serial(cert.get()) ||
      !set_validity(cert.get(), now, before, after) || X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  return cert;
}

bool add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

Result<std::string, std::string> pem_of(bool (*write)(BIO*, void*), void* object) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get(), object)) return failed();
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::optional<std::string> read_small(const std::filesystem::path& path) {
  auto bytes = files::read_file(path, kMostFile);
  if (!bytes) return std::nullopt;
  return std::move(bytes.value());
}

/// The wall clock in seconds, the epoch itself when it reads before it.
int64_t utc_seconds(Clock& clock) {
  return static_cast<int64_t>(clock.now().value_or(0));
}

}  // namespace

std::string library_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the TLS library failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SiteConfig::SiteConfig(X509* leaf, EVP_PKEY* key, X509* authority)
    : leaf_(leaf), key_(key), authority_(authority) {
  X509_up_ref(leaf_);
  EVP_PKEY_up_ref(key_);
  X509_up_ref(authority_);
}

SiteConfig::~SiteConfig() {
  X509_free(leaf_);
  EVP_PKEY_free(key_);
  X509_free(authority_);
}

bool SiteConfig::use(SSL* ssl) const {
  STACK_OF(X509)* chain = sk_X509_new_null();
  if (chain == nullptr) return false;
  const bool ok =
      sk_X509_push(chain, authority_) > 0 && SSL_use_cert_and_key(ssl, leaf_, key_, chain, 1) == 1;
  sk_X509_free(chain);  // the connection took its own references
  return ok;
}

Authority::Authority(EVP_PKEY* key, X509* cert, X509* der_cert, std::string der, std::string path,
                     std::shared_ptr<Clock> clock)
    : key_(key),
      cert_(cert),
      der_cert_(der_cert),
      der_(std::move(der)),
      certificate_path_(std::move(path)),
      clock_(std::move(clock)) {}

Authority::~Authority() {
  EVP_PKEY_free(key_);
  X509_free(cert_);
  X509_free(der_cert_);
}

Result<std::shared_ptr<Authority>, std::string> Authority::create(
    const std::filesystem::path& folder, std::shared_ptr<Clock> clock) {
  KeyPtr key = new_key();
  if (!key) return failed();
  CertPtr cert = base_cert(key.get(), utc_seconds(*clock), kAuthorityBefore, kAuthorityAfter);
  if (!cert) return failed();
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!add_name_entry(name, "CN", kCommonName) || !add_name_entry(name, "O", "VEXO") ||
      X509_set_issuer_name(cert.get(), name) != 1 ||
      !add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      !add_ext(cert.get(), cert.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return failed();
  }
  auto key_pem = pem_of(
      [](BIO* bio, void* k) {
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0,
                                        nullptr, nullptr) == 1;
      },
      key.get());
  auto cert_pem =
      pem_of([](BIO* bio, void* c) { return PEM_write_bio_X509(bio, static_cast<X509*>(c)) == 1; },
             cert.get());
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert.get(), &der);
  if (!key_pem || !cert_pem || der_len <= 0) return failed();
  const std::string der_bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(der_len));
  OPENSSL_free(der);

  if (auto made = sys::make_dir(folder, true); !made) return Err(made.error());
  if (auto w = sys::write_file(folder / "ca.key", key_pem.value(), false); !w) {
    return Err(w.error());
  }
  if (auto w = sys::write_file(folder / "ca.der", der_bytes, true); !w) return Err(w.error());
  if (auto w = sys::write_file(folder / "ca.pem", cert_pem.value(), true); !w) {
    return Err(w.error());
  }
  auto loaded = load(folder, std::move(clock));
  if (!loaded) return Err(std::string("the new certificate could not be read back"));
  return loaded;
}

std::shared_ptr<Authority> Authority::load(const std::filesystem::path& folder,
                                           std::shared_ptr<Clock> clock) {
  auto key_pem = read_small(folder / "ca.key");
  auto cert_pem = read_small(folder / "ca.pem");
  auto der = read_small(folder / "ca.der");
  if (!key_pem || !cert_pem || !der) return nullptr;
  BioPtr key_bio(BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size())));
  BioPtr cert_bio(BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size())));
  if (!key_bio || !cert_bio) return nullptr;
  KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  CertPtr der_cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
  ERR_clear_error();
  if (!key || !cert || !der_cert) return nullptr;
  std::string path = (folder / "ca.pem").string();
  return std::make_shared<Authority>(key.release(), cert.release(), der_cert.release(),
                                     std::move(*der), std::move(path), std::move(clock));
}

void Authority::remove(const std::filesystem::path& folder) {
  for (const char* name : {"ca.key", "ca.der", "ca.pem"}) {
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
  }
}

size_t Authority::cached() const {
  NamedLock lock(sites_mutex_);
  return sites_.size();
}

Result<std::shared_ptr<const SiteConfig>, std::string> Authority::config_for(
    const std::string& site) {
  NamedLock lock(sites_mutex_);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(clock_->monotonic()).count();
  if (auto it = sites_.find(site); it != sites_.end() && now - it->second.second < kSiteLifetime) {
    return it->second.first;
  }

  KeyPtr key = new_key();
  if (!key) return failed();
  CertPtr leaf = base_cert(key.get(), utc_seconds(*clock_), kLeafBefore, kLeafAfter);
  if (!leaf) return failed();
  const bool is_ip = ip::Address::parse(site).has_value();
  // A common name holds at most 64 bytes: a longer site is named by its alternative name alone,
  // which must then be critical, as the subject is empty.
  const bool named = site.size() <= kMostCommonName;
  if ((named && !add_name_entry(X509_get_subject_name(leaf.get()), "CN", site)) ||
      X509_set_issuer_name(leaf.get(), X509_get_subject_name(cert_)) != 1 ||
      !add_ext(leaf.get(), cert_, NID_subject_alt_name,
               std::string(named ? "" : "critical,") + (is_ip ? "IP:" : "DNS:") + site) ||
      !add_ext(leaf.get(), cert_, NID_ext_key_usage, "serverAuth") ||
      !add_ext(leaf.get(), cert_, NID_subject_key_identifier, "hash") ||
      !add_ext(leaf.get(), cert_, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(leaf.get(), key_, EVP_sha256()) == 0) {
    return failed();
  }
  auto config = std::make_shared<const SiteConfig>(leaf.get(), key.get(), der_cert_);

  if (sites_.size() >= kMostSites) sites_.clear();
  sites_[site] = {config, now};
  return std::shared_ptr<const SiteConfig>(std::move(config));
}

}  // namespace vexo::ca
