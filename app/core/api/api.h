// The account-service client: a small blocking HTTPS client with a pinned certificate, one TCP
// connection and TLS session per request, HTTP/1.0 written by hand, and one method per endpoint.
//
// A Client is an immutable value; copies may be used from several threads at once. Every call
// blocks for at most the connect time-out, the handshake and the answer deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/api_account.h"
#include "app/core/api/api_connection.h"
#include "app/core/api/api_plans.h"
#include "app/core/api/api_records.h"
#include "app/core/api/api_servers.h"
#include "app/core/base/base64.h"
#include "app/core/json/json.h"
#include "app/core/base/result.h"
#include "app/core/update/update.h"

namespace vexo::api {

/// The failure of any account-service operation.
struct ApiError {
  enum class Kind {
    Unreachable,  // transport, TLS, framing or decoding fault; `detail` is the cause
    Service,      // the service refused; `detail` is its message, `status` the HTTP status
  };
  Kind kind = Kind::Unreachable;
  std::string detail;
  uint16_t status = 0;

  static ApiError unreachable(std::string cause) {
    return {Kind::Unreachable, std::move(cause), 0};
  }
  static ApiError service(std::string message, uint16_t status) {
    return {Kind::Service, std::move(message), status};
  }
  bool is_service() const { return kind == Kind::Service; }

  /// "the VEXO service could not be reached ({cause})", or the service's message unchanged.
  std::string text() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

/// Any one well-formed JSON value, read and discarded (answers whose content does not matter).
struct AnyJson {};

/// An HTTP answer: the status and the body as text (invalid UTF-8 replaced by U+FFFD).
struct Answer {
  uint16_t status = 0;
  std::string body;
  friend bool operator==(const Answer&, const Answer&) = default;
};

/// Time bounds of the client. The defaults are the product's; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect{8000};         // TCP connect
  std::chrono::milliseconds read{15000};           // each read of an API answer
  std::chrono::milliseconds answer{30000};         // a whole API answer, tested between reads
  std::chrono::milliseconds download_read{30000};  // each read of a package download
  std::chrono::milliseconds download{1200000};     // a whole package download
};

inline constexpr size_t kMaxAnswerBytes = 1048576;

class Client {
 public:
  /// Stores `base` without its trailing "/" characters and `pin` with A-Z lowered. Neither is
  /// validated here: a bad base fails each request.
  Client(std::string_view base, std::string_view pin, Limits limits = {});

  /// The built-in account service: build settings kApiBase and kApiPin.
  static Client standard();

  const std::string& base() const { return base_; }
  const std::string& pin() const { return pin_; }
  const Limits& limits() const { return limits_; }

  // --- Transport --------------------------------------------------------------------------------

  /// Resolves the host of `base` (only the first address), connects within the connect time-out,
  /// sets the read time-out and prepares a TLS 1.2/1.3 session with server name "vexo-api" and the
  /// pin check. Errors are always Unreachable: "only https", the resolver's text, "no address",
  /// the system's or the TLS library's text.
  Result<Connection, ApiError> open(std::chrono::milliseconds read_timeout) const;

  /// One HTTP/1.0 exchange on its own connection. Refuses a path or token holding a space or a
  /// control character before anything is sent. Answers over 1 MiB or slower than the answer
  /// deadline fail with "the answer was too slow or too big"; a declared Content-Length longer
  /// than the body with "the answer was cut off"; a head without a status with "no answer". A read
  /// error after part of the answer fails unless a Content-Length was given and fully received.
  /// Errors are always Unreachable.
  Result<Answer, ApiError> send(std::string_view method, std::string_view path,
                                std::optional<std::string_view> token, std::string_view body) const;

  /// send, then decode_answer<T>.
  template <class T>
  Result<T, ApiError> call(std::string_view method, std::string_view path,
                           std::optional<std::string_view> token, std::string_view body) const;

  // --- Operations (each one exchange; the token is the session's bearer token) -----------------

  /// POST /v1/token {"number":...}.
  Result<SignedIn, ApiError> sign_in(std::string_view number) const;
  /// POST /v1/accounts with an empty body.
  Result<SignedIn, ApiError> create_account() const;
  /// GET /v1/account.
  Result<AccountInfo, ApiError> account(std::string_view token) const;
  /// DELETE /v1/account; the 2xx body must be one JSON value of any kind.
  Result<void, ApiError> delete_account(std::string_view token) const;
  /// POST /v1/account/rotate.
  Result<Rotated, ApiError> rotate_number(std::string_view token) const;
  /// POST /v1/devices {"name":...,"public_key":...}.
  Result<Device, ApiError> add_device(std::string_view token, std::string_view public_key,
                                      std::string_view name) const;
  /// DELETE /v1/devices/{encode_key(public_key)}; the 2xx body must be one JSON value.
  Result<void, ApiError> remove_device(std::string_view token, std::string_view public_key) const;
  /// POST /v1/invoices {"method":...,"plan":...}.
  Result<Invoice, ApiError> create_invoice(std::string_view token, std::string_view plan,
                                           std::string_view method) const;
  /// GET /v1/invoices/{id}. An id that is empty or holds anything but ASCII letters, digits, "-"
  /// and "_" gives Service "no such invoice on this account" (400) without any request.
  Result<Invoice, ApiError> invoice(std::string_view token, std::string_view id) const;
  /// GET /v1/plans, without a token.
  Result<Plans, ApiError> plans() const;
  /// GET /v1/servers, without a token, then check_server_list: a bad or repeated server rejects
  /// the whole list as Unreachable with the check's text.
  Result<ServerList, ApiError> servers() const;

  /// GET /v1/updates: the signed list checked with the built-in release key, then the offer for
  /// this build's version and platform. None when nothing newer is offered or on status 404.
  /// A refused list is Unreachable with update::verify's text.
  Result<std::optional<update::UpdateOffer>, ApiError> update() const;

  /// Streams GET /v1/updates/files/{file} into `destination` (created 0600, never through a
  /// symbolic link), checking the exact size and the SHA-256 as the bytes pass. On any failure
  /// the destination is removed and the error text returned: "bad package name", the Unreachable
  /// text of a failed set-up, "no answer", "unexpected answer", "the update is not on the VEXO
  /// service", "the VEXO service answered {status}", "the update is bigger than it should be",
  /// "the download was too slow", "the download was cut off", "the update does not match the
  /// signed release list", or a system or TLS error text.
  Result<void, std::string> download_package(const update::Package& package,
                                             const std::string& destination) const;

 private:
  // The download itself; download_package removes the destination when it fails.
  Result<void, std::string> fetch_to(const update::Package& package,
                                     const std::string& destination) const;

  std::string base_;
  std::string pin_;
  Limits limits_;
};

// --- Answer decoding and text operations ---------------------------------------------------------

/// The Service error of a non-2xx answer: the body's "error" string member when the body is a
/// JSON object that has one, otherwise "the VEXO service answered {status}".
ApiError service_error(const Answer& answer);

/// A 2xx answer's body read as T, "unexpected answer: {reader's text}" when it does not read; any
/// other status is service_error.
template <class T>
Result<T, ApiError> decode_answer(const Answer& answer) {
  if (answer.status < 200 || answer.status > 299) return Err(service_error(answer));
  auto record = json::parse<T>(answer.body);
  if (!record) return Err(ApiError::unreachable("unexpected answer: " + record.error()));
  return std::move(record).value();
}

template <class T>
Result<T, ApiError> Client::call(std::string_view method, std::string_view path,
                                 std::optional<std::string_view> token,
                                 std::string_view body) const {
  auto answer = send(method, path, token, body);
  if (!answer) return Err(std::move(answer).error());
  return decode_answer<T>(*answer);
}

/// The key with every byte outside A-Z a-z 0-9 "-" "." "_" "~" percent-encoded in upper-case hex
/// ("+" "%2B", "/" "%2F", "=" "%3D"), so that it is always exactly one path segment.
std::string encode_key(std::string_view key);

}  // namespace vexo::api

namespace vexo::json {
inline void read(Parser& p, api::AnyJson&) {
  p.skip();
}
}  // namespace vexo::json
