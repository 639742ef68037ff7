// One request/answer exchange with the account service, and the decoding of refusals.
#include <string>

#include "app/core/api/api.h"
#include "app/core/api/api_http.h"
#include "app/core/api/api_net.h"

namespace vexo::api {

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

  auto raw =
      http::read_answer([&](char* buffer, size_t size) { return connection->read(buffer, size); },
                        net::Clock::now() + limits_.answer, kMaxAnswerBytes, http::Until::kEnd);
  if (!raw) {
    using Kind = http::ReadFailure::Kind;
    const http::ReadFailure& failure = raw.error();
    if (failure.kind != Kind::kRead) {
      return Err(ApiError::unreachable("the answer was too slow or too big"));
    }
    // A peer may close without a TLS close notification, but then only a complete
    // Content-Length proves that nothing was cut off.
    if (failure.received.empty() || !http::complete_by_length(failure.received)) {
      return Err(ApiError::unreachable(failure.text));
    }
  }
  auto parsed = http::parse_answer(raw ? raw.value() : raw.error().received);
  if (!parsed) return Err(ApiError::unreachable(parsed.error()));
  return Answer{parsed->status, std::move(parsed->body)};
}

ApiError service_error(const Answer& answer) {
  if (auto message = json::string_member(answer.body, "error")) {
    return ApiError::service(std::move(*message), answer.status);
  }
  return ApiError::service("the VEXO service answered " + std::to_string(answer.status),
                           answer.status);
}

}  // namespace vexo::api
