/*
 * Config text is read line by line into key and value pairs, which parse gathers into a Conf and
 * set_request turns into the text of a WireGuard "set" request. Section headers have no '=' and
 * are skipped, so a key counts wherever it stands. Problems come back as error text, while unknown
 * keys are ignored.
 */
#include "daemon/utun/conf.h"

#include "app/core/base/base64.h"
#include "app/core/base/text.h"

namespace vexo::utun {
namespace {

constexpr std::string_view kNotAKey = "a key in the config is not a WireGuard key";

/// Appends the comma-separated items of `value` to `out`; the first item that is not an address
/// or network gives its refusal.
Result<void, std::string> add_networks(std::string_view value, size_t line_number,
                                       std::vector<ip::Network>& out) {
  while (true) {
    const size_t comma = value.find(',');
    const std::string_view item = text::trim_space(value.substr(0, comma));
    // Empty items are skipped, so a trailing comma or an empty value is no error.
    if (!item.empty()) {
      auto net = ip::Network::parse(item);
      if (!net) {
        return Err("line " + std::to_string(line_number) + ": " + text::lossy_utf8(item) +
                   " is not an IP address or network");
      }
      out.push_back(*net);
    }
    if (comma == std::string_view::npos) return {};
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<Setting> setting(std::string_view line) {
  // Without a '#', find gives npos and substr keeps the whole line.
  line = line.substr(0, line.find('#'));
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // The split is at the first '=', so the '=' padding of a base64 key stays in the value.
  // "PersistentKeepalive = 25 # s" gives "PersistentKeepalive" and "25".
  return Setting{text::trim_space(line.substr(0, eq)), text::trim_space(line.substr(eq + 1))};
}

EndpointSearch find_endpoint(std::string_view text) {
  EndpointSearch found;
  for (std::string_view line : text::lines(text)) {
    auto s = setting(line);
    if (!s || !text::equal_ascii_case(s->key, "endpoint")) continue;
    // `seen` lets parse tell a malformed Endpoint from an absent one. The search goes on past a
    // malformed line, and the first that parses wins.
    found.seen = true;
    if (auto a = ip::SocketAddress::parse(s->value)) {
      found.endpoint = *a;
      return found;
    }
  }
  return found;
}

Result<Key, std::string> key(std::string_view value) {
  auto bytes = api::base64_decode(text::trim_space(value));
  // The size check also protects the copy below, which writes into a fixed-size Key.
  if (!bytes || bytes->size() != 32) return Err(std::string(kNotAKey));
  Key k;
  std::copy(bytes->begin(), bytes->end(), k.begin());
  return k;
}

std::string hex(const Key& k) {
  return text::hex({reinterpret_cast<const char*>(k.data()), k.size()});
}

Result<Conf, std::string> parse(std::string_view text) {
  if (!text::valid_utf8(text)) return Err(std::string("the config is not UTF-8 text"));
  Conf conf;
  bool have_private = false, have_public = false;
  size_t number = 0;
  for (std::string_view line : text::lines(text)) {
    // Counted before any line is skipped, so error messages give the line's position among all
    // those read.
    ++number;
    auto s = setting(line);
    if (!s) continue;
    const std::string k = text::ascii_lower(s->key);
    if (k == "address" || k == "allowedips") {
      // Repeated Address or AllowedIPs lines add up, whereas a repeated key line replaces the
      // earlier key.
      auto added =
          add_networks(s->value, number, k == "address" ? conf.addresses : conf.allowed_ips);
      if (!added) return Err(added.error());
    } else if (k == "privatekey" || k == "publickey") {
      auto decoded = key(s->value);
      if (!decoded) return Err(decoded.error());
      (k == "privatekey" ? conf.private_key : conf.public_key) = *decoded;
      (k == "privatekey" ? have_private : have_public) = true;
    } else if (k == "persistentkeepalive") {
      // A value that does not parse or exceeds 65535 is ignored rather than refused; the limit
      // makes the cast to uint16_t lossless.
      auto n = text::parse_decimal(s->value, 65535);
      // "+25" is not how anyone writes a number of seconds; only plain digits count.
      if (n && !s->value.starts_with('+')) conf.persistent_keepalive = static_cast<uint16_t>(*n);
    }
  }
  const EndpointSearch endpoint = find_endpoint(text);
  if (endpoint.seen && !endpoint.endpoint) return Err(std::string("Endpoint must be ip:port"));
  if (!have_private) return Err(std::string("the config has no PrivateKey"));
  if (!have_public) return Err(std::string("the config has no peer PublicKey"));
  if (!endpoint.endpoint) return Err(std::string("the config has no Endpoint"));
  conf.endpoint = *endpoint.endpoint;
  return conf;
}

std::string set_request(const Conf& conf) {
  // Order matters: the lines after public_key apply to that peer, so its endpoint, keepalive and
  // allowed networks must follow it.
  std::string r = "set=1\nprivate_key=" + hex(conf.private_key) +
                  "\nreplace_peers=true\npublic_key=" + hex(conf.public_key) +
                  "\nendpoint=" + conf.endpoint.text() + "\nreplace_allowed_ips=true\n";
  // Tests for presence, not value: a configured 0 is still sent.
  if (conf.persistent_keepalive) {
    r += "persistent_keepalive_interval=" + std::to_string(*conf.persistent_keepalive) + "\n";
  }
  for (const ip::Network& net : conf.allowed_ips) r += "allowed_ip=" + net.text() + "\n";
  // The extra line feed makes the empty line that ends the request.
  return r + "\n";
}

}  // namespace vexo::utun
