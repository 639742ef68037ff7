/*
 * Turns settings text into optional values and back, and ties both directions to a running
 * service. Loading hands each value the file gave to the driver, stores the service's own two
 * values under the state lock, and records the path last. Saving does nothing until that path is
 * recorded. It then reads the current values back from the driver and the shared state, so the
 * file holds what is in force rather than what a command asked for.
 */
#include "daemon/service/service_settings.h"

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/service/service.h"
#include "daemon/service/service_internal.h"
#include "daemon/sys.h"
#include "daemon/threads.h"

namespace vexo::service {
namespace {

constexpr char kHeader[] = "# VEXO settings, written by the service\n";

/// A settings file is a few short lines; anything bigger is not one.
constexpr size_t kMostSettingsBytes = 64 * 1024;

const char* word(bool b) {
  return b ? "true" : "false";
}

}  // namespace

Settings parse_settings(std::string_view text) {
  Settings s;
  for (const std::string_view line : text::lines(text)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim_space(line.substr(0, eq));
    const std::string_view value = text::trim_space(line.substr(eq + 1));
    // The slot is cleared first, so a bad later line also drops an earlier good value:
    // "auto_connect=true" then "auto_connect=maybe" ends as none, with the key in bad_keys.
    auto flag = [&](std::optional<bool>& slot) {
      slot.reset();
      if (value == "true") {
        slot = true;
      } else if (value == "false") {
        slot = false;
      } else {
        s.bad_keys.emplace_back(key);
      }
    };
    if (key == "allow_lan") {
      flag(s.allow_lan);
    } else if (key == "block_ads") {
      flag(s.block_ads);
    } else if (key == "warn_threats") {
      flag(s.warn_threats);
    } else if (key == "always_require") {
      flag(s.always_require);
    } else if (key == "auto_connect") {
      flag(s.auto_connect);
    } else if (key == "location") {
      if (!value.empty()) s.location = std::string(value);
    } else if (key == "disconnect_after") {
      // The limit keeps the cast below from losing bits: 4294967296 is refused as a bad key, while
      // 10081 passes here and is dropped later by saving_to.
      const auto minutes = text::parse_decimal(value, UINT32_MAX);
      s.disconnect_after.reset();
      if (minutes) s.disconnect_after = static_cast<uint32_t>(*minutes);
      if (!minutes) s.bad_keys.emplace_back(key);
    }
  }
  return s;
}

std::string format_settings(const SettingsValues& v) {
  std::string out = kHeader;
  out += std::string("allow_lan=") + word(v.allow_lan) + "\n";
  out += std::string("block_ads=") + word(v.block_ads) + "\n";
  if (v.warn_threats) out += std::string("warn_threats=") + word(*v.warn_threats) + "\n";
  if (v.always_require) out += std::string("always_require=") + word(*v.always_require) + "\n";
  out += std::string("auto_connect=") + word(v.auto_connect) + "\n";
  out += "disconnect_after=" + std::to_string(v.disconnect_after) + "\n";
  if (v.location) out += "location=" + *v.location + "\n";
  return out;
}

Service Service::saving_to(const std::filesystem::path& path) const {
  TunnelDriver& d = *s_->driver;
  Settings s;
  auto text = files::read_file(path, kMostSettingsBytes);
  if (!text) {
    // A first start has no file; anything else is worth a line, and the defaults apply.
    if (!text.error().missing()) {
      daemon::log_line("settings not read: " + sys::path_text(path) + ": " + text.error().text());
    }
  } else if (!text::valid_utf8(*text)) {
    daemon::log_line("settings not read: " + sys::path_text(path) + " is not UTF-8 text");
  } else {
    s = parse_settings(*text);
    for (const auto& key : s.bad_keys) {
      daemon::log_line("settings: ignored the value of " + key + " in " + sys::path_text(path));
    }
  }
  // Every failure here is ignored: the setting just stays as the driver has it.
  if (s.location) (void)d.select_location(*s.location);
  if (s.allow_lan) (void)d.set_allow_lan(*s.allow_lan);
  if (s.block_ads) (void)d.set_block_ads(*s.block_ads);
  if (s.warn_threats) (void)d.set_warn_threats(*s.warn_threats);
  if (s.always_require) (void)d.set_always_require(*s.always_require);
  {
    NamedLock state(s_->state_lock);
    s_->inner.auto_connect = s.auto_connect.value_or(false);
    // Out of range means no timer, without a log line. That has to hold for 0, which save_settings
    // writes when no timer is set.
    const bool in_range =
        s.disconnect_after && *s.disconnect_after >= 1 && *s.disconnect_after <= 10080;
    s_->inner.disconnect_after = in_range ? s.disconnect_after : std::nullopt;
  }
  // Asks the driver and not the file, so this also works when no file was read or the driver had
  // the setting before.
  if (d.always_require()) d.idle();
  // Set last: a save that comes during the load finds no path and cannot overwrite the file with
  // half-loaded values.
  s_->settings_path.set(path);
  return *this;
}

void Service::save_settings() const {
  const auto path = s_->settings_path.get();
  if (!path) return;
  TunnelDriver& d = *s_->driver;
  // Held until the file is replaced, so a later save also reads its values later. The state lock
  // is taken inside this mutex; code taking both the other way round could deadlock with it.
  std::lock_guard saving(s_->save_mutex);
  SettingsValues v;
  v.allow_lan = d.allow_lan();
  v.block_ads = d.block_ads();
  if (d.warn_threats_available()) v.warn_threats = d.warn_threats();
  v.location = d.location();
  if (d.always_require_available()) v.always_require = d.always_require();
  {
    NamedLock state(s_->state_lock);
    v.auto_connect = s_->inner.auto_connect;
    v.disconnect_after = s_->inner.disconnect_after.value_or(0);
  }
  auto failed = [](const std::string& why) { daemon::log_line("settings not saved: " + why); };
  // A missing folder is made owner-only; an existing one keeps its mode, since a settings file
  // named on the command line may sit in a shared folder such as /tmp.
  std::error_code ec;
  // With ec, a path that cannot be examined counts as no folder instead of throwing, and make_dir
  // then supplies the error to log.
  if (path->has_parent_path() && !std::filesystem::is_directory(path->parent_path(), ec)) {
    if (auto made = sys::make_dir(path->parent_path(), false); !made) return failed(made.error());
  }
  if (auto saved = files::replace_file(*path, format_settings(v), 0600); !saved) {
    return failed(saved.error());
  }
}

}  // namespace vexo::service
