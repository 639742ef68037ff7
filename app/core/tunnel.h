// The tunnel state and its transition function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vexo {

/// What moves the tunnel from one state to the next.
struct TunnelEvent {
  enum class Kind { Connect, Up, Disconnect, Down, Fail, Reconnect };
  Kind kind;
  std::string message;  // only for Fail: the driver's failure text

  static TunnelEvent connect() { return {Kind::Connect, {}}; }
  static TunnelEvent up() { return {Kind::Up, {}}; }
  static TunnelEvent disconnect() { return {Kind::Disconnect, {}}; }
  static TunnelEvent down() { return {Kind::Down, {}}; }
  static TunnelEvent fail(std::string m) { return {Kind::Fail, std::move(m)}; }
  static TunnelEvent reconnect() { return {Kind::Reconnect, {}}; }
};

class TunnelState {
 public:
  enum class Kind { Disconnected, Connecting, Connected, Disconnecting, Reconnecting, Error };

  TunnelState() = default;
  static TunnelState disconnected() { return TunnelState(Kind::Disconnected); }
  static TunnelState connecting() { return TunnelState(Kind::Connecting); }
  static TunnelState connected() { return TunnelState(Kind::Connected); }
  static TunnelState disconnecting() { return TunnelState(Kind::Disconnecting); }
  static TunnelState reconnecting() { return TunnelState(Kind::Reconnecting); }
  static TunnelState error(std::string message) {
    return TunnelState(Kind::Error, std::move(message));
  }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  /// The error message; empty for the other states.
  const std::string& message() const { return message_; }

  /// The state that follows `event`, or none when the event is refused in this state.
  std::optional<TunnelState> next(const TunnelEvent& event) const;

  /// The JSON name of a unit state ("connecting"); "error" for the error state.
  std::string_view json_name() const;
  /// The member name of a unit state ("Connecting"), used in refusal texts; "Error" for errors.
  std::string_view diagnostic_name() const;

  friend bool operator==(const TunnelState&, const TunnelState&) = default;

 private:
  explicit TunnelState(Kind k, std::string m = {}) : kind_(k), message_(std::move(m)) {}
  Kind kind_ = Kind::Disconnected;
  std::string message_;
};

}  // namespace vexo
