// The server name of a TLS ClientHello. Only the first record is looked at; every length is
// checked against the record before it is used, so no input reads outside the buffer.
#include <algorithm>

#include "app/core/base/text.h"
#include "daemon/warning/request.h"

namespace vexo::warning {
namespace {

size_t u16(std::string_view b, size_t at) {
  return (static_cast<size_t>(static_cast<unsigned char>(b[at])) << 8) |
         static_cast<unsigned char>(b[at + 1]);
}

size_t u8(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]);
}

/// The server name in `b`, the body of a whole first handshake record.
std::optional<std::string> name_in_record(std::string_view b) {
  const size_t length = b.size();
  if (u8(b, 0) != 1) return std::nullopt;
  const size_t session = u8(b, 38);
  if (session + 40 >= length) return std::nullopt;
  size_t p = 41 + session + u16(b, 39 + session);
  if (p >= length) return std::nullopt;
  p = p + 1 + u8(b, p);
  if (p + 1 >= length) return std::nullopt;
  const size_t start = p + 2;
  const size_t end = std::min(length, start + u16(b, p));
  if (end < start + 4) return std::nullopt;
  size_t x = start;
  for (;;) {
    const size_t type = u16(b, x), n = u16(b, x + 2);
    if (x + n + 4 > length) return std::nullopt;
    if (type == 0) {
      if (n < 5) return std::nullopt;
      const size_t k = u16(b, x + 7);
      if (n < k + 5) return std::nullopt;
      return text::lossy_utf8(b.substr(x + 9, k));
    }
    if (end < x + n + 8) return std::nullopt;
    x += n + 4;
  }
}

}  // namespace

HelloScan scan_client_hello(std::string_view buffer) {
  const HelloScan more{false, std::nullopt}, none{true, std::nullopt};
  if (!buffer.empty() && u8(buffer, 0) != 22) return none;
  if (buffer.size() < 5) return more;
  const size_t length = u16(buffer, 3);
  if (length < 39) return none;
  if (buffer.size() < length + 5) return more;
  // The whole first record is here: more bytes cannot bring a name into it.
  return {true, name_in_record(buffer.substr(5, length))};
}

std::optional<std::string> client_hello_name(std::string_view buffer) {
  return scan_client_hello(buffer).name;
}

}  // namespace vexo::warning
