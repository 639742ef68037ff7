/*
 * Decides which tunnel state may follow another and names the states for the socket and for
 * messages. A transition returns a new state and leaves the current one untouched, so the caller
 * has to store the result. A failure's text travels from the event into the error state and is
 * gone once that state is left.
 */
#include "app/core/tunnel.h"

namespace vexo {

std::optional<TunnelState> TunnelState::next(const TunnelEvent& event) const {
  using E = TunnelEvent::Kind;
  switch (kind_) {
    case Kind::Disconnected:
      if (event.kind == E::Connect) return connecting();
      break;
    case Kind::Connecting:
      if (event.kind == E::Up) return connected();
      if (event.kind == E::Disconnect) return disconnecting();
      if (event.kind == E::Fail) return error(event.message);
      break;
    case Kind::Connected:
      if (event.kind == E::Disconnect) return disconnecting();
      if (event.kind == E::Fail) return error(event.message);
      if (event.kind == E::Reconnect) return reconnecting();
      break;
    case Kind::Disconnecting:
      // Only Down ends a disconnect; a Connect or a Fail that comes in meanwhile is refused.
      if (event.kind == E::Down) return disconnected();
      break;
    case Kind::Reconnecting:
      // A failed attempt while reconnecting is retried by the reconnect loop, not recorded.
      if (event.kind == E::Up) return connected();
      if (event.kind == E::Disconnect) return disconnecting();
      break;
    case Kind::Error:
      if (event.kind == E::Connect) return connecting();
      // Leaving the error state skips Disconnecting, so no Down event is waited for.
      if (event.kind == E::Disconnect) return disconnected();
      break;
  }
  // Each pair of state and event not named above ends here and is refused.
  return std::nullopt;
}

std::string_view TunnelState::json_name() const {
  switch (kind_) {
    case Kind::Disconnected:
      return "disconnected";
    case Kind::Connecting:
      return "connecting";
    case Kind::Connected:
      return "connected";
    case Kind::Disconnecting:
      return "disconnecting";
    case Kind::Reconnecting:
      return "reconnecting";
    case Kind::Error:
      return "error";
  }
  return "";
}

std::string_view TunnelState::diagnostic_name() const {
  switch (kind_) {
    case Kind::Disconnected:
      return "Disconnected";
    case Kind::Connecting:
      return "Connecting";
    case Kind::Connected:
      return "Connected";
    case Kind::Disconnecting:
      return "Disconnecting";
    case Kind::Reconnecting:
      return "Reconnecting";
    case Kind::Error:
      return "Error";
  }
  return "";
}

}  // namespace vexo
