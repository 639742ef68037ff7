// Checks on the server list: each server's fields, unique ids, and the coming countries.
#include <arpa/inet.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/core/api/api.h"
#include "app/core/base/text.h"

namespace vexo::api {
namespace {

// Decides which servers and coming countries from the account service's list reach the rest of the
// program. check_server_list walks the servers in order and stops at the first failure, calling
// validate and then testing for a repeated id. The two kinds of entry are treated differently: one
// bad server refuses the whole list, while a bad coming country is left out. Failure texts pass
// the id through quote_id, because an id that has just been refused can hold arbitrary bytes.
bool ip_address(const std::string& text) {
  // inet_pton reads a C string: a NUL inside would hide whatever follows it.
  if (text.find('\0') != std::string::npos) return false;
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The code points of `s`; the JSON reader only produces valid UTF-8, but a stray byte would count
// as one code point of its own value.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = text::decode_utf8(s, i, cp);
    out.push_back(n == 0 ? static_cast<unsigned char>(s[i]) : cp);
    // An undecodable byte still advances by one, otherwise the loop would not end.
    i += n == 0 ? 1 : n;
  }
  return out;
}

bool control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool valid_name(std::string_view name) {
  // The limit here is 64 bytes of UTF-8, whereas valid_coming_name counts code points.
  if (name.empty() || name.size() > 64) return false;
  for (char32_t c : code_points(name)) {
    if (control(c)) return false;
  }
  return true;
}

bool valid_coming_name(std::string_view name) {
  std::vector<char32_t> points = code_points(name);
  size_t begin = 0, end = points.size();
  while (begin < end && text::is_unicode_space(points[begin])) ++begin;
  while (end > begin && text::is_unicode_space(points[end - 1])) --end;
  // A name of spaces alone trims to nothing, so begin meets end and it is refused.
  if (begin == end || end - begin > 40) return false;
  for (size_t i = begin; i < end; ++i) {
    if (control(points[i])) return false;
  }
  return true;
}

bool valid_code(std::string_view code) {
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

}  // namespace

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 15) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_key(std::string_view key) {
  if (key.size() != 44) return false;
  auto bytes = base64_decode(key);
  // The decoded size is needed as well: 31, 32 and 33 bytes all encode to 44 characters.
  return bytes && bytes->size() == 32;
}

std::string quote_id(std::string_view id) {
  std::string out = "\"";
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    // The C1 controls U+0080 to U+009F, UTF-8 C2 80 to C2 9F, are escaped like the C0 ones.
    const auto next = i + 1 < id.size() ? static_cast<unsigned char>(id[i + 1]) : 0;
    if (static_cast<unsigned char>(c) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", next);
      out += escaped;
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would compare as negative and
        // be escaped, breaking UTF-8 letters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

Result<void, std::string> Server::validate() const {
  auto bad = [this](const char* what) { return Err("server " + quote_id(id) + ": bad " + what); };
  if (!valid_id(id)) return bad("id");
  for (const std::string* address : {&host, &dns}) {
    if (!ip_address(*address)) return bad("address");
  }
  for (const auto* address : {&blocking_dns, &ads_only_dns, &plain_dns}) {
    // An absent resolver is skipped, but one that is present and empty is a bad address.
    if (*address && !ip_address(**address)) return bad("address");
  }
  if (!valid_key(public_key)) return bad("key");
  for (const std::string* name : {&country, &country_code, &city}) {
    if (!valid_name(*name)) return bad("name");
  }
  if (port == 0) return bad("port");
  return Ok();
}

Result<ServerList, std::string> check_server_list(List list) {
  std::set<std::string> seen;
  for (const Server& server : list.servers) {
    if (auto valid = server.validate(); !valid) return Err(valid.error());
    if (!seen.insert(server.id).second) return Err("server " + quote_id(server.id) + " twice");
  }
  return ServerList{std::move(list.servers), coming_countries(list.coming)};
}

std::vector<ipc::Country> coming_countries(const std::vector<ipc::Country>& countries) {
  constexpr size_t kMostCountries = 60;
  std::vector<ipc::Country> passed;
  std::set<std::string> codes;
  for (const ipc::Country& country : countries) {
    if (passed.size() == kMostCountries) break;
    // Validity comes before the code is recorded, so a refused entry does not block a later good
    // one with the same code.
    if (!valid_code(country.code) || !valid_coming_name(country.name)) continue;
    if (!codes.insert(country.code).second) continue;
    // The country is passed on as received; trimming served the length check alone.
    passed.push_back(country);
  }
  return passed;
}

}  // namespace vexo::api
