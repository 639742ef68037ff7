// JSON forms of the protocol and the tunnel state.
#include "app/core/ipc/ipc.h"

namespace vexo::json {

namespace {

std::string unknown_variant(std::string_view name, std::string_view expected) {
  std::string out = "unknown variant `";
  out.append(name);
  out += "`, expected ";
  out.append(expected);
  return out;
}

// These lists end the refusal messages and are kept by hand: a name added to the lookups below has
// to be added here too.
constexpr std::string_view kProtocolNames = "`wireguard` or `openvpn`";
constexpr std::string_view kStateNames =
    "one of `disconnected`, `connecting`, `connected`, `disconnecting`, `reconnecting`, `error`";

// The comparison is exact, so "WireGuard" gives nullopt and the caller refuses it.
std::optional<Protocol> protocol_named(std::string_view s) {
  if (s == "wireguard") return Protocol::WireGuard;
  if (s == "openvpn") return Protocol::OpenVPN;
  return std::nullopt;
}

// "error" is left out because it needs a message. Both callers deal with it first; otherwise it
// would be refused as unknown by a text that lists it as expected.
std::optional<TunnelState> unit_state_named(std::string_view s) {
  if (s == "disconnected") return TunnelState::disconnected();
  if (s == "connecting") return TunnelState::connecting();
  if (s == "connected") return TunnelState::connected();
  if (s == "disconnecting") return TunnelState::disconnecting();
  if (s == "reconnecting") return TunnelState::reconnecting();
  return std::nullopt;
}

// The map form of an enumeration, {"variant": value}: exactly one member. Calls
// `variant(name, value_parser)` for it. The number of members is checked before the name or the
// value, so a map of two members fails as such whatever they hold.
template <class F>
void read_single_key_map(Parser& p, F&& variant) {
  // Counting runs on a copy, so `p` still stands before the opening brace and the map can be read
  // again from there.
  Parser probe = p;
  size_t count = 0;
  {
    LiveMembers all(probe);
    while (all.next()) {
      all.skip_value();
      ++count;
    }
  }
  if (count != 1) p.fail("invalid value: map, expected map with a single key");
  LiveMembers members(p);
  // The count was 1, so this call is sure to find the member and its result needs no check.
  members.next();
  variant(members.key(), members.value());
  members.next();  // the closing brace
}

}  // namespace

void read(Parser& p, Protocol& out) {
  Token t = p.peek();
  if (t == Token::kString) {
    std::string scratch;
    std::string_view s = p.read_string(scratch);
    auto found = protocol_named(s);
    if (!found) p.fail(unknown_variant(s, kProtocolNames));
    out = *found;
  } else if (t == Token::kObject) {
    read_single_key_map(p, [&](std::string_view key, Parser& value) {
      // {"openvpn":null} means the same as "openvpn". The name is judged before the value, so
      // {"ipsec":1} is an unknown variant and not a wrong type.
      auto found = protocol_named(key);
      if (!found) p.fail(unknown_variant(key, kProtocolNames));
      if (value.peek() != Token::kNull) value.invalid_type("unit");
      value.read_null();
      out = *found;
    });
  } else {
    p.invalid_type("string or map");
  }
}

void write(Writer& w, Protocol p) {
  // The name written has to be one that protocol_named accepts, or the message could not be read
  // back.
  w.string(socket_name(p));
}

void read(Parser& p, TunnelState& out) {
  Token t = p.peek();
  if (t == Token::kString) {
    std::string scratch;
    std::string_view s = p.read_string(scratch);
    // The name is known, but the string form has no room for the error's message, so it gets a
    // refusal of its own.
    if (s == "error") p.fail("invalid type: unit variant, expected newtype variant");
    auto found = unit_state_named(s);
    if (!found) p.fail(unknown_variant(s, kStateNames));
    out = *found;
  } else if (t == Token::kObject) {
    read_single_key_map(p, [&](std::string_view key, Parser& value) {
      // The one state whose value is a string and not null, as in {"error":"timed out"}. It
      // returns early because the null check below would refuse that string.
      if (key == "error") {
        std::string message;
        read(value, message);
        out = TunnelState::error(std::move(message));
        return;
      }
      auto found = unit_state_named(key);
      if (!found) p.fail(unknown_variant(key, kStateNames));
      if (value.peek() != Token::kNull) value.invalid_type("unit");
      value.read_null();
      out = *found;
    });
  } else {
    p.invalid_type("string or map");
  }
}

void write(Writer& w, const TunnelState& s) {
  // Mirrors the reader: an error goes out as a map of one member that carries its message, and the
  // other states as a plain string.
  if (s.is(TunnelState::Kind::Error)) {
    w.begin_object();
    w.key("error");
    w.string(s.message());
    w.end_object();
  } else {
    w.string(s.json_name());
  }
}

}  // namespace vexo::json
