// The daemon's command line. Every option is a whole argument, compared exactly; an option with
// a value takes the next argument, whatever it is, and that argument is still scanned itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::daemon {

struct Options {
  bool version = false;
  bool help = false;
  bool simulated = false;
  bool no_kill_switch = false;
  bool allow_lan = false;
  std::optional<std::string> socket;       // first --socket, unless it is the last argument
  std::optional<std::string> socket_user;  // first --socket-user, likewise
  std::optional<std::string> state;        // first --state, likewise
  std::optional<std::string> settings;     // first --settings, likewise
  std::vector<std::string> wg_configs;     // every --wg-config with a value, in order
  std::vector<std::string> bypass;         // every --bypass value, in order
  bool bypass_without_value = false;       // a --bypass is the last argument
  /// The first argument after the program name that is neither an option nor the value of the
  /// option before it: a mistyped option must not start the real daemon on the default socket.
  std::optional<std::string> unknown;
};

/// The text of --help: what each option does.
std::string help_text();

/// Scans all arguments, the program name included.
Options scan_options(const std::vector<std::string>& args);

/// Checks the --bypass values in order: each an IPv4 dotted quad without leading zeros,
/// optionally "/" and a prefix of 0 to 32 (digits, one optional "+"); a bare address gets "/32".
/// Errors: "--bypass {value}: not an IPv4 address or CIDR", then "--bypass needs an IPv4 address
/// or CIDR" for a --bypass without value.
Result<std::vector<std::string>, std::string> bypass_entries(const Options& options);

/// A user id: decimal digits with one optional leading "+", at most 4294967295.
std::optional<uint32_t> parse_user_id(std::string_view text);

/// The owner for the socket file: --socket-user when it is a user id, else `sudo_uid` (the
/// SUDO_UID variable, may be null) when it is one, else none (the owner is not changed).
std::optional<uid_t> socket_owner(const Options& options, const char* sudo_uid);

}  // namespace vexo::daemon
