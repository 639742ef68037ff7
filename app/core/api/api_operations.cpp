// The account service's endpoints, one exchange each.
#include <string>

#include "app/core/api/api.h"

namespace vexo::api {
namespace {

// A compact JSON object of string members, in the order given.
std::string object_of(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string out;
  // The writer appends to `out` and escapes the values, so a quote stays inside its string: `1234
  // 5678"` goes out as `{"number":"1234 5678\""}`.
  json::Writer writer(out);
  writer.begin_object();
  for (const auto& [key, value] : members) {
    writer.key(key);
    writer.string(value);
  }
  writer.end_object();
  return out;
}

// A 2xx answer must still be one JSON value, whatever it is; the value itself is discarded.
Result<void, ApiError> expect_any_json(Result<Answer, ApiError> answer) {
  // An exchange that failed keeps its own error, kind and status included; decoding is tried on a
  // successful answer alone.
  if (!answer) return Err(std::move(answer).error());
  auto value = decode_answer<AnyJson>(*answer);
  if (!value) return Err(std::move(value).error());
  return Ok();
}

// The id is put into the request path unescaped, so it may hold only ASCII letters, digits, `-`
// and `_`. `inv_1-A` passes; `../account` fails on its first dot, and an empty id is refused.
bool valid_invoice_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<SignedIn, ApiError> Client::sign_in(std::string_view number) const {
  // With `std::nullopt` in place of a token the request carries no Authorization header.
  return call<SignedIn>("POST", "/v1/token", std::nullopt, object_of({{"number", number}}));
}

Result<SignedIn, ApiError> Client::create_account() const {
  return call<SignedIn>("POST", "/v1/accounts", std::nullopt, "");
}

Result<AccountInfo, ApiError> Client::account(std::string_view token) const {
  return call<AccountInfo>("GET", "/v1/account", token, "");
}

Result<void, ApiError> Client::delete_account(std::string_view token) const {
  return expect_any_json(send("DELETE", "/v1/account", token, ""));
}

Result<Rotated, ApiError> Client::rotate_number(std::string_view token) const {
  return call<Rotated>("POST", "/v1/account/rotate", token, "");
}

Result<Device, ApiError> Client::add_device(std::string_view token, std::string_view public_key,
                                            std::string_view name) const {
  return call<Device>("POST", "/v1/devices", token,
                      object_of({{"name", name}, {"public_key", public_key}}));
}

Result<void, ApiError> Client::remove_device(std::string_view token,
                                             std::string_view public_key) const {
  // A key can contain `/`, `+` and `=`, which would change the meaning of the path, so it is
  // percent-encoded here; `add_device` sends the same key as plain JSON text.
  return expect_any_json(send("DELETE", "/v1/devices/" + encode_key(public_key), token, ""));
}

Result<Invoice, ApiError> Client::create_invoice(std::string_view token, std::string_view plan,
                                                 std::string_view method) const {
  return call<Invoice>("POST", "/v1/invoices", token,
                       object_of({{"method", method}, {"plan", plan}}));
}

Result<Invoice, ApiError> Client::invoice(std::string_view token, std::string_view id) const {
  // Checked before anything is sent, so a bad id costs no connection. The caller gets a service
  // error with status 400, as if the service had refused it.
  if (!valid_invoice_id(id)) {
    return Err(ApiError::service("no such invoice on this account", 400));
  }
  return call<Invoice>("GET", "/v1/invoices/" + std::string(id), token, "");
}

Result<Plans, ApiError> Client::plans() const {
  return call<Plans>("GET", "/v1/plans", std::nullopt, "");
}

Result<ServerList, ApiError> Client::servers() const {
  auto list = call<List>("GET", "/v1/servers", std::nullopt, "");
  if (!list) return Err(std::move(list).error());
  // Decoding proves only the JSON shape. The list must also pass `check_server_list`, and a
  // failure there refuses the whole list as an unreachable service.
  auto checked = check_server_list(std::move(list).value());
  if (!checked) return Err(ApiError::unreachable(std::move(checked).error()));
  return std::move(checked).value();
}

std::string encode_key(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    // The shift and the table index need an unsigned byte: a negative `char` would index outside
    // `kHex`. `/` is 0x2F, so it becomes `%`, `kHex[2]`, `kHex[15]`, that is `%2F`.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

}  // namespace vexo::api
