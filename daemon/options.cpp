#include "daemon/options.h"

namespace vexo::daemon {
namespace {

/// Digits only after one optional "+", not empty, at most `max`.
std::optional<uint64_t> parse_bounded(std::string_view s, uint64_t max, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > max) return std::nullopt;
  }
  return n;
}

bool dotted_quad(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    const size_t dot = s.find('.');
    const std::string_view number = part < 3 ? s.substr(0, dot) : s;
    if (part < 3 && dot == std::string_view::npos) return false;
    if (number.empty() || number.size() > 3) return false;
    if (number.size() > 1 && number.front() == '0') return false;
    if (!parse_bounded(number, 255, false)) return false;
    if (part < 3) s.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace

Options scan_options(const std::vector<std::string>& args) {
  Options o;
  const size_t n = args.size();
  auto first_value = [&](std::string_view name) -> std::optional<std::string> {
    for (size_t i = 0; i < n; ++i) {
      if (args[i] != name) continue;
      if (i + 1 < n) return args[i + 1];
      return std::nullopt;  // the first occurrence is the last argument: absent
    }
    return std::nullopt;
  };
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    if (a == "--version") o.version = true;
    if (a == "--simulated") o.simulated = true;
    if (a == "--no-kill-switch") o.no_kill_switch = true;
    if (a == "--allow-lan") o.allow_lan = true;
    if (a == "--wg-config" && i + 1 < n) o.wg_configs.push_back(args[i + 1]);
    if (a == "--bypass") {
      if (i + 1 < n) {
        o.bypass.push_back(args[i + 1]);
      } else {
        o.bypass_without_value = true;
      }
    }
  }
  o.socket = first_value("--socket");
  o.socket_user = first_value("--socket-user");
  o.state = first_value("--state");
  o.settings = first_value("--settings");
  return o;
}

Result<std::vector<std::string>, std::string> bypass_entries(const Options& options) {
  std::vector<std::string> entries;
  for (const std::string& value : options.bypass) {
    const size_t slash = value.find('/');
    const std::string address = value.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? "32" : value.substr(slash + 1);
    if (!dotted_quad(address) || !parse_bounded(prefix, 32, true)) {
      return Err("--bypass " + value + ": not an IPv4 address or CIDR");
    }
    entries.push_back(address + "/" + prefix);
  }
  if (options.bypass_without_value) {
    return Err(std::string("--bypass needs an IPv4 address or CIDR"));
  }
  return entries;
}

std::optional<uint32_t> parse_user_id(std::string_view text) {
  auto n = parse_bounded(text, UINT32_MAX, true);
  if (!n) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<uid_t> socket_owner(const Options& options, const char* sudo_uid) {
  if (options.socket_user) {
    if (auto id = parse_user_id(*options.socket_user)) return static_cast<uid_t>(*id);
  }
  if (sudo_uid != nullptr) {
    if (auto id = parse_user_id(sudo_uid)) return static_cast<uid_t>(*id);
  }
  return std::nullopt;
}

}  // namespace vexo::daemon
