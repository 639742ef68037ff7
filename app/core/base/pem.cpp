/*
 * Finds a certificate's common name through OpenSSL: a memory BIO feeds the PEM reader, and the
 * subject's entry is converted to UTF-8. A step that fails ends in an empty optional.
 */
#include "app/core/base/pem.h"

#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace vexo::pem {

std::optional<std::string> common_name(std::string_view pem) {
  // BIO_new_mem_buf takes an int length and reads a negative one as "NUL-terminated", so the cast
  // below must not wrap.
  if (pem.size() > INT_MAX) return std::nullopt;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return std::nullopt;
  X509_NAME* subject = X509_get_subject_name(cert.get());
  const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (at < 0) return std::nullopt;
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return std::nullopt;
  // The converted buffer is the caller's to release, so it is copied before OPENSSL_free.
  std::string name(reinterpret_cast<char*>(utf8), size_t(n));
  OPENSSL_free(utf8);
  return name;
}

}  // namespace vexo::pem
