#include "daemon/account/account_files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "app/core/base/text.h"

namespace vexo::account {
namespace {

constexpr std::array<std::string_view, 4> kKeys = {"number", "token", "paid_until", "address"};

/// An unsigned 64-bit decimal: an optional single "+", then one or more ASCII digits only.
std::optional<uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The code point of the UTF-8 sequence at the start of `s` and its length; length 0 when the
/// first byte does not start a sequence that fits.
std::pair<uint32_t, size_t> first_code_point(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return {lead, 1};
  const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || len > s.size()) return {0, 0};
  uint32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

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
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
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
  const auto paid_until = parse_u64(*values[2]);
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

bool dotted_ipv4(std::string_view text) {
  // inet_pton reads a C string: a NUL inside would hide whatever follows it.
  if (text.size() > 15 || text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  in_addr addr{};
  // glibc's inet_pton takes exactly four decimal parts of 0-255, without leading zeros.
  return ::inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(text);
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty()) {
    auto [cp, len] = first_code_point(text);
    if (len == 0 || !text::is_unicode_space(cp)) break;
    text.remove_prefix(len);
  }
  return text::trim_end_space(text);
}

bool has_conf_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot + 1) == "conf";
}

}  // namespace vexo::account
