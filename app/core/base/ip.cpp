/*
 * Turns addresses, networks and address-with-port pairs into values and back into text.
 * Address::parse does the groundwork: the network and socket parsers split their text at a
 * separator, hand it the address part and check the number themselves. The raw bytes share one
 * array for both families, and v4_ tells how to read them. Text that does not fit gives an empty
 * optional.
 */
#include "app/core/base/ip.h"

#include <arpa/inet.h>

#include <cstring>

namespace vexo::ip {
namespace {

// INET6_ADDRSTRLEN counts the closing NUL, so the longest text and its terminator exactly fill the
// buffer in parse.
constexpr size_t kLongestV6Text = INET6_ADDRSTRLEN - 1;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// A decimal number of at most `max`, no sign, no leading zero (except "0" itself).
std::optional<unsigned> small_decimal(std::string_view s, unsigned max) {
  // Five digits at most keep the value under 100000, so the sum below cannot overflow. "08" is
  // refused for its leading zero.
  if (!all_digits(s) || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  if (v > max) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Address> Address::parse(std::string_view text) {
  // inet_pton reads a C string: a NUL inside would hide what follows it.
  if (text.empty() || text.size() > kLongestV6Text || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  char buffer[kLongestV6Text + 1];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  Address a;
  // glibc's inet_pton takes exactly four decimal parts of 0-255 for IPv4, without leading zeros,
  // and refuses zones and brackets for IPv6.
  if (::inet_pton(AF_INET, buffer, a.bytes_.data()) == 1) {
    a.v4_ = true;
    return a;
  }
  if (::inet_pton(AF_INET6, buffer, a.bytes_.data()) == 1) {
    a.v4_ = false;
    return a;
  }
  return std::nullopt;
}

bool is_dotted_quad(std::string_view text) {
  const auto address = Address::parse(text);
  return address && address->is_v4();
}

Address Address::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Address r;
  r.bytes_[0] = a;
  r.bytes_[1] = b;
  r.bytes_[2] = c;
  r.bytes_[3] = d;
  return r;
}

std::string Address::text() const {
  // Sized for the longer family, so inet_ntop has room for either.
  char buffer[INET6_ADDRSTRLEN];
  ::inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), buffer, sizeof buffer);
  return buffer;
}

Address Address::masked(int prefix) const {
  Address r = *this;
  const int n = bits() / 8;
  for (int i = 0; i < n; ++i) {
    const int keep = prefix - i * 8;
    if (keep >= 8) continue;
    r.bytes_[static_cast<size_t>(i)] &= keep <= 0 ? 0 : static_cast<uint8_t>(0xff << (8 - keep));
  }
  return r;
}

std::optional<Network> Network::parse(std::string_view text) {
  const size_t slash = text.find('/');
  // Without a slash, npos makes substr take the whole text.
  auto address = Address::parse(text.substr(0, slash));
  if (!address) return std::nullopt;
  if (slash == std::string_view::npos) return Network{*address, address->bits()};
  auto prefix = small_decimal(text.substr(slash + 1), static_cast<unsigned>(address->bits()));
  if (!prefix) return std::nullopt;
  // The address is kept as written, bits beyond the prefix included; masked() is what clears them.
  return Network{*address, static_cast<int>(*prefix)};
}

std::string Network::text() const {
  return address.text() + "/" + std::to_string(prefix);
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  // The last colon separates the port, as IPv6 has colons of its own: "[::1]:80" splits into
  // "[::1]" and "80". In "::1:80" the host becomes a bare "::1", which the bracket rule refuses.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  auto address = Address::parse(host);
  // IPv6 needs its brackets, IPv4 must not have them.
  if (!address || address->is_v6() != bracketed) return std::nullopt;
  // Unlike a network's prefix, a port may have leading zeros: "0080" is 80. Port 0 passes too.
  if (!all_digits(port_text) || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) port = port * 10 + static_cast<unsigned>(c - '0');
  if (port > 65535) return std::nullopt;
  return SocketAddress{*address, static_cast<uint16_t>(port)};
}

std::string SocketAddress::text() const {
  const std::string a = address.text();
  return (address.is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(port);
}

}  // namespace vexo::ip
