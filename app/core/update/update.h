// The signed release list: its records, the signature and content checks, version comparison and
// the choice of the offer for this platform. Pure functions; the fetching is api::Client's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/core/json/json.h"
#include "app/core/base/result.h"

namespace vexo::update {

/// The answer of GET /v1/updates: the release list as text and its Ed25519 signature in base64.
struct Signed {
  std::string manifest;
  std::string signature;
};

/// A platform's download page.
struct Download {
  std::string url;                    // begins with "https://"
  std::optional<std::string> sha256;  // 64 hexadecimal digits when present
  friend bool operator==(const Download&, const Download&) = default;
};

/// A platform's installable package on the service.
struct Package {
  std::string file;    // passes valid_file_name
  std::string sha256;  // 64 hexadecimal digits, either case
  uint64_t size = 0;   // exact length, 1 to kMaxPackageSize
  friend bool operator==(const Package&, const Package&) = default;
};

/// The release list. Maps are keyed by platform ("macos").
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::map<std::string, Download> downloads;
  std::map<std::string, Package> packages;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

/// The newer release offered for one platform. Installable exactly when `package` is present.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  Download download;
  std::optional<Package> package;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

inline constexpr uint64_t kMaxPackageSize = 536870912;  // 512 MiB

/// Checks the release list, in this order, and returns the first failure's text: the key (base64 of
/// 32 bytes) "no release key in this build"; the signature "the release signature is not base64";
/// Ed25519 over the exact bytes of `manifest` "the release list is not signed by VEXO"; reading
/// "the release list is not valid: {e}"; "the release list names no version"; every download
/// "a download in the release list is not https" / "a checksum in the release list is not SHA-256";
/// every package "a package in the release list has a bad file name" / "... is not SHA-256" /
/// "a package in the release list has a bad size".
Result<Manifest, std::string> verify(std::string_view manifest, std::string_view signature,
                                     std::string_view key);

/// 1 to 4 dot-separated unsigned 64-bit decimal parts (each may start with one "+"), white space
/// trimmed from both ends; none for anything else.
std::optional<std::vector<uint64_t>> parse(std::string_view version);

/// True when both parse and `candidate` is greater part by part, or equal over the shorter length
/// and longer. False when either is no version.
bool newer(std::string_view candidate, std::string_view current);

/// The offer when the list's version is newer than `current` and `platform` has a download; the
/// package under the same key when there is one.
std::optional<UpdateOffer> offer(const Manifest& manifest, std::string_view current,
                                 std::string_view platform);

/// 1 to 128 bytes of ASCII letters, digits, ".", "_" and "-", not starting with ".".
bool valid_file_name(std::string_view name);

/// True when `text` is exactly 64 hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text);

}  // namespace vexo::update

namespace vexo::json {

template <>
struct Record<update::Signed> {
  static constexpr std::string_view name = "struct Signed";
  static constexpr auto fields = std::make_tuple(required("manifest", &update::Signed::manifest),
                                                 required("signature", &update::Signed::signature));
};

template <>
struct Record<update::Download> {
  static constexpr std::string_view name = "struct Download";
  static constexpr auto fields =
      std::make_tuple(required("url", &update::Download::url),
                      optional_default("sha256", &update::Download::sha256));
};

template <>
struct Record<update::Package> {
  static constexpr std::string_view name = "struct Package";
  static constexpr auto fields = std::make_tuple(required("file", &update::Package::file),
                                                 required("sha256", &update::Package::sha256),
                                                 required("size", &update::Package::size));
};

/// The platform maps: a JSON object from platform key to record ("a map" in messages); a key given
/// twice keeps its last value.
void read(Parser& p, std::map<std::string, update::Download>& out);
void read(Parser& p, std::map<std::string, update::Package>& out);

template <>
struct Record<update::Manifest> {
  static constexpr std::string_view name = "struct Manifest";
  static constexpr auto fields =
      std::make_tuple(required("version", &update::Manifest::version),
                      optional_default("notes", &update::Manifest::notes),
                      required("downloads", &update::Manifest::downloads),
                      defaulted("packages", &update::Manifest::packages));
};

}  // namespace vexo::json
