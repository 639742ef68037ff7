// This computer's device key: an X25519 key pair whose private half lives in `device.key`.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "app/core/base/base64.h"
#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/random.h"
#include "app/core/base/text.h"
#include "daemon/account/account.h"
#include "daemon/account/account_files.h"
#include "daemon/sys.h"

namespace vexo::account {
namespace {

constexpr size_t kKeySize = 32;

int system_random(uint8_t* out, size_t size) {
  const auto filled = random::fill(out, size);
  return filled ? 0 : filled.error();
}

std::atomic<RandomSource> random_source{&system_random};

/// Without good randomness no device key may be made; the daemon cannot go on safely.
[[noreturn]] void randomness_failed(int error_number) {
  const std::string line =
      "vexo-daemon: system randomness failed: " + error_text(error_number) + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

/// 32 bytes that are wiped when they go out of scope.
struct KeyBytes {
  std::array<uint8_t, kKeySize> bytes{};
  ~KeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

/// Both key texts of the private key in `key`.
std::optional<DeviceKeys> keys_of(const KeyBytes& key) {
  auto pub = x25519_public_key(key.bytes.data());
  if (!pub) return std::nullopt;
  return DeviceKeys(api::base64_encode(std::span<const uint8_t>(key.bytes)), std::move(*pub));
}

}  // namespace

DeviceKeys& DeviceKeys::operator=(DeviceKeys&& other) noexcept {
  if (this != &other) {
    OPENSSL_cleanse(private_key.data(), private_key.size());
    private_key = std::move(other.private_key);
    public_key = std::move(other.public_key);
  }
  return *this;
}

DeviceKeys::~DeviceKeys() {
  OPENSSL_cleanse(private_key.data(), private_key.size());
}

ScopedRandomSource::ScopedRandomSource(RandomSource source) {
  random_source = source;
}
ScopedRandomSource::~ScopedRandomSource() {
  random_source = &system_random;
}

std::optional<std::string> x25519_public_key(const uint8_t* private_key) {
  // The library clamps the private scalar itself, as X25519 prescribes.
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key, kKeySize);
  if (pkey == nullptr) return std::nullopt;
  std::array<uint8_t, kKeySize> pub{};
  size_t size = pub.size();
  const bool ok = EVP_PKEY_get_raw_public_key(pkey, pub.data(), &size) == 1 && size == kKeySize;
  EVP_PKEY_free(pkey);  // wipes the library's copy of the private key
  if (!ok) return std::nullopt;
  return api::base64_encode(std::span<const uint8_t>(pub));
}

Result<DeviceKeys, Account::Error> Account::keys() {
  auto file = files::read_file(state_dir_ / "device.key", kMostFileBytes);
  if (!file) return replace_keys();
  std::string& text = *file;
  KeyBytes key;
  bool usable = text::valid_utf8(text);
  if (usable) {
    auto bytes = api::base64_decode(text::trim_space(text));
    usable = bytes && bytes->size() == kKeySize;
    if (usable) std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
  }
  OPENSSL_cleanse(text.data(), text.size());
  if (!usable) return replace_keys();
  // The private text is the key's standard encoding: the same as the trimmed file for a key this
  // store wrote, and never a text with white space or stray bits inside a configuration line.
  auto keys = keys_of(key);
  if (!keys) return replace_keys();
  return std::move(*keys);
}

Result<DeviceKeys, Account::Error> Account::replace_keys() {
  KeyBytes key;
  if (const int error = random_source.load()(key.bytes.data(), key.bytes.size()); error != 0) {
    randomness_failed(error);
  }
  auto keys = keys_of(key);
  if (!keys) return Err(std::string("the device key could not be made"));
  if (auto made = sys::make_dir(state_dir_, false); !made) return Err(made.error());
  if (auto written = sys::write_file(state_dir_ / "device.key", keys->private_key, false);
      !written) {
    return Err(written.error());
  }
  return std::move(*keys);
}

}  // namespace vexo::account
