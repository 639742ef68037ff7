/*
 * Wraps one OpenSSL digest context that the constructor starts, add() feeds and hex() finishes;
 * sha256_hex runs the three in that order on a single buffer.
 */
#include "app/core/base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "app/core/base/text.h"

namespace vexo {

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Only a library that cannot allocate or lacks SHA-256 fails here; nothing sensible remains.
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;
// A move hands over the context and leaves the source with none.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::string_view bytes) {
  EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) std::abort();
  // Only the first size bytes of the buffer are digest: 32 for SHA-256, hence 64 digits.
  return text::hex({reinterpret_cast<const char*>(digest), size});
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sum;
  sum.add(bytes);
  return sum.hex();
}

}  // namespace vexo
