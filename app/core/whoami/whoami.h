// The exposure check: the public address and place that the service sees for this computer, from
// one plain-HTTP GET. No TLS, no token, no status check; failures are plain texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/core/base/result.h"
#include "app/core/json/json.h"

namespace vexo::whoami {

struct WhoAmI {
  std::string ip;
  std::optional<std::string> country;
  std::optional<std::string> country_code;
  friend bool operator==(const WhoAmI&, const WhoAmI&) = default;
};

/// Time bounds of the check. The defaults are the product's; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds read{4000};    // each read
  std::chrono::milliseconds total{30000};  // the whole answer, tested between reads
};

/// GETs `address` ("http://host[:port][/path]", port 80 by default) and reads the body after the
/// first blank line as a WhoAmI. Failures: "only http:// URLs", the resolver's text, "no address",
/// the system's text (connect, write, any read error or time-out), "the answer was too slow or too
/// big" (over 1 MiB or the total bound), "the answer is not UTF-8", "bad response" (no blank
/// line), or the JSON reader's text.
Result<WhoAmI, std::string> fetch(std::string_view address, const Limits& limits = {});

/// The exposure check's address on the account service's host: "http://{host}:8091/whoami" for
/// an account-service base "https://{host}[:port][/...]". Empty when `api_base` is not https.
std::string address_for(std::string_view api_base);

}  // namespace vexo::whoami

namespace vexo::json {

template <>
struct Record<whoami::WhoAmI> {
  static constexpr std::string_view name = "struct WhoAmI";
  static constexpr auto fields = std::make_tuple(
      required("ip", &whoami::WhoAmI::ip), optional_default("country", &whoami::WhoAmI::country),
      optional_default("country_code", &whoami::WhoAmI::country_code));
};

}  // namespace vexo::json
