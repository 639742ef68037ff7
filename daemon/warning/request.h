// Reading what a browser sends to the warning pages: the request head (plain or decrypted) and
// the server name of a TLS ClientHello. Pure functions over bytes, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexo::warning {

/// One parsed request.
struct Request {
  std::optional<std::string> site;  // from the Host header: lower case, a valid host name
  std::string path;                 // the request target, "/" when there is none
  std::string head;                 // every byte read so far
};

/// Head reads take this many bytes at a time and stop once more than kMostHead are held.
inline constexpr size_t kHeadRead = 2048;
inline constexpr size_t kMostHead = 16383;
/// ClientHello reads take this many bytes at a time, up to at least kMostHello buffered.
inline constexpr size_t kHelloRead = 4096;
inline constexpr size_t kMostHello = 16384;

/// The start of every continue link; the token follows it.
inline constexpr std::string_view kContinuePrefix = "/__vexo/continue?t=";

/// True when reading the head should stop before the next read: "\r\n\r\n" has arrived, or more
/// than kMostHead bytes are held.
bool head_done(std::string_view head);

/// Parses `head` (bytes, decoded as UTF-8 with replacement): the path is the second word of the
/// first line; the site is the value of the first "host" line (any case, no space before the
/// colon), trimmed, a port of digits cut off, lower-cased, and kept only when it is a valid host.
Request parse_request(std::string head);

/// The token of a continue link (the rest of `path` after the prefix), or none when `path` does
/// not start with the prefix.
std::optional<std::string> continue_token(std::string_view path);

/// Where an opened site continues: `path` when it is not empty, starts with "/" and holds none of
/// "<", ">", space, double and single quote; "/" otherwise.
std::string continue_path(std::string_view path);

/// What the first bytes of a TLS connection say about its server name.
struct HelloScan {
  bool done = false;                // more bytes cannot change the answer
  std::optional<std::string> name;  // decoded as UTF-8 with replacement
};

/// Scans the first record at the start of `buffer`: not done while it may still grow into a
/// ClientHello; done, without a name, once it cannot be one or is whole without a server name.
/// Reads only inside `buffer`, whatever it holds.
HelloScan scan_client_hello(std::string_view buffer);

/// The server name of the ClientHello at the start of `buffer` (the first record only), decoded
/// as UTF-8 with replacement, or none when the buffer does not (yet) hold a ClientHello with a
/// server-name extension. Reads only inside `buffer`, whatever it holds.
std::optional<std::string> client_hello_name(std::string_view buffer);

}  // namespace vexo::warning
