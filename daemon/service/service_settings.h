// The settings file: one "key=value" line per setting under a comment line, written whole to a
// side file and renamed over the old one after every settings command, read once at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::service {

/// What a settings file gives; a setting that is absent or unreadable is none.
struct Settings {
  std::optional<bool> allow_lan;
  std::optional<bool> block_ads;
  std::optional<bool> warn_threats;
  std::optional<bool> always_require;
  std::optional<bool> auto_connect;
  std::optional<uint32_t> disconnect_after;  // as read; the caller keeps only 1 to 10080
  std::optional<std::string> location;
  /// Keys whose value was not understood, for the log.
  std::vector<std::string> bad_keys;
  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Reads a settings text: lines in any order, split at the first "=", key and value trimmed of
/// Unicode white space, CR LF accepted; lines without "=" and unknown keys are skipped. A later
/// line of a key replaces an earlier one, also when its value is not understood.
Settings parse_settings(std::string_view text);

/// What is written; warn_threats and always_require only when the driver offers them, location
/// only when one is selected.
struct SettingsValues {
  bool allow_lan = false;
  bool block_ads = false;
  std::optional<bool> warn_threats;
  std::optional<bool> always_require;
  bool auto_connect = false;
  uint32_t disconnect_after = 0;  // 0: no timer
  std::optional<std::string> location;
};

/// The file's text: the comment line, then the settings in their fixed order.
std::string format_settings(const SettingsValues& values);

}  // namespace vexo::service
