// The small parts of HTTP/1.0 that the clients write and read by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo::api::http {

/// An answer cut at its first "\r\n\r\n". Without it the whole answer is head and the body is
/// empty.
struct Parts {
  std::string_view head;
  std::string_view body;
  bool separated = false;
};
Parts split(std::string_view answer);

/// The first header line named Content-Length (any case) whose value is a decimal number
/// (text::parse_decimal).
std::optional<uint64_t> content_length(std::string_view head);

/// The second white-space-separated word of the head as a 16-bit status.
std::optional<uint16_t> status(std::string_view head);

/// True when `text` holds no space and no control character (below 0x20, or 0x7F), so that it
/// cannot end or split a request line or header line.
bool safe_in_request(std::string_view text);

/// "GET {path} HTTP/1.0\r\nHost: {host}\r\nConnection: close\r\n\r\n".
std::string plain_get(std::string_view path, std::string_view host);

}  // namespace vexo::api::http
