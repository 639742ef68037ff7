/*
 * Splits, reads and checks raw HTTP/1.0 text without doing any network work itself. Bytes come
 * from a caller's source and gather in read_answer; parse_answer then cuts the result into head
 * and body and draws the status and declared length from the head. When a read fails midway, the
 * bytes received travel with the failure, and complete_by_length can tell whether they already
 * form a whole answer.
 */
#include "app/core/api/api_http.h"

#include <vector>

#include "app/core/base/text.h"

namespace vexo::api::http {
namespace {

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Both parts are views into `answer`, which must outlive them. Later blank lines stay in the body.
Parts split(std::string_view answer) {
  const size_t at = answer.find("\r\n\r\n");
  if (at == std::string_view::npos) return {answer, {}, false};
  return {answer.substr(0, at), answer.substr(at + 4), true};
}

std::optional<uint64_t> content_length(std::string_view head) {
  for (const std::string_view line : text::lines(head)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!text::equal_ascii_case(trim(line.substr(0, colon)), "Content-Length")) continue;
    if (auto n = text::parse_decimal(trim(line.substr(colon + 1)))) return n;
  }
  return std::nullopt;
}

std::optional<uint16_t> status(std::string_view head) {
  std::vector<std::string_view> words;
  size_t i = 0;
  // "HTTP/1.0 200 OK" gives "HTTP/1.0" and "200"; the first word is never examined.
  while (i < head.size() && words.size() < 2) {
    while (i < head.size() && space(head[i])) ++i;
    const size_t start = i;
    while (i < head.size() && !space(head[i])) ++i;
    if (i > start) words.push_back(head.substr(start, i - start));
  }
  if (words.size() < 2) return std::nullopt;
  auto n = text::parse_decimal(words[1], 65535);
  if (!n) return std::nullopt;
  return static_cast<uint16_t>(*n);
}

Result<std::string, ReadFailure> read_answer(const Source& source,
                                             std::chrono::steady_clock::time_point deadline,
                                             size_t most, Until until, size_t chunk) {
  using Kind = ReadFailure::Kind;
  std::string raw;
  std::vector<char> buffer(chunk);
  for (;;) {
    // Tested before the deadline and the cap, so a head that has fully arrived is returned even if
    // late or large.
    if (until == Until::kHead && raw.find("\r\n\r\n") != std::string::npos) return raw;
    if (std::chrono::steady_clock::now() > deadline)
      return Err(ReadFailure{Kind::kTooSlow, {}, raw});
    // The last read may overshoot: with a cap of 1048576 and chunks of 16384, up to 1064960 bytes
    // can be held before this refuses them.
    if (raw.size() > most) return Err(ReadFailure{Kind::kTooBig, {}, raw});
    auto n = source(buffer.data(), buffer.size());
    if (!n) return Err(ReadFailure{Kind::kRead, std::move(n).error(), std::move(raw)});
    if (*n == 0) {
      if (until == Until::kHead) return Err(ReadFailure{Kind::kEnded, {}, std::move(raw)});
      return raw;
    }
    raw.append(buffer.data(), *n);
  }
}

Result<Parsed, std::string> parse_answer(std::string_view raw) {
  const Parts parts = split(raw);
  const std::string head = text::lossy_utf8(parts.head);
  // The declared length is compared with the bytes received, before any decoding.
  if (auto declared = content_length(head); declared && *declared > parts.body.size()) {
    return Err(std::string("the answer was cut off"));
  }
  const auto code = status(head);
  if (!code) return Err(std::string("no answer"));
  // Decoding can lengthen the body, as one invalid byte becomes the three bytes of U+FFFD.
  return Parsed{*code, text::lossy_utf8(parts.body)};
}

bool complete_by_length(std::string_view raw) {
  const Parts parts = split(raw);
  // Without this test an unfinished head ending in "Content-Length: 0" would count as complete,
  // since 0 <= 0.
  if (!parts.separated) return false;
  const auto declared = content_length(text::lossy_utf8(parts.head));
  return declared && *declared <= parts.body.size();
}

bool safe_in_request(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and refused without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

// Inserts both arguments unchanged, so they must already be fit for a request line and a header
// line.
std::string plain_get(std::string_view path, std::string_view host) {
  std::string request = "GET ";
  request.append(path).append(" HTTP/1.0\r\nHost: ").append(host);
  request.append("\r\nConnection: close\r\n\r\n");
  return request;
}

}  // namespace vexo::api::http
