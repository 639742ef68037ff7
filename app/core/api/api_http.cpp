#include "app/core/api/api_http.h"

#include <vector>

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

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Parts split(std::string_view answer) {
  const size_t at = answer.find("\r\n\r\n");
  if (at == std::string_view::npos) return {answer, {}, false};
  return {answer.substr(0, at), answer.substr(at + 4), true};
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<uint64_t> content_length(std::string_view head) {
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equal_ignoring_case(trim(line.substr(0, colon)), "Content-Length")) continue;
    if (auto n = parse_unsigned(trim(line.substr(colon + 1)))) return n;
  }
  return std::nullopt;
}

std::optional<uint16_t> status(std::string_view head) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < head.size() && words.size() < 2) {
    while (i < head.size() && space(head[i])) ++i;
    const size_t start = i;
    while (i < head.size() && !space(head[i])) ++i;
    if (i > start) words.push_back(head.substr(start, i - start));
  }
  if (words.size() < 2) return std::nullopt;
  auto n = parse_unsigned(words[1]);
  if (!n || *n > 65535) return std::nullopt;
  return static_cast<uint16_t>(*n);
}

bool safe_in_request(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

std::string plain_get(std::string_view path, std::string_view host) {
  std::string request = "GET ";
  request.append(path).append(" HTTP/1.0\r\nHost: ").append(host);
  request.append("\r\nConnection: close\r\n\r\n");
  return request;
}

}  // namespace vexo::api::http
