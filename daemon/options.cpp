/*
 * Reads the command line in one tolerant pass and checks the values that need it in separate
 * steps. The scan itself never fails: it records flags, values, the first stray argument and a
 * missing bypass value, and leaves it to the caller to act on them. The two name tables decide
 * what counts as an option and which options shield the argument after them from being reported as
 * stray.
 */
#include "daemon/options.h"

#include "app/core/base/ip.h"
#include "app/core/base/text.h"

namespace vexo::daemon {
namespace {

// An option listed here also makes the argument after it acceptable. Were "--socket" moved to the
// flags, "/s" in "--socket /s" would be reported as unknown.
constexpr std::string_view kWithValue[] = {"--socket",   "--socket-user", "--state",
                                           "--settings", "--wg-config",   "--bypass"};
constexpr std::string_view kFlags[] = {"--version", "--help", "--simulated", "--no-kill-switch",
                                       "--allow-lan"};

bool takes_value(std::string_view a) {
  for (std::string_view name : kWithValue) {
    if (a == name) return true;
  }
  return false;
}

// An option that the scan handles but neither table names would be reported as unknown, so a new
// one has to be added in both places.
bool known(std::string_view a) {
  for (std::string_view name : kFlags) {
    if (a == name) return true;
  }
  return takes_value(a);
}

}  // namespace

std::string help_text() {
  return "usage: vexo-daemon [options]\n"
         "  --version             print the version and exit\n"
         "  --help                print these options and exit\n"
         "  --socket PATH         the socket to serve (default: $VEXO_SOCKET, else "
         "/tmp/vexo-daemon.sock)\n"
         "  --socket-user UID     the user who owns the socket (default: $SUDO_UID)\n"
         "  --simulated           a simulated tunnel instead of WireGuard\n"
         "  --wg-config FILE      a WireGuard server configuration (repeatable)\n"
         "  --no-kill-switch      run without the kill switch\n"
         "  --allow-lan           allow the local network from the start\n"
         "  --bypass ADDRESS[/N]  an IPv4 network routed outside the tunnel (repeatable)\n"
         "  --state FOLDER        the account store's folder\n"
         "  --settings FILE       the settings file\n";
}

Options scan_options(const std::vector<std::string>& args) {
  Options o;
  const size_t n = args.size();
  // Looks at every position, also those that are values of other options: "--settings --socket /s"
  // gives settings "--socket" and socket "/s".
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
    if (a == "--help") o.help = true;
    // Starting at index 1 skips the program name and keeps args[i - 1] in range. In "--socket /s
    // /t", "/s" is excused by the option before it, but "/t" follows a plain value and is
    // recorded.
    if (i > 0 && !o.unknown && !known(a) && !takes_value(args[i - 1])) o.unknown = a;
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
    if (!ip::is_dotted_quad(address) || !text::parse_decimal(prefix, 32)) {
      return Err("--bypass " + value + ": not an IPv4 address or CIDR");
    }
    entries.push_back(address + "/" + prefix);
  }
  // Checked after the loop, so a malformed value is reported ahead of a missing one.
  if (options.bypass_without_value) {
    return Err(std::string("--bypass needs an IPv4 address or CIDR"));
  }
  return entries;
}

std::optional<uint32_t> parse_user_id(std::string_view text) {
  // The limit makes the cast below lossless: 4294967296 gives none instead of wrapping to 0.
  auto n = text::parse_decimal(text, UINT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<uid_t> socket_owner(const Options& options, const char* sudo_uid) {
  // A value that is not a user id is no error; control falls through to the variable.
  if (options.socket_user) {
    if (auto id = parse_user_id(*options.socket_user)) return static_cast<uid_t>(*id);
  }
  // The null check has to come first, because a string_view must not be built from a null pointer.
  if (sudo_uid != nullptr) {
    if (auto id = parse_user_id(sudo_uid)) return static_cast<uid_t>(*id);
  }
  return std::nullopt;
}

}  // namespace vexo::daemon
