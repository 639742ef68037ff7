// One request/answer exchange with the account service, and the decoding of refusals.
#include <string>

#include "app/core/api/api.h"
#include "app/core/api/api_http.h"
#include "app/core/api/api_net.h"

namespace vexo::api {
namespace {

constexpr size_t kReadSize = 16384;

// True when the answer so far declares a Content-Length and the whole body has arrived, so a
// read error after it cannot have hidden part of the answer.
bool complete_by_length(std::string_view raw) {
  const http::Parts parts = http::split(raw);
  if (!parts.separated) return false;
  const auto declared = http::content_length(net::lossy_utf8(parts.head));
  return declared && *declared <= parts.body.size();
}

}  // namespace

Result<Answer, ApiError> Client::send(std::string_view method, std::string_view path,
                                      std::optional<std::string_view> token,
                                      std::string_view body) const {
  // Checked before anything is sent: a space, CR or LF here would let the text end the request
  // line or add header lines of its own.
  if (!http::safe_in_request(path)) {
    return Err(ApiError::unreachable("the request path holds a space or a control character"));
  }
  if (token && !http::safe_in_request(*token)) {
    return Err(ApiError::unreachable("the token holds a space or a control character"));
  }

  auto connection = open(limits_.read);
  if (!connection) return Err(std::move(connection).error());

  std::string request;
  request.append(method).append(" ").append(path).append(" HTTP/1.0\r\nHost: ");
  request.append(connection->host());
  request.append("\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ");
  request.append(std::to_string(body.size())).append("\r\n");
  if (token) request.append("Authorization: Bearer ").append(*token).append("\r\n");
  request.append("\r\n").append(body);
  if (auto written = connection->write(request); !written) {
    return Err(ApiError::unreachable(written.error()));
  }

  const auto deadline = net::Clock::now() + limits_.answer;
  std::string raw;
  char buffer[kReadSize];
  for (;;) {
    if (net::Clock::now() > deadline || raw.size() > kMaxAnswerBytes) {
      return Err(ApiError::unreachable("the answer was too slow or too big"));
    }
    auto n = connection->read(buffer, sizeof buffer);
    if (!n) {
      // A peer may close without a TLS close notification, but then only a complete
      // Content-Length proves that nothing was cut off.
      if (raw.empty() || !complete_by_length(raw)) return Err(ApiError::unreachable(n.error()));
      break;
    }
    if (*n == 0) break;
    raw.append(buffer, *n);
  }

  const http::Parts parts = http::split(raw);
  const std::string head = net::lossy_utf8(parts.head);
  // The declared length is compared with the bytes received, before any decoding.
  if (auto declared = http::content_length(head); declared && *declared > parts.body.size()) {
    return Err(ApiError::unreachable("the answer was cut off"));
  }
  const auto status = http::status(head);
  if (!status) return Err(ApiError::unreachable("no answer"));
  return Answer{*status, net::lossy_utf8(parts.body)};
}

ApiError service_error(const Answer& answer) {
  if (auto message = json::string_member(answer.body, "error")) {
    return ApiError::service(std::move(*message), answer.status);
  }
  return ApiError::service("the VEXO service answered " + std::to_string(answer.status),
                           answer.status);
}

}  // namespace vexo::api
