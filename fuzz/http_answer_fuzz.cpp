// The HTTP answer reader over arbitrary bytes. The first byte picks the read size, the second the
// size cap; the rest is the answer, fed through a source as the network would. Checks the head
// split, the status line, Content-Length against the body and the UTF-8 repair of the body.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/api/api_http.h"
#include "app/core/base/text.h"

namespace {

using namespace vexo::api::http;

void check(bool ok) {
  if (!ok) std::abort();
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void check_read(std::string_view answer, size_t chunk, size_t most, Until until) {
  size_t at = 0;
  const Source source = [&](char* buffer, size_t size) -> vexo::Result<size_t, std::string> {
    const size_t n = std::min({size, chunk, answer.size() - at});
    std::copy_n(answer.data() + at, n, buffer);
    at += n;
    return n;
  };
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  const auto read = read_answer(source, far, most, until, chunk);
  const size_t separator = answer.find("\r\n\r\n");
  if (read) {
    check(starts_with(answer, *read));
    if (until == Until::kEnd) {
      check(*read == answer);
    } else {
      // It stops at the first read that completes the head.
      check(separator != std::string_view::npos && read->size() >= separator + 4);
      check(read->size() - (separator + 4) < chunk);
    }
    return;
  }
  const ReadFailure& failure = read.error();
  check(starts_with(answer, failure.received));
  switch (failure.kind) {
    case ReadFailure::Kind::kTooBig:
      check(failure.received.size() > most);
      break;
    case ReadFailure::Kind::kEnded:
      check(until == Until::kHead && separator == std::string_view::npos);
      check(failure.received == answer);
      break;
    case ReadFailure::Kind::kTooSlow:
    case ReadFailure::Kind::kRead:
      check(false);
  }
}

void check_parse(std::string_view answer) {
  const Parts parts = split(answer);
  if (parts.separated) {
    check(std::string(parts.head) + "\r\n\r\n" + std::string(parts.body) == answer);
    check(parts.head.find("\r\n\r\n") == std::string_view::npos);
  } else {
    check(parts.head == answer && parts.body.empty());
  }
  const std::string head = vexo::text::lossy_utf8(parts.head);
  const auto parsed = parse_answer(answer);
  const auto declared = content_length(head);
  if (complete_by_length(answer)) {
    check(declared && *declared <= parts.body.size());
  }
  if (!parsed) {
    const bool cut = declared && *declared > parts.body.size();
    check(parsed.error() == (cut ? "the answer was cut off" : "no answer"));
    if (!cut) check(!status(head));
    return;
  }
  check(status(head) == parsed->status);
  check(vexo::text::valid_utf8(parsed->body));
  if (vexo::text::valid_utf8(parts.body)) check(parsed->body == parts.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const size_t most = size_t{data[1]} * 4;
  const std::string_view answer(reinterpret_cast<const char*>(data) + 2, size - 2);
  check_parse(answer);
  check_read(answer, chunk, most, Until::kEnd);
  check_read(answer, chunk, most, Until::kHead);
  return 0;
}
