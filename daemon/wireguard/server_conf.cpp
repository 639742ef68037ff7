/*
 * Turns a WireGuard configuration file into an immutable, shared server record, and finds the
 * interface its tunnel runs on. Loading checks readability, encoding, file name and endpoint in
 * that order and fails at the first problem, while missing or malformed metadata just leaves its
 * field empty. Metadata comes from "# key = value" comments and the default resolver from the real
 * DNS setting, so the same text serves both the tunnel and the server lists. The interface name is
 * not part of the record: it is read from the device's name file at each call.
 */
#include "daemon/wireguard/server_conf.h"

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/sys.h"
#include "daemon/utun/conf.h"

namespace vexo::wireguard {
namespace {

// A configuration is a few hundred bytes; this bounds what a planted or runaway file can cost.
constexpr size_t kMostConfigBytes = 1 << 20;
constexpr size_t kMostNameFileBytes = 64;

// Just the first non-empty value of the key is tried; if it is not an address the result is none,
// even when a later comment has a valid one.
std::optional<ip::Address> address_comment(std::string_view text, std::string_view key) {
  auto value = comment(text, key);
  if (!value) return std::nullopt;
  return ip::Address::parse(*value);
}

std::optional<ip::Address> first_dns(std::string_view text) {
  for (std::string_view line : text::lines(text)) {
    auto s = utun::setting(line);
    if (!s || !text::equal_ascii_case(s->key, "dns")) continue;
    std::string_view value = s->value;
    while (true) {
      const size_t comma = value.find(',');
      if (auto a = ip::Address::parse(text::trim_space(value.substr(0, comma)))) return a;
      // Must come before the remove_prefix: npos + 1 is 0, so the last entry would be parsed again
      // without end.
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<SharedServer, std::string> ServerConf::load(const std::filesystem::path& path) {
  auto bytes = files::read_file(path, kMostConfigBytes);
  if (!bytes) {
    return Err("cannot read " + sys::path_text(path) + ": " + bytes.error().text());
  }
  if (!text::valid_utf8(*bytes)) {
    return Err("cannot read " + sys::path_text(path) + ": the file is not UTF-8 text");
  }
  // The stem becomes the id and part of the run copy's and name file's paths, hence the check that
  // it is a valid interface name.
  const std::string stem = path.stem().string();
  if (!text::interface_name(stem) || path.extension() != ".conf") {
    return Err(
        std::string("the config file name must be a valid interface name, e.g. vexo-test.conf"));
  }
  auto endpoint = utun::find_endpoint(*bytes).endpoint;
  if (!endpoint) {
    return Err(
        std::string("the config needs Endpoint = <ip>:<port> (an IP address, not a hostname)"));
  }
  auto conf = std::make_shared<ServerConf>();
  conf->path = path;
  conf->id = stem;
  conf->run_path = sys::run_dir() / (stem + ".conf");
  conf->endpoint = *endpoint;
  conf->country = comment(*bytes, "country");
  conf->country_code = comment(*bytes, "country code");
  if (conf->country_code) {
    const std::string& c = *conf->country_code;
    // Exactly two capital ASCII letters: "DE" stays, "de" or "DEU" is dropped, and the server
    // still loads without a code.
    if (c.size() != 2 || c[0] < 'A' || c[0] > 'Z' || c[1] < 'A' || c[1] > 'Z') {
      conf->country_code.reset();
    }
  }
  conf->city = comment(*bytes, "city");
  conf->default_dns = first_dns(*bytes);
  conf->blocking_dns = address_comment(*bytes, "blocking dns");
  conf->ads_only_dns = address_comment(*bytes, "ads only dns");
  conf->plain_dns = address_comment(*bytes, "plain dns");
  // Moved last, because the lookups above read from these bytes.
  conf->text = std::move(*bytes);
  return SharedServer(std::move(conf));
}

bool valid_utun_name(std::string_view name) {
  // Five bytes is "utun" with one digit, so a bare "utun" fails; with the upper limit of 15,
  // "utun" can be followed by at most 11 digits.
  if (name.size() < 5 || name.size() > 15 || !name.starts_with("utun")) return false;
  return name.substr(4).find_first_not_of("0123456789") == std::string_view::npos;
}

// A missing, unreadable or oddly filled name file gives the id, so callers always get a name,
// though not proof that the tunnel runs.
std::string ServerConf::real_iface(const std::filesystem::path& run_dir) const {
  auto bytes = files::read_file(run_dir / (id + ".name"), kMostNameFileBytes);
  if (!bytes) return id;
  const std::string_view name = text::trim_space(*bytes);
  return valid_utun_name(name) ? std::string(name) : id;
}

ipc::Location ServerConf::location() const {
  return {id, country, city, country_code};
}

std::vector<std::string> without_dns(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view line : text::lines(text)) {
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos &&
        text::equal_ascii_case(text::trim_space(line.substr(0, eq)), "dns")) {
      continue;
    }
    kept.emplace_back(line);
  }
  return kept;
}

std::optional<std::string> comment(std::string_view text, std::string_view key) {
  for (std::string_view line : text::lines(text)) {
    line = text::trim_space(line);
    if (!line.starts_with('#')) continue;
    line.remove_prefix(1);
    // A second "#" switches the metadata off: "## city = Oslo" is ignored.
    if (line.starts_with('#')) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!text::equal_ascii_case(text::trim_space(line.substr(0, eq)), key)) continue;
    // Only the first "=" splits, so "# city = a=b" gives "a=b". An empty value does not end the
    // search; a later line with the same key can still supply one.
    const std::string_view value = text::trim_space(line.substr(eq + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace vexo::wireguard
