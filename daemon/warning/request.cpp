/*
 * Turns the raw bytes of a request into a path, a checked site name and, for continue links, a
 * token. A reader asks head_done whether to go on, then gives the collected bytes to
 * parse_request; continue_token and continue_path work on a path afterwards. No state is kept
 * between calls.
 */
#include "daemon/warning/request.h"

#include <algorithm>

#include "app/core/base/text.h"
#include "daemon/dns/dns.h"

namespace vexo::warning {
namespace {

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

/// The lines of `text`, each without its "\n" and a "\r" before it.
template <class F>
void each_line(std::string_view text, F&& f) {
  // `f` returns false to end the walk early.
  for (const std::string_view line : text::lines(text)) {
    if (!f(line)) return;
  }
}

/// The second white-space-separated word of `line`, or "/" when it has fewer than two.
std::string_view second_word(std::string_view line) {
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < line.size() && ascii_space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !ascii_space(line[i])) ++i;
    // For "GET /a HTTP/1.1" the second round returns "/a"; for "GET" alone it finds no word and
    // stops here.
    if (start == i) break;
    if (word == 1) return line.substr(start, i - start);
  }
  return "/";
}

std::optional<std::string> site_of(std::string_view value) {
  std::string_view v = text::trim_space(value);
  if (const size_t colon = v.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = v.substr(colon + 1);
    // Only a non-empty run of digits is cut: "A.example:8080" gives "a.example", while
    // "a.example:" reaches valid_host with its colon.
    if (!port.empty() &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      v = v.substr(0, colon);
    }
  }
  std::string site = text::ascii_lower(v);
  if (!dns::valid_host(site)) return std::nullopt;
  return site;
}

}  // namespace

bool head_done(std::string_view head) {
  if (head.size() < 4) return false;
  return head.find("\r\n\r\n") != std::string_view::npos || head.size() > kMostHead;
}

Request parse_request(std::string head) {
  Request request;
  const std::string text = text::lossy_utf8(head);
  request.path = "/";
  bool first = true;
  each_line(text, [&](std::string_view line) {
    if (first) {
      request.path.assign(second_word(line));
      first = false;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && text::equal_ascii_case(line.substr(0, colon), "host")) {
      // The first host line decides, even when its value is invalid and leaves the site empty.
      request.site = site_of(line.substr(colon + 1));
      return false;
    }
    return true;
  });
  // Keeps the bytes as received; `text` is a separate decoded copy.
  request.head = std::move(head);
  return request;
}

std::optional<std::string> continue_token(std::string_view path) {
  // The prefix alone is a continue link too, with an empty token that never matches.
  if (!path.starts_with(kContinuePrefix)) return std::nullopt;
  return std::string(path.substr(kContinuePrefix.size()));
}

std::string continue_path(std::string_view path) {
  // The refused quotes would end an attribute in opening_page.
  if (path.empty() || path[0] != '/' ||
      path.find_first_of(std::string_view("<> \"'")) != std::string_view::npos) {
    return "/";
  }
  return std::string(path);
}

}  // namespace vexo::warning
