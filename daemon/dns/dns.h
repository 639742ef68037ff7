// The daemon's name rules and its one DNS question, shared with the warning-page server.
#pragma once

#include <netinet/in.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::dns {

/// True for a host name of 1 to 253 bytes, with at least one ".", not starting with "-" or ".",
/// without "..", made only of a-z, 0-9, "-", "." and "_". Upper case is refused: callers pass
/// names as the resolver sees them, and a name of other bytes must never reach a resolver file.
bool valid_host(std::string_view host);

/// Asks `server` (an IPv4 or IPv6 address text) over UDP port 53 for the A record of `name` and
/// returns the first IPv4 address of the answer. The answer may become a connection target, so
/// only a reply that really answers this question counts: from the resolver's address and port
/// (a connected socket), with this query's random id and repeating its question. Sends once and
/// waits at most 3 seconds, blocking the calling thread. Every failure (bad input, socket,
/// time-out, short, foreign or failed reply, no A record) is none. The caller decides which
/// addresses it accepts as a target (loopback and other local ones are its business).
std::optional<in_addr> resolve_a(std::string_view name, std::string_view server);

/// The folder of per-site resolver exceptions.
inline constexpr char kResolverDir[] = "/etc/resolver";

/// The first line of every site exception file the daemon writes; a file there is ours exactly
/// when it begins with these bytes.
inline constexpr std::string_view kSiteMarker = "# VEXO: Continue anyway. Removed on disconnect.";

/// Sends `host` (checked with valid_host, else "not a site name") to `resolver`, the server's
/// unfiltered resolver, until the next clear_allowed: writes the exception file for it, whole,
/// then flushes the caches. A file of that name that is not ours is neither replaced nor deleted:
/// "{host} already has a resolver file of its own". Other errors: the system's text.
Result<void, std::string> allow_site(std::string_view host, std::string_view resolver,
                                     const std::filesystem::path& dir = kResolverDir);

/// Deletes every exception file of ours in `dir` (flushing the caches if there was one); leaves
/// everything else. Never fails.
void clear_allowed(const std::filesystem::path& dir = kResolverDir);

/// Resets the manual DNS servers of each network service whose servers are all in `ours` (the
/// resolver addresses of this daemon's servers), left behind by an earlier run. Never fails.
void clean_saved_settings(const std::vector<std::string>& ours);

/// Empties the system's resolver caches; outcomes ignored.
void flush_caches();

// ---------------------------------------------------------------------------------------------
// Building blocks, public for the tests.

/// True when a `networksetup -getdnsservers` answer has non-empty lines and every one, trimmed, is
/// an IP address among `ours` (compared as addresses, so "2001:DB8::1" matches "2001:db8::1").
bool only_ours(std::string_view answer, const std::vector<std::string>& ours);

}  // namespace vexo::dns
