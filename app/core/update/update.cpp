/*
 * Decides whether a release list is genuine and well formed, and what it offers one platform.
 * verify checks the signature over the raw text, and only then reads the JSON and examines its
 * fields. offer takes the resulting Manifest, asks newer whether its version beats the running
 * one, and copies out the records for the platform. newer relies on parse, which verify also uses
 * to refuse a list without a usable version. The read functions at the end let the JSON reader
 * fill the two platform maps through one shared template. Nothing is kept between calls.
 */
#include "app/core/update/update.h"

#include <openssl/evp.h>

#include <memory>

#include "app/core/base/base64.h"
#include "app/core/base/text.h"

namespace vexo::update {
namespace {

// Each failure, from a key OpenSSL rejects to a failed allocation, gives the same false as a wrong
// signature.
bool ed25519_valid(const std::vector<uint8_t>& key, const std::vector<uint8_t>& signature,
                   std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context) return false;
  // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL refuses a
  // separate digest for it.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // Only 1 means a match. A mismatch gives 0 and other errors can be negative, so testing for
  // non-zero would accept errors.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool https_url(std::string_view url) {
  return url.size() >= 8 && url.substr(0, 8) == "https://";
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<Manifest, std::string> verify(std::string_view manifest, std::string_view signature,
                                     std::string_view key) {
  auto key_bytes = api::base64_decode(key);
  // An Ed25519 public key is exactly 32 bytes long.
  if (!key_bytes || key_bytes->size() != 32)
    return Err(std::string("no release key in this build"));
  // The signature's length is not tested here; one of 63 bytes decodes and then fails in
  // ed25519_valid.
  auto signature_bytes = api::base64_decode(signature);
  if (!signature_bytes) return Err(std::string("the release signature is not base64"));
  // The signature covers the manifest's bytes exactly as received: nothing is trimmed first.
  if (!ed25519_valid(*key_bytes, *signature_bytes, manifest)) {
    return Err(std::string("the release list is not signed by VEXO"));
  }

  // Parsing comes after the signature check, so the JSON reader sees only text that the key holder
  // signed.
  auto list = json::parse<Manifest>(manifest);
  if (!list) return Err("the release list is not valid: " + list.error());
  // Only the success of parse matters here. It means that a later false from newer is not caused
  // by a malformed list version.
  if (!parse(list->version)) return Err(std::string("the release list names no version"));
  // Entries for all platforms are checked, so one bad entry for another platform refuses the whole
  // list.
  for (const auto& [platform, download] : list->downloads) {
    if (!https_url(download.url))
      return Err(std::string("a download in the release list is not https"));
    if (download.sha256 && !is_sha256_hex(*download.sha256)) {
      return Err(std::string("a checksum in the release list is not SHA-256"));
    }
  }
  for (const auto& [platform, package] : list->packages) {
    if (!valid_file_name(package.file)) {
      return Err(std::string("a package in the release list has a bad file name"));
    }
    if (!is_sha256_hex(package.sha256)) {
      return Err(std::string("a checksum in the release list is not SHA-256"));
    }
    // Both ends are inclusive: 1 and 536870912 pass, 0 and 536870913 do not.
    if (package.size < 1 || package.size > kMaxPackageSize) {
      return Err(std::string("a package in the release list has a bad size"));
    }
  }
  return std::move(list).value();
}

std::optional<std::vector<uint64_t>> parse(std::string_view version) {
  while (!version.empty() && space(version.front())) version.remove_prefix(1);
  while (!version.empty() && space(version.back())) version.remove_suffix(1);
  std::vector<uint64_t> parts;
  for (;;) {
    const size_t dot = version.find('.');
    // Without a further dot, substr takes the rest. "1." leaves an empty last part, which
    // parse_decimal refuses.
    auto part = text::parse_decimal(version.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    // The test follows the push, so four parts pass and a fifth ends the parse.
    if (parts.size() > 4) return std::nullopt;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool newer(std::string_view candidate, std::string_view current) {
  auto a = parse(candidate);
  auto b = parse(current);
  if (!a || !b) return false;
  const size_t common = std::min(a->size(), b->size());
  for (size_t i = 0; i < common; ++i) {
    if ((*a)[i] != (*b)[i]) return (*a)[i] > (*b)[i];
  }
  return a->size() > b->size();
}

std::optional<UpdateOffer> offer(const Manifest& manifest, std::string_view current,
                                 std::string_view platform) {
  // An equal or older version yields no offer, so an old list with a valid signature cannot cause
  // a downgrade.
  if (!newer(manifest.version, current)) return std::nullopt;
  const auto download = manifest.downloads.find(std::string(platform));
  // A package alone is not enough, since an offer always carries a download.
  if (download == manifest.downloads.end()) return std::nullopt;
  UpdateOffer result{manifest.version, manifest.notes, download->second, std::nullopt};
  if (auto package = manifest.packages.find(std::string(platform));
      package != manifest.packages.end()) {
    result.package = package->second;
  }
  return result;
}

// Without a slash the name stays a single path component, and the ban on a leading dot also rules
// out "." and "..".
bool valid_file_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vexo::update

namespace vexo::json {
namespace {

template <class T>
void read_map(Parser& p, std::map<std::string, T>& out) {
  if (p.peek() != Token::kObject) p.invalid_type("a map");
  p.begin_object();
  // Clearing first keeps entries already in the map from mixing with those being read.
  out.clear();
  std::string scratch;
  std::string_view key;
  for (bool first = true; p.next_key(first, scratch, key); first = false) {
    // The key is only a view, so the map needs its own string.
    std::string name(key);
    p.colon();
    T value{};
    read(p, value);
    out.insert_or_assign(std::move(name), std::move(value));
  }
}

}  // namespace

void read(Parser& p, std::map<std::string, update::Download>& out) {
  read_map(p, out);
}
void read(Parser& p, std::map<std::string, update::Package>& out) {
  read_map(p, out);
}

}  // namespace vexo::json
