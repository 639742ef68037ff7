#include "daemon/ca/authority.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace vexo::ca {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

X509* read_pem(const fs::path& p) {
  const std::string text = read_all(p);
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

std::string name_text(const X509_NAME* name) {
  char buf[512];
  X509_NAME_oneline(name, buf, sizeof buf);
  return buf;
}

int64_t seconds_from(const ASN1_TIME* t, int64_t base) {
  int days = 0, secs = 0;
  ASN1_TIME* b = ASN1_TIME_set(nullptr, static_cast<time_t>(base));
  ASN1_TIME_diff(&days, &secs, b, t);
  ASN1_TIME_free(b);
  return int64_t{days} * 86400 + secs;
}

int serial_bits(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
  const int bits = BN_is_negative(bn) ? -1 : BN_num_bits(bn);
  BN_free(bn);
  return bits;
}

TEST(Authority, CreateWritesThreeFilesWithTheirModesOverWhatWasThere) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "a" / "b";
  fs::create_directories(folder);
  for (const char* name : {"ca.key", "ca.der", "ca.pem"}) {
    std::ofstream(folder / name) << "old";
    ::chmod((folder / name).c_str(), 0666);
  }
  ::chmod(folder.c_str(), 0777);
  auto made = Authority::create(folder);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(folder), 0755u);
  EXPECT_EQ(mode_of(folder / "ca.key"), 0600u);
  EXPECT_EQ(mode_of(folder / "ca.der"), 0644u);
  EXPECT_EQ(mode_of(folder / "ca.pem"), 0644u);
  EXPECT_TRUE(read_all(folder / "ca.key").starts_with("-----BEGIN PRIVATE KEY-----\n"));
  EXPECT_TRUE(read_all(folder / "ca.pem").starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(made.value()->certificate_bytes(), read_all(folder / "ca.der"));
  EXPECT_EQ(made.value()->certificate_path(), (folder / "ca.pem").string());
}

TEST(Authority, CreateMakesMissingParents) {
  testing::TempDir dir;
  auto made = Authority::create(dir.path() / "x" / "y" / "z");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(dir.path() / "x" / "y" / "z"), 0755u);
}

TEST(Authority, TheAuthorityCertificate) {
  testing::TempDir dir;
  auto clock = std::make_shared<testing::FakeClock>();
  ASSERT_TRUE(Authority::create(dir.path(), clock));
  X509* ca = read_pem(dir.path() / "ca.pem");
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(name_text(X509_get_subject_name(ca)),
            "/CN=VEXO warning pages (this device only)/O=VEXO");
  EXPECT_EQ(name_text(X509_get_issuer_name(ca)), name_text(X509_get_subject_name(ca)));
  EXPECT_EQ(X509_get_version(ca), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(ca), NID_ecdsa_with_SHA256);
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(ca)), EVP_PKEY_EC);
  EXPECT_EQ(seconds_from(X509_get0_notBefore(ca), static_cast<int64_t>(*clock->now())), -86400);
  EXPECT_EQ(seconds_from(X509_get0_notAfter(ca), static_cast<int64_t>(*clock->now())), 63072000);
  EXPECT_EQ(X509_check_ca(ca), 1);
  EXPECT_EQ(X509_get_pathlen(ca), 0);
  EXPECT_EQ(X509_get_key_usage(ca), uint32_t{KU_KEY_CERT_SIGN | KU_CRL_SIGN});
  EXPECT_EQ(X509_get_extension_flags(ca) & EXFLAG_XKUSAGE, 0u);
  EXPECT_EQ(X509_get_ext_by_NID(ca, NID_subject_alt_name, -1), -1);
  for (int nid : {NID_basic_constraints, NID_key_usage}) {
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(ca, X509_get_ext_by_NID(ca, nid, -1))), 1);
  }
  EXPECT_NE(X509_get0_subject_key_id(ca), nullptr);
  EXPECT_EQ(serial_bits(ca), 128);
  X509_free(ca);
}

TEST(Authority, EveryAuthorityHasItsOwnKeyAndSerial) {
  testing::TempDir a, b;
  ASSERT_TRUE(Authority::create(a.path()));
  ASSERT_TRUE(Authority::create(b.path()));
  X509* ca = read_pem(a.path() / "ca.pem");
  X509* cb = read_pem(b.path() / "ca.pem");
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get_serialNumber(ca), X509_get_serialNumber(cb)), 0);
  EXPECT_NE(EVP_PKEY_eq(X509_get0_pubkey(ca), X509_get0_pubkey(cb)), 1);
  X509_free(ca);
  X509_free(cb);
}

TEST(Authority, LoadNeedsAllThreeFiles) {
  testing::TempDir dir;
  ASSERT_TRUE(Authority::create(dir.path()));
  EXPECT_NE(Authority::load(dir.path()), nullptr);
  for (const char* name : {"ca.key", "ca.der", "ca.pem"}) {
    testing::TempDir copy;
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive);
    fs::remove(copy.path() / name);
    EXPECT_EQ(Authority::load(copy.path()), nullptr) << name;
    std::ofstream(copy.path() / name) << "garbage";
    EXPECT_EQ(Authority::load(copy.path()), nullptr) << name;
  }
}

TEST(Authority, LoadRefusesALinkedKeyFile) {
  testing::TempDir dir, other;
  ASSERT_TRUE(Authority::create(dir.path()));
  fs::rename(dir.path() / "ca.key", other.path() / "ca.key");
  fs::create_symlink(other.path() / "ca.key", dir.path() / "ca.key");
  EXPECT_EQ(Authority::load(dir.path()), nullptr);
}

TEST(Authority, FilesThatDoNotBelongTogetherStillLoad) {
  testing::TempDir a, b;
  ASSERT_TRUE(Authority::create(a.path()));
  ASSERT_TRUE(Authority::create(b.path()));
  fs::copy_file(b.path() / "ca.key", a.path() / "ca.key", fs::copy_options::overwrite_existing);
  auto loaded = Authority::load(a.path());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->config_for("a.example"));
}

TEST(Authority, RemoveDeletesWhatIsThereAndLeavesTheFolder) {
  testing::TempDir dir;
  Authority::remove(dir.path() / "missing");
  ASSERT_TRUE(Authority::create(dir.path()));
  fs::remove(dir.path() / "ca.der");
  std::ofstream(dir.path() / "other") << "x";
  Authority::remove(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / "ca.key"));
  EXPECT_FALSE(fs::exists(dir.path() / "ca.pem"));
  EXPECT_TRUE(fs::exists(dir.path() / "other"));
}

TEST(Authority, CreateReportsAFolderItCannotMake) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  auto made = Authority::create(dir.path() / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_TRUE(
      made.error().starts_with("cannot create " + (dir.path() / "file" / "sub").string() + ": "))
      << made.error();
}

struct LeafCase {
  std::string site;
  int san_type;
  bool common_name = true;  // a common name holds at most 64 bytes
};

/// A valid host name of exactly `size` bytes: labels of 63 letters and a short last one.
std::string long_site(size_t size) {
  std::string site;
  while (site.size() + 64 < size - 8) site += std::string(63, 'a') + ".";
  site += std::string(size - 8 - site.size(), 'b');
  return site + ".example";
}

class LeafTest : public ::testing::TestWithParam<LeafCase> {};

TEST_P(LeafTest, LeafNamesTheSiteAndVerifiesAgainstTheAuthority) {
  testing::TempDir dir;
  auto clock = std::make_shared<testing::FakeClock>();
  auto made = Authority::create(dir.path(), clock);
  ASSERT_TRUE(made);
  auto config = made.value()->config_for(GetParam().site);
  ASSERT_TRUE(config) << config.error();
  X509* leaf = config.value()->leaf();
  X509* ca = read_pem(dir.path() / "ca.pem");

  EXPECT_EQ(name_text(X509_get_subject_name(leaf)),
            GetParam().common_name ? "/CN=" + GetParam().site : "");
  const int san_at = X509_get_ext_by_NID(leaf, NID_subject_alt_name, -1);
  ASSERT_GE(san_at, 0);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(leaf, san_at)),
            GetParam().common_name ? 0 : 1);
  EXPECT_EQ(name_text(X509_get_issuer_name(leaf)), name_text(X509_get_subject_name(ca)));
  auto* sans =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(sans, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(sans), 1);
  EXPECT_EQ(sk_GENERAL_NAME_value(sans, 0)->type, GetParam().san_type);
  GENERAL_NAMES_free(sans);
  EXPECT_EQ(X509_get_extended_key_usage(leaf), uint32_t{XKU_SSL_SERVER});
  EXPECT_EQ(X509_get_ext_by_NID(leaf, NID_basic_constraints, -1), -1);
  EXPECT_EQ(X509_get_ext_by_NID(leaf, NID_key_usage, -1), -1);
  ASSERT_NE(X509_get0_authority_key_id(leaf), nullptr);
  EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_authority_key_id(leaf), X509_get0_subject_key_id(ca)),
            0);
  EXPECT_EQ(seconds_from(X509_get0_notBefore(leaf), static_cast<int64_t>(*clock->now())), -3600);
  EXPECT_EQ(seconds_from(X509_get0_notAfter(leaf), static_cast<int64_t>(*clock->now())), 172800);
  EXPECT_EQ(serial_bits(leaf), 128);

  // The chain verifies for the name, as a browser checks it.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(static_cast<int64_t>(*clock->now())));
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (GetParam().san_type == GEN_IPADD) {
    X509_VERIFY_PARAM_set1_ip_asc(param, GetParam().site.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, GetParam().site.c_str(), 0);
  }
  EXPECT_EQ(X509_verify_cert(ctx), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(ca);
}

INSTANTIATE_TEST_SUITE_P(Names, LeafTest,
                         ::testing::Values(LeafCase{"bad.example", GEN_DNS},
                                           LeafCase{"xn--bcher-kva.example", GEN_DNS},
                                           LeafCase{"192.0.2.7", GEN_IPADD},
                                           LeafCase{long_site(64), GEN_DNS},
                                           LeafCase{long_site(65), GEN_DNS, false},
                                           LeafCase{long_site(253), GEN_DNS, false}));

TEST(Authority, CacheKeepsAnEntryFor86399SecondsAndReplacesItAt86400) {
  testing::TempDir dir;
  auto clock = std::make_shared<testing::FakeClock>();
  auto made = Authority::create(dir.path(), clock);
  ASSERT_TRUE(made);
  Authority& ca = *made.value();
  auto first = ca.config_for("a.example").value();
  clock->advance(std::chrono::seconds(86399));
  EXPECT_EQ(ca.config_for("a.example").value(), first);
  clock->advance(std::chrono::seconds(1));
  auto second = ca.config_for("a.example").value();
  EXPECT_NE(second, first);
  EXPECT_NE(EVP_PKEY_eq(X509_get0_pubkey(second->leaf()), X509_get0_pubkey(first->leaf())), 1);
  EXPECT_EQ(ca.cached(), 1u);
}

TEST(Authority, The257thSiteEmptiesTheCache) {
  testing::TempDir dir;
  auto made = Authority::create(dir.path());
  ASSERT_TRUE(made);
  Authority& ca = *made.value();
  std::vector<std::shared_ptr<const SiteConfig>> kept;
  for (int i = 0; i < 256; ++i) {
    kept.push_back(ca.config_for("s" + std::to_string(i) + ".example").value());
  }
  EXPECT_EQ(ca.cached(), 256u);
  EXPECT_EQ(ca.config_for("s0.example").value(), kept[0]);
  ca.config_for("new.example").value();
  EXPECT_EQ(ca.cached(), 1u);
  EXPECT_NE(ca.config_for("s0.example").value(), kept[0]);
  EXPECT_EQ(ca.cached(), 2u);
}

TEST(Authority, TwoThreadsAskingForOneNewSiteGetOneConfiguration) {
  testing::TempDir dir;
  auto made = Authority::create(dir.path());
  ASSERT_TRUE(made);
  auto ca = made.value();
  for (int round = 0; round < 20; ++round) {
    const std::string site = "r" + std::to_string(round) + ".example";
    std::shared_ptr<const SiteConfig> got[2];
    std::atomic<int> ready{0};
    auto ask = [&](int i) {
      ++ready;
      while (ready.load() < 2) {
      }
      got[i] = ca->config_for(site).value();
    };
    std::thread a(ask, 0), b(ask, 1);
    a.join();
    b.join();
    EXPECT_EQ(got[0], got[1]);
  }
}

TEST(Authority, ASiteConfigurationServesItsChain) {
  testing::TempDir dir;
  auto made = Authority::create(dir.path());
  ASSERT_TRUE(made);
  auto config = made.value()->config_for("a.example").value();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL* ssl = SSL_new(ctx);
  ASSERT_TRUE(config->use(ssl));
  EXPECT_EQ(X509_cmp(SSL_get_certificate(ssl), config->leaf()), 0);
  STACK_OF(X509)* chain = nullptr;
  ASSERT_EQ(SSL_get0_chain_certs(ssl, &chain), 1);
  ASSERT_EQ(sk_X509_num(chain), 1);
  unsigned char* der = nullptr;
  const int n = i2d_X509(sk_X509_value(chain, 0), &der);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)),
            made.value()->certificate_bytes());
  OPENSSL_free(der);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace vexo::ca
