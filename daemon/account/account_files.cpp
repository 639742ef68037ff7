#include "daemon/account/account_files.h"

#include <array>

#include "app/core/base/text.h"

namespace vexo::account {
namespace {

// The parser uses these positions as indexes (2 is paid_until, 3 is address), so a new order here
// needs the same change there.
constexpr std::array<std::string_view, 4> kKeys = {"number", "token", "paid_until", "address"};

// The explicit length 3 keeps the NUL in the set; without it the literal would end there and a NUL
// would pass.
bool holds_line_break(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string account_file_text(const Session& session) {
  std::string out;
  out += "number=" + session.number + "\n";
  out += "token=" + session.token + "\n";
  out += "paid_until=" + std::to_string(session.paid_until) + "\n";
  out += "address=" + session.address + "\n";
  return out;
}

std::optional<Session> parse_account_file(std::string_view text) {
  std::array<std::optional<std::string_view>, 4> values;
  for (const std::string_view line : text::lines(text)) {
    for (size_t k = 0; k < kKeys.size(); ++k) {
      const std::string_view key = kKeys[k];
      if (!values[k] && line.size() > key.size() && line.starts_with(key) &&
          line[key.size()] == '=') {
        values[k] = line.substr(key.size() + 1);
      }
    }
  }
  for (const auto& v : values) {
    if (!v) return std::nullopt;
  }
  const auto paid_until = text::parse_decimal(*values[2]);
  if (!paid_until) return std::nullopt;
  return Session{std::string(*values[0]), std::string(*values[1]), std::string(*values[3]),
                 *paid_until};
}

bool storable(const Session& session) {
  return !holds_line_break(session.number) && !holds_line_break(session.token) &&
         !holds_line_break(session.address);
}

std::string server_conf_text(const api::Server& server, std::string_view private_key,
                             std::string_view address) {
  std::string out;
  auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {},
                     std::string_view d = {}, std::string_view e = {}) {
    out.append(a).append(b).append(c).append(d).append(e).push_back('\n');
  };
  line("# VEXO ", server.id, " (", server.city,
       "), made by the VEXO service from the account's server list.");
  line("# Country = ", server.country);
  line("# Country code = ", server.country_code);
  line("# City = ", server.city);
  if (server.blocking_dns) line("# Blocking DNS = ", *server.blocking_dns);
  if (server.ads_only_dns) line("# Ads only DNS = ", *server.ads_only_dns);
  if (server.plain_dns) line("# Plain DNS = ", *server.plain_dns);
  line("[Interface]");
  line("PrivateKey = ", private_key);
  line("Address = ", address, "/32");
  line("DNS = ", server.dns);
  line("");
  line("[Peer]");
  line("PublicKey = ", server.public_key);
  // A literal IPv6 address needs brackets to stay apart from the port.
  const bool v6 = server.host.find(':') != std::string::npos;
  const std::string port = std::to_string(server.port);
  if (v6) {
    line("Endpoint = [", server.host, "]:", port);
  } else {
    line("Endpoint = ", server.host, ":", port);
  }
  line("AllowedIPs = 0.0.0.0/0");
  line("PersistentKeepalive = 25");
  return out;
}

bool has_conf_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  // ".conf" has its last dot at 0 and is refused; "..conf" has it at 1 and passes.
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot + 1) == "conf";
}

}  // namespace vexo::account
