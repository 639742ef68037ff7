// The small parts of HTTP/1.0 that the clients write and read by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/result.h"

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

/// Where the bytes of an answer come from: reads at most `size` bytes into `buffer`, giving their
/// number, 0 at the end of the stream, or the error text of a failed read.
using Source = std::function<Result<size_t, std::string>(char* buffer, size_t size)>;

/// How far to read: to the end of the stream, or only until the head is complete (the first
/// "\r\n\r\n" has arrived; more bytes may have come with it).
enum class Until { kEnd, kHead };

/// Why an answer could not be read. `received` holds what had arrived.
struct ReadFailure {
  enum class Kind { kTooSlow, kTooBig, kEnded, kRead };
  Kind kind;
  std::string text;  // the source's text for kRead
  std::string received;
};

/// Reads an answer from `source`. Before every read the deadline (on a monotonic clock) and the
/// size cap are checked: past the deadline, or with more than `most` bytes received, the read
/// ends with kTooSlow or kTooBig. kEnded: the stream ended before the head was complete (kHead
/// only); kRead: a read failed. Reads of `chunk` bytes.
Result<std::string, ReadFailure> read_answer(const Source& source,
                                             std::chrono::steady_clock::time_point deadline,
                                             size_t most, Until until, size_t chunk = 16384);

/// The status and body of a whole answer.
struct Parsed {
  uint16_t status = 0;
  std::string body;  // as UTF-8, every invalid sequence replaced by U+FFFD
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

/// Reads a whole answer: its head (lossy UTF-8) gives the status, a Content-Length larger than the
/// bytes after the head means "the answer was cut off" (compared before any decoding), a head
/// without a status is "no answer".
Result<Parsed, std::string> parse_answer(std::string_view raw);

/// True when `raw` has a complete head that declares a Content-Length and the whole body has
/// arrived, so that nothing after it can be missing.
bool complete_by_length(std::string_view raw);

/// True when `text` holds no space and no control character (below 0x20, or 0x7F), so that it
/// cannot end or split a request line or header line.
bool safe_in_request(std::string_view text);

/// "GET {path} HTTP/1.0\r\nHost: {host}\r\nConnection: close\r\n\r\n".
std::string plain_get(std::string_view path, std::string_view host);

}  // namespace vexo::api::http
