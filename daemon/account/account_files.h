// The texts of the account store's files, and the small checks they need, shared by the store's
// sources and its tests. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/api/api.h"
#include "daemon/account/account.h"

namespace vexo::account {

/// The `account` file: "number=", "token=", "paid_until=", "address=" lines, each ended by LF.
std::string account_file_text(const Session& session);

/// Reads an `account` file: the first line of each "key=" form wins, order and other lines do not
/// matter, CR before LF belongs to the line end, paid_until is an unsigned 64-bit decimal with an
/// optional "+". None when a key is missing or paid_until does not read.
std::optional<Session> parse_account_file(std::string_view text);

/// True when no value of the session holds a byte that would break the file's line structure
/// (CR, LF or NUL).
bool storable(const Session& session);

/// The WireGuard configuration text of one server, for this device's key and address. An IPv6
/// host is bracketed in the Endpoint line so that it reads back as one socket address.
std::string server_conf_text(const api::Server& server, std::string_view private_key,
                             std::string_view address);

/// The most the store reads of any of its files.
inline constexpr size_t kMostFileBytes = 1 << 20;

/// True when the file name's extension (the part after its last ".", none when the only "." is
/// the first character) is exactly "conf".
bool has_conf_extension(std::string_view file_name);

/// Where the device key's random bytes come from. Returns 0, or the error number of the failure.
using RandomSource = int (*)(uint8_t* out, size_t size);

/// Test seam: while alive, new device keys draw from `source` instead of the system.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

/// The X25519 public key of a 32-byte private key, as base64; none when the library refuses.
std::optional<std::string> x25519_public_key(const uint8_t* private_key);

}  // namespace vexo::account
