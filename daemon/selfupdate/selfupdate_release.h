// Test support for the self-update: an application bundle made on disk, its
// zip package, and a release list signed with the development release key, served by the HTTPS
// account-service fixture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/core/update/update.h"
#include "testing/service_fixture.h"

namespace vexo::selfupdate::testing {

/// The files of a bundle, by path inside VEXO.app ("Contents/Info.plist"); each with its mode.
struct BundleFile {
  std::string content;
  unsigned mode = 0644;
};
using Bundle = std::map<std::string, BundleFile>;

/// An XML Info.plist with the two keys the installer reads.
std::string info_plist(const std::string& bundle_id, const std::string& version);

/// A complete bundle for `version`: Info.plist, Resources/vexo-daemon, Resources/install_service.sh
/// (writes "{id} {resources folder}" to `installer_record`), MacOS/VEXO (writes its user id to
/// `opened_record`), Frameworks/libvexo_native.so (a stand-in file). The installer and the app
/// write the SigIgn line of their status to "{record}.signals" first.
Bundle good_bundle(const std::string& version, const std::filesystem::path& installer_record,
                   const std::filesystem::path& opened_record);

/// Writes `bundle` as `dir`/VEXO.app and zips it; returns the zip's bytes.
std::string zip_bundle(const Bundle& bundle, const std::filesystem::path& dir);

/// The answer of GET /v1/updates for `manifest`, signed with the development release key.
std::string signed_list(const std::string& manifest);

/// A release list for version `version` with a macOS download and, when given, a macOS package.
std::string manifest(const std::string& version, const std::optional<update::Package>& package);

/// Serves a signed list and the package's bytes under its file name.
void publish(fixture::TestService& service, const std::string& version,
             const std::optional<update::Package>& package, const std::string& bytes);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content,
                unsigned mode = 0644);
unsigned mode_of(const std::filesystem::path& path);

/// The signals a "SigIgn:\t{hex mask}" line of /proc/{pid}/status names, as a mask (bit n - 1 for
/// signal n); all bits set when the line cannot be read.
uint64_t ignored_signals(const std::string& line);

/// A user id that no account uses and no other test of this run picks.
uid_t unused_uid();

}  // namespace vexo::selfupdate::testing
