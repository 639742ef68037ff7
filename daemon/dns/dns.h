// The daemon's name rules and its one DNS question, shared with the warning-page server.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string_view>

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

}  // namespace vexo::dns
