// Service::handle: one request in, one answer out. Every refusal is an error answer; most
// commands answer with a fresh status.
#include <type_traits>

#include "daemon/service/service.h"
#include "daemon/service/service_internal.h"
#include "daemon/service/service_links.h"
#include "daemon/threads.h"

namespace vexo::service {
namespace {

using Kind = TunnelState::Kind;
using R = ipc::Request;

constexpr uint32_t kLongestTimerMinutes = 7 * 24 * 60;

ipc::Response error(std::string message) {
  return ipc::Response::error(std::move(message));
}

// True when T is the same type as one of U: for int against long and int the fold is false ||
// true. An empty list gives false.
template <class T, class... U>
constexpr bool is_one_of = (std::is_same_v<T, U> || ...);

}  // namespace

// The branch is picked at compile time for each command type. A new command without a branch of
// its own reaches the static_assert at the end and stops the build until it is dealt with.
ipc::Response Service::handle(const ipc::Request& request) const {
  return std::visit(
      [&](const auto& cmd) -> ipc::Response {
        using T = std::decay_t<decltype(cmd)>;
        TunnelDriver& d = *s_->driver;
        if constexpr (std::is_same_v<T, R::Status>) {
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::Connect>) {
          return connect(cmd.protocol);
        } else if constexpr (std::is_same_v<T, R::Disconnect>) {
          return disconnect();
        } else if constexpr (std::is_same_v<T, R::SetAllowLan>) {
          // A refused setter returns before after_setting, so it neither reconnects nor saves the
          // settings. The setters below do the same.
          if (auto r = d.set_allow_lan(cmd.allow); !r) return error(r.error());
          return after_setting(d.allow_lan_reconnects());
        } else if constexpr (std::is_same_v<T, R::SelectLocation>) {
          if (auto r = d.select_location(cmd.id); !r) return error(r.error());
          return after_setting(true);
        } else if constexpr (std::is_same_v<T, R::SetBlockAds>) {
          if (auto r = d.set_block_ads(cmd.block); !r) return error(r.error());
          return after_setting(true);
        } else if constexpr (std::is_same_v<T, R::SetWarnThreats>) {
          if (auto r = d.set_warn_threats(cmd.warn); !r) return error(r.error());
          return after_setting(true);
        } else if constexpr (std::is_same_v<T, R::AllowSite>) {
          if (auto r = allow_site(cmd.domain); !r) return error(r.error());
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::SetBrowserWarnings>) {
          if (auto r = links::set_browser_warnings(cmd.on, s_->warnings_dir); !r) {
            return error(r.error());
          }
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::SetAlwaysRequire>) {
          return set_always_require(cmd.on);
        } else if constexpr (std::is_same_v<T, R::SetAutoConnect>) {
          {
            // The lock's scope ends before after_setting, whose status call takes the state lock
            // again.
            NamedLock state(s_->state_lock);
            s_->inner.auto_connect = cmd.on;
          }
          return after_setting(false);
        } else if constexpr (std::is_same_v<T, R::SetDisconnectAfter>) {
          // A missing value is let through and turns the timer off; 0 and 10,081 are refused, 1
          // and 10,080 accepted.
          if (cmd.minutes && (*cmd.minutes < 1 || *cmd.minutes > kLongestTimerMinutes)) {
            return error("the timer is 1 minute to 7 days");
          }
          {
            NamedLock state(s_->state_lock);
            // The limit counts from the connect request, not from now. With a connect at 1000,
            // setting 10 minutes at 2000 gives 1600, already past, so the health loop disconnects
            // on its next round.
            s_->inner.disconnect_after = cmd.minutes;
          }
          return after_setting(false);
        } else if constexpr (std::is_same_v<T, R::InstallUpdate>) {
          return install_update();
        } else {
          static_assert(
              is_one_of<T, R::SignIn, R::CreateAccount, R::SignOut, R::AccountInfo, R::RemoveDevice,
                        R::DeleteAccount, R::RotateNumber, R::CreateInvoice, R::InvoiceStatus>);
          if (!account()) return error("accounts are not available in this build");
          return handle_account(request);
        }
      },
      request.command);
}

ipc::Response Service::after_setting(bool reconnects) const {
  // When the state machine refuses the event, no thread starts and the setting is just saved. The
  // delay passed on is the wait after a failed first attempt, not before it.
  if (reconnects && apply(TunnelEvent::reconnect())) {
    start_reconnect_thread(s_->timing.setting_reconnect_delay);
  }
  save_settings();
  return ipc::Response{status()};
}

ipc::Response Service::connect(Protocol protocol) const {
  // Runs outside the state lock, since it may refresh the account first.
  if (auto refusal = paid_time_refusal()) return error(*refusal);
  {
    // The check and the move to Connecting are one critical section, so of two connects at the
    // same moment exactly one is accepted; the restart marker is written in it too, so that no
    // disconnect can come between the two.
    NamedLock state(s_->state_lock);
    Inner& in = s_->inner;
    auto next = in.state.next(TunnelEvent::connect());
    if (!next) return error("already connected or busy");
    in.state = std::move(*next);
    in.protocol = protocol;
    in.connected_since.reset();
    in.connect_requested_at = s_->clock->now().value_or(0);
    if (!s_->driver->simulated() && !s_->markers_closed) {
      links::mark_connected(s_->marker_dir, display_name(protocol));
    }
  }
  Service self = *this;
  daemon::spawn("connect", [self, protocol] { self.connect_worker(protocol); });
  // The answer does not wait for the bring-up, so it normally shows Connecting.
  return ipc::Response{status()};
}

void Service::connect_worker(Protocol protocol) const {
  NamedLock ops(s_->ops_lock);
  if (s_->stopping) return;
  auto up = s_->driver->bring_up(protocol);
  // Refused when a disconnect moved the state on meanwhile; that disconnect's worker follows.
  if (up) {
    apply(TunnelEvent::up());
  } else {
    apply(TunnelEvent::fail(up.error()));
  }
}

// There are two ways down. From Error the driver is torn down right here, before the state
// changes; from a state that moves to Disconnecting, a worker thread does it.
ipc::Response Service::disconnect() const {
  links::forget_opened();
  const TunnelState seen = state();
  if (!seen.next(TunnelEvent::disconnect())) {
    return error("nothing to disconnect (" + std::string(seen.diagnostic_name()) + ")");
  }
  if (seen.is(Kind::Error)) {
    NamedLock ops(s_->ops_lock);
    if (!s_->stopping) s_->driver->tear_down();
  }
  {
    NamedLock state(s_->state_lock);
    // The state may have moved since it was read into seen, so the event is tested again under the
    // lock; the marker is removed only with an accepted change.
    if (advance(TunnelEvent::disconnect()) && !s_->driver->simulated()) {
      links::clear_connected(s_->marker_dir);
    }
  }
  ipc::Status st = status();
  if (st.state.is(Kind::Disconnecting)) {
    Service self = *this;
    daemon::spawn("disconnect", [self] { self.disconnect_worker(); });
  }
  return ipc::Response{std::move(st)};
}

void Service::disconnect_worker() const {
  NamedLock ops(s_->ops_lock);
  if (s_->stopping) return;
  // Holding the ops lock means no bring-up is running now. The down event follows the tear-down,
  // so the state does not show Disconnected while this call is still at work.
  s_->driver->tear_down();
  apply(TunnelEvent::down());
}

ipc::Response Service::set_always_require(bool on) const {
  {
    NamedLock ops(s_->ops_lock);
    if (s_->stopping) return error("the VEXO service is stopping");
    if (auto r = s_->driver->set_always_require(on); !r) return error(r.error());
    // Still under the ops lock, so no bring-up can start between the check and idle. Taking the
    // state lock inside it keeps the lock order.
    if (state().is(Kind::Disconnected)) s_->driver->idle();
  }
  save_settings();
  return ipc::Response{status()};
}

ipc::Response Service::install_update() const {
  const ipc::Status st = status();
  std::optional<std::string> reconnect;
  // State and protocol come from one status, so they belong together. Only a Connected tunnel
  // passes its protocol name on; while Connecting or Reconnecting, none is passed.
  if (st.state.is(Kind::Connected)) reconnect = std::string(display_name(st.protocol));
  auto installed = links::install_update(std::move(reconnect));
  if (!installed) return error(installed.error());
  return ipc::Response{ipc::Response::Updating{installed.value()}};
}

}  // namespace vexo::service
