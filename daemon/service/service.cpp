/*
 * Carries the tunnel through its states around one shared driver and reports them as a status.
 * Events pass through the state machine under the state lock, while slow driver work runs under
 * the ops lock, mostly in threads whose copy of the handle keeps the shared parts alive. The
 * health loop turns repeated failed checks into a reconnect event, and a separate thread then
 * replaces the tunnel until it is up or the state has moved on. Shutdown closes the restart marker
 * first, then waits for running tunnel work before it stops the driver.
 */
#include "daemon/service/service.h"

#include <thread>

#include "daemon/dns/dns.h"
#include "daemon/service/service_internal.h"
#include "daemon/service/service_links.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "vexo/build_settings.h"

namespace vexo::service {
namespace {

using namespace std::chrono_literals;
using Kind = TunnelState::Kind;

/// A stopped site seen again within this time keeps its first time stamp.
constexpr uint64_t kRestampAfterSeconds = 30;

// Error counts as blocking: after a failed bring-up the status goes on reporting a block until the
// state leaves Error.
bool blocking(const TunnelState& state) {
  switch (state.kind()) {
    case Kind::Connecting:
    case Kind::Disconnecting:
    case Kind::Reconnecting:
    case Kind::Error:
      return true;
    case Kind::Disconnected:
    case Kind::Connected:
      return false;
  }
  return false;
}

}  // namespace

uint64_t now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would turn into a huge unsigned number. Fractions are cut off below, so 1,999
  // ms gives 1.
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Service Service::create(std::shared_ptr<TunnelDriver> driver) {
  return create(std::move(driver), Options{});
}

Service Service::create(std::shared_ptr<TunnelDriver> driver, Options options) {
  auto clock = options.clock ? options.clock : system_clock();
  auto warnings = options.warnings_dir.empty() ? links::warnings_dir() : options.warnings_dir;
  auto markers = options.marker_dir ? *options.marker_dir : sys::state_dir();
  Service service(std::make_shared<Shared>(std::move(driver), std::move(clock), options.timing,
                                           std::move(warnings), std::move(markers)));
  if (options.start_health) {
    const Timing& t = service.s_->timing;
    daemon::spawn("health", [service, t] { service.watch(t.health_interval, t.health_threshold); });
  }
  return service;
}

TunnelDriver& Service::driver() const {
  return *s_->driver;
}

std::shared_ptr<account::Account> Service::account() const {
  return s_->account.get().value_or(nullptr);
}

const std::filesystem::path& Service::warnings_dir() const {
  return s_->warnings_dir;
}

std::optional<std::filesystem::path> Service::settings_path() const {
  return s_->settings_path.get();
}

Inner Service::inner() const {
  NamedLock state(s_->state_lock);
  return s_->inner;
}

bool Service::apply(const TunnelEvent& event) const {
  NamedLock state(s_->state_lock);
  return advance(event);
}

// The next state is worked out before Inner changes, so a refused event leaves every field as it
// was.
bool Service::advance(const TunnelEvent& event) const {
  Inner& in = s_->inner;
  auto next = in.state.next(event);
  if (!next) return false;
  if (next->is(Kind::Connected)) {
    const uint64_t t = s_->clock->now().value_or(0);
    in.connected_since = t == 0 ? std::nullopt : std::optional<uint64_t>(t);
  } else {
    in.connected_since.reset();
    // The timer's base is dropped only on Disconnected, so it outlives a reconnect: a connect
    // asked for at 1000 with a 60 minute limit still ends at 4600 when the tunnel was replaced at
    // 3000.
    if (next->is(Kind::Disconnected)) in.connect_requested_at.reset();
  }
  in.state = std::move(*next);
  return true;
}

TunnelState Service::state() const {
  NamedLock state(s_->state_lock);
  return s_->inner.state;
}

ipc::Status Service::status() const {
  NamedLock state(s_->state_lock);
  const Inner& in = s_->inner;
  TunnelDriver& d = *s_->driver;
  ipc::Status st;
  st.state = in.state;
  st.protocol = in.protocol;
  st.blocking = blocking(in.state);
  // The driver's getters in a fixed order; none of them may wait for a bring-up.
  st.kill_switch = d.kill_switch();
  st.kill_switch_enabled = d.kill_switch_enabled();
  st.allow_lan = d.allow_lan();
  st.endpoint = d.endpoint();
  st.country = d.country();
  st.locations = d.locations();
  st.location = d.location();
  st.block_ads = d.block_ads();
  st.block_ads_available = d.block_ads_available();
  st.version = build::kVersion;
  st.warn_threats = d.warn_threats();
  st.warn_threats_available = d.warn_threats_available();
  st.stopped = in.stopped;
  st.warning_certificate = links::browser_warnings();
  st.simulated = d.simulated();
  st.always_require = d.always_require();
  st.always_require_available = d.always_require_available();
  st.connected_since = in.connected_since;
  st.auto_connect = in.auto_connect;
  st.disconnect_after = in.disconnect_after;
  // Requested at 1000 with 10 minutes gives 1600. With either value missing, disconnect_at stays
  // unset and the timer loop in watch is not entered.
  if (in.connect_requested_at && in.disconnect_after) {
    st.disconnect_at = *in.connect_requested_at + 60 * uint64_t{*in.disconnect_after};
  }
  account_status(st);
  return st;
}

void Service::watch(std::chrono::milliseconds interval, unsigned threshold) const {
  Clock& clock = *s_->clock;
  unsigned unhealthy = 0;
  for (;;) {
    clock.sleep_for(interval);
    // The disconnect timer: keep asking until the tunnel is down (the answer may be "nothing to
    // disconnect" while a tear-down runs).
    ipc::Status st = status();
    while (st.disconnect_at && clock.now().value_or(0) >= *st.disconnect_at) {
      (void)handle(ipc::Request{ipc::Request::Disconnect{}});
      clock.sleep_for(interval);
      st = status();
    }
    if (!state().is(Kind::Connected)) {
      unhealthy = 0;
      continue;
    }
    if (s_->driver->healthy()) {
      unhealthy = 0;
      continue;
    }
    // Only failures in a row count: with the defaults, the third failed check, 5 s apart, asks for
    // a reconnect.
    if (++unhealthy < threshold) continue;
    if (!apply(TunnelEvent::reconnect())) continue;  // try again at the next unhealthy check
    start_reconnect_thread(interval);
    unhealthy = 0;
  }
}

void Service::start_reconnect_thread(std::chrono::milliseconds first_delay) const {
  Service self = *this;
  daemon::spawn("reconnect", [self, first_delay] { self.reconnect(first_delay); });
}

// The first attempt starts at once; the delay is waited out only after a failure. From 2 s the
// waits are 2, 4, 8, 16 and then 30 s with the default limit.
void Service::reconnect(std::chrono::milliseconds first_delay) const {
  Clock& clock = *s_->clock;
  auto delay = first_delay;
  for (;;) {
    {
      NamedLock ops(s_->ops_lock);
      // Checked after the ops lock is taken, since a disconnect or a stop may have come while this
      // thread waited for it. The lock is let go before the wait below, so a disconnect's worker
      // can run between attempts.
      if (s_->stopping || !state().is(Kind::Reconnecting)) return;
      s_->driver->drop_tunnel();
      Protocol protocol;
      {
        NamedLock state(s_->state_lock);
        protocol = s_->inner.protocol;
      }
      auto up = s_->driver->bring_up(protocol);
      if (up) {
        // Refused if a disconnect came during the bring-up; its worker is then waiting for the ops
        // lock and takes the tunnel down.
        apply(TunnelEvent::up());
        return;
      }
      daemon::log_line("reconnect failed: " + up.error());
    }
    // Wait out the delay, leaving at once when a disconnect ends the reconnect.
    const auto start = clock.monotonic();
    for (;;) {
      if (!state().is(Kind::Reconnecting)) return;
      const auto waited = clock.monotonic() - start;
      if (waited >= delay) break;
      clock.sleep_for(std::min(s_->timing.reconnect_poll, delay - waited));
    }
    delay = std::min(delay * 2, s_->timing.longest_reconnect_delay);
  }
}

void Service::shutdown() const {
  if (!s_->driver->simulated()) {
    NamedLock state(s_->state_lock);
    links::clear_connected(s_->marker_dir);
    s_->markers_closed = true;
  }
  // A bring-up waiting for its handshake need not run out its time.
  s_->driver->stopping();
  // Wait, within bounds, for a bring-up or tear-down in progress, so that the driver's shutdown
  // never meets half-applied network state; afterwards no worker starts tunnel work.
  std::optional<NamedLock> ops;
  const auto deadline = std::chrono::steady_clock::now() + s_->timing.stop_waits_for_ops;
  for (;;) {
    ops.emplace(s_->ops_lock, std::try_to_lock);
    if (ops->owns()) break;
    ops.reset();
    if (std::chrono::steady_clock::now() >= deadline) {
      daemon::log_line("stopping while the tunnel is still changing");
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Workers test this flag after taking the ops lock, so one queued behind the shutdown returns
  // without touching the driver.
  s_->stopping = true;
  s_->driver->shutdown();
}

void Service::stopped_site(std::string_view domain) const {
  const uint64_t t = s_->clock->now().value_or(0);
  NamedLock state(s_->state_lock);
  auto& stopped = s_->inner.stopped;
  if (stopped && stopped->domain == domain) {
    // A clock set back gives age 0 instead of an unsigned wrap. First stopped at 100, the same
    // site keeps 100 when seen at 120 and is stamped anew at 130.
    const uint64_t age = t >= stopped->at ? t - stopped->at : 0;
    if (age < kRestampAfterSeconds) return;
  }
  stopped = ipc::StoppedSite{std::string(domain), t};
}

Outcome Service::allow_site(std::string_view domain) const {
  if (!dns::valid_host(domain)) return Err(std::string("not a site name"));
  auto allowed = s_->driver->allow_site(std::string(domain));
  if (!allowed) return allowed;
  NamedLock state(s_->state_lock);
  auto& stopped = s_->inner.stopped;
  // The driver call ran without the state lock, so another site may have been stopped meanwhile;
  // that newer record stays.
  if (stopped && stopped->domain == domain) stopped.reset();
  return {};
}

}  // namespace vexo::service
