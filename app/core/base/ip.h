// IP addresses, networks and socket addresses: the one reader and printer of address text. Every
// address that reaches a command line, a control socket or a file is parsed here and printed in
// canonical form, never passed on as the text it came in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo::ip {

/// An IPv4 or IPv6 address.
class Address {
 public:
  /// Reads dotted IPv4 (exactly four decimal parts of 0 to 255, no leading zeros) or IPv6 text
  /// (RFC 4291 forms, including an IPv4 tail; no brackets, no zone). Anything else, surrounding
  /// white space and NUL bytes included, is refused.
  static std::optional<Address> parse(std::string_view text);
  /// The IPv4 address with these four bytes, in network order.
  static Address v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

  bool is_v4() const { return v4_; }
  bool is_v6() const { return !v4_; }
  /// 32 or 128.
  int bits() const { return v4_ ? 32 : 128; }
  /// The address bytes in network order; only the first 4 are used for IPv4.
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  /// The canonical text: dotted decimal, or IPv6 in the RFC 5952 form (lower case, the longest
  /// run of zero groups shortened to "::"), without brackets.
  std::string text() const;
  /// The address with every bit after the first `prefix` cleared (`prefix` is clamped to bits()).
  Address masked(int prefix) const;

  friend bool operator==(const Address&, const Address&) = default;

 private:
  Address() = default;
  bool v4_ = true;
  std::array<uint8_t, 16> bytes_{};
};

/// True for dotted IPv4 text, exactly as Address::parse reads it.
bool is_dotted_quad(std::string_view text);

/// An address with a prefix length: "10.64.1.2/32", "::/0". The address keeps its host bits.
struct Network {
  Address address;
  int prefix = 0;

  /// Reads an address, optionally followed by "/" and a decimal prefix length of 0 to 32 (IPv4)
  /// or 0 to 128 (IPv6) without sign or leading zeros. Without one the prefix is the full length.
  static std::optional<Network> parse(std::string_view text);

  /// "address/prefix", the address in canonical form.
  std::string text() const;
  /// The same prefix with the host bits cleared: 10.1.2.3/8 gives 10.0.0.0/8.
  Network masked() const { return {address.masked(prefix), prefix}; }

  friend bool operator==(const Network&, const Network&) = default;
};

/// An address and a port: "203.0.113.7:51820" or "[2001:db8::1]:51820".
struct SocketAddress {
  Address address;
  uint16_t port = 0;

  /// Reads an IPv4 address, ":" and a decimal port of 0 to 65535, or the same with an IPv6
  /// address in square brackets. Host names are refused.
  static std::optional<SocketAddress> parse(std::string_view text);

  /// The canonical text, IPv6 in brackets.
  std::string text() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

}  // namespace vexo::ip
