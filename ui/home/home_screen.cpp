/*
 * Turns the daemon's answers into the texts and actions that the layouts and the tray show. Polls
 * and user actions go through run(), which numbers them and hands the newest one's answer to
 * applyView(); that stores the view, calls rebuild() and starts the follow-up work. look() and
 * power() keep nothing and derive their result from the view, the outage flag and the account.
 * Answers from clients and dialogs can arrive after disposal, so their callbacks test a Presence
 * watch before they touch the screen. Polling and the tray begin with start(), not with the
 * constructor.
 */
#include "ui/home/home_screen.h"

#include <cstdio>
#include <exception>

#include "ui/locations/location.h"
#include "ui/models/texts.h"
#include "ui/settings/settings_page.h"

namespace vexo::ui {
namespace {

using std::chrono::milliseconds;

constexpr int64_t kDay = 86'400;
constexpr int64_t kStopFreshness = 60;      // a stopped site older than this gets no dialog
constexpr int64_t kExposureFreshness = 60;  // an exposure answer younger than this is kept
// Thirty reads with half a second after each bound the wait for an updated service to about 15
// seconds, plus the time the reads take.
constexpr int kReconnectReads = 30;
constexpr milliseconds kReconnectWait{500};

// An absent view matches no state, so callers need no null test of their own.
bool is(const std::optional<TunnelView>& v, const char* state) {
  return v && v->state == state;
}

/// The present parts joined by ", ".
std::string joined(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  std::string out = a.value_or("");
  if (b) out += (out.empty() ? "" : ", ") + *b;
  return out;
}

}  // namespace

/// The tray's toggle as this screen sets it, so that a screen can tell whether it still holds
/// the tray after a newer screen took it over.
struct HomeScreen::ToggleHandler {
  // ownsTray() compares this pointer after std::function::target has recovered the handler by its
  // type, which needs a named type rather than a lambda.
  HomeScreen* owner;
  void operator()() const { owner->pressPower(); }
};

TrayStatus signedOutTray() {
  return TrayStatus{"signed_out", "Not signed in", {}, {}};
}

std::string clockText(int64_t seconds) {
  // The difference turns negative when the clock is set back after the connection began; it then
  // reads as zero.
  if (seconds < 0) seconds = 0;
  char out[32];
  // Hours do not wrap at a day: 3725 gives 01:02:05 (3725 / 60 = 62, 62 % 60 = 2) and 360000 gives
  // 100:00:00. The largest int64_t has 16 hour digits, so the buffer holds every result.
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return out;
}

// Both `clients` and `runtime` are kept as references and used until disposal, so they must
// outlive the screen.
HomeScreen::HomeScreen(HomeInputs inputs, HomeDialogs dialogs, const UiClients& clients,
                       const UiRuntime& runtime)
    : in_(std::move(inputs)), dialogs_(std::move(dialogs)), clients_(clients), runtime_(runtime) {}

HomeScreen::~HomeScreen() {
  timer_.reset();
  later_.reset();
  // The handler holds a raw pointer to this screen and must not outlive it. Once a newer screen
  // has set its own handler, clearing it or showing the signed-out status would disturb that
  // screen.
  if (ownsTray()) {
    clients_.tray.onToggle = nullptr;
    clients_.tray.show(signedOutTray());
  }
  lastTray_.reset();
}

void HomeScreen::start() {
  checkSetup();
  refresh();
  timer_ = runtime_.timers.every(in_.tick, [this] { refresh(); });
  // On a first start syncTray() returns early until this line, so an answer that arrives during
  // the calls above changes the state only; the last line then shows it in the tray.
  clients_.tray.onToggle = ToggleHandler{this};
  // A screen that replaces another one shows its own status, whatever the tray shows now.
  lastTray_.reset();
  syncTray();
}

// The second in which the paid-until time is reached already counts as expired.
bool HomeScreen::expired() const {
  return in_.account.paidUntil <= timeNow(runtime_.clock);
}

// Division truncates toward zero: 86,399 seconds left gives 0, and so does a time that ran out
// less than a day ago. Use expired() to tell the two apart.
int64_t HomeScreen::daysLeft() const {
  return (in_.account.paidUntil - timeNow(runtime_.clock)) / kDay;
}

const std::string& HomeScreen::protocol() {
  // The first listed protocol is fixed at the first call and kept for the screen's life. With no
  // protocols it is an empty string, which connect() passes on as it is.
  if (!protocol_) protocol_ = in_.data.protocols.empty() ? "" : in_.data.protocols.front();
  return *protocol_;
}

void HomeScreen::setAccount(const Account& account) {
  in_.account = account;
  rebuild();
}

// Stores nothing here: in_.account changes only when setAccount() is called.
void HomeScreen::accountChanged(const Account& account) {
  if (in_.onAccount) in_.onAccount(account);
}

void HomeScreen::setUpdate(std::optional<AppUpdate> update) {
  in_.update = std::move(update);
  rebuild();
}

HomeLook HomeScreen::look() const {
  using P = PowerState;
  const bool kill = view_ && view_->killSwitch;
  // An outage outranks an expired account, and a tunnel that still runs keeps its own look after
  // the time ran out. Without a view yet, expiry shows before "Checking".
  if (expired() && !serviceDown_ && (!view_ || view_->state == "disconnected")) {
    return {"Time ran out", "Add time to connect again.", P::unavailable};
  }
  if (serviceDown_) {
    // Until the service check has answered, setup_ is empty and the text is the one for an
    // unsupported set-up.
    switch (setup_.value_or(ServiceSetup::unsupported)) {
      case ServiceSetup::missing:
        return {"Set up VEXO",
                "VEXO runs a small background service for the tunnel. Your Mac asks for your "
                "password once.",
                P::unavailable};
      case ServiceSetup::outdated:
        return {"Update VEXO",
                "This app carries a newer VEXO service. Your Mac asks for your password to "
                "install it.",
                P::unavailable};
      case ServiceSetup::installed:
        return {"Service not running",
                "The VEXO service is installed but not answering. Restarting it usually helps.",
                P::unavailable};
      case ServiceSetup::unsupported:
        return {"Service not running", "Start the VEXO service on this device to connect.",
                P::unavailable};
    }
  }
  if (!view_) return {"Checking", "Looking for the VEXO service.", P::unavailable};
  const std::string& s = view_->state;
  if (s == "connecting") {
    return {"Connecting",
            kill ? "Nothing leaves this device until the tunnel is up." : "Setting up the tunnel.",
            P::pending};
  }
  if (s == "connected") return {"Connected", "", P::on};
  if (s == "reconnecting") {
    return {"Reconnecting",
            kill ? "The tunnel dropped. Nothing leaves this device while VEXO rebuilds it."
                 : "The tunnel dropped. VEXO is rebuilding it.",
            P::pending};
  }
  if (s == "disconnecting") {
    return {"Disconnecting",
            kill ? "Traffic stays blocked until the tunnel is down." : "Closing the tunnel.",
            P::pending};
  }
  if (s == "error") {
    // sentence() makes a full sentence of the daemon's words, "the server did not answer" becoming
    // "The server did not answer.", so another sentence can follow it.
    std::string detail = sentence(view_->error);
    if (kill) detail += " Nothing leaves this device until you turn it off.";
    return {"Connection failed", detail, P::failed};
  }
  if (s == "disconnected" && view_->alwaysRequire && kill) {
    return {"Not connected", "No internet until you connect. Always require VEXO is on.", P::off};
  }
  // The warning about the real IP needs an answer from checkExposure(); before that the text
  // claims nothing. A state that none of the tests above names also ends here.
  if (!exposure_) return {"Not connected", "Press to connect.", P::off};
  return {"Not connected", "Websites can see your real IP and location.", P::off};
}

PowerAction HomeScreen::power() const {
  using K = PowerAction::Kind;
  const bool enabled = view_ && !serviceDown_ && !busy();
  const std::string state = view_ ? view_->state : "";
  // Disabling removes only the action. A connect sent from "disconnected" keeps the label
  // "Connect" while it runs, with Kind::none.
  auto when = [enabled](K k) { return enabled ? k : K::none; };
  if (state == "connecting" || state == "reconnecting") return {"Cancel", when(K::disconnect)};
  if (state == "disconnected" && expired()) return {"Add time to connect", K::none};
  if (state == "connected") return {"Disconnect", when(K::disconnect)};
  if (state == "disconnecting") return {"Disconnecting", K::none};
  if (state == "error") return {"Turn off", when(K::disconnect)};
  return {"Connect", when(K::connect)};
}

void HomeScreen::pressPower() {
  // The action is worked out at the moment of the press, so a press while busy or during an outage
  // does nothing, even from a tray item drawn earlier.
  switch (power().action) {
    case PowerAction::Kind::connect:
      return connect();
    case PowerAction::Kind::disconnect:
      return disconnect();
    case PowerAction::Kind::none:
      return;
  }
}

void HomeScreen::refresh() {
  // A read can take seconds while the poll ticks every second: one at a time.
  if (busy() || readInFlight_) return;
  // Cleared by the second function, which run() also calls for outdated and failed answers;
  // otherwise one lost read would end the polling.
  readInFlight_ = true;
  run([this](Done<TunnelView> d) { clients_.daemon.status(std::move(d)); },
      [this] { readInFlight_ = false; });
}

void HomeScreen::run(Operation op, std::function<void()> then) {
  // With a read as request 1 and a connect as request 2, the read's late "disconnected" is
  // dropped, because latestRequest_ is already 2.
  const uint64_t request = ++latestRequest_;
  auto answer = [this, shown = presence_.watch(), request,
                 then = std::move(then)](Outcome<TunnelView> r) {
    if (!shown.shown()) return;
    // An older request's answer would undo what a newer one showed.
    if (request == latestRequest_) {
      if (r) {
        applyView(std::move(r.value()));
      } else if (r.error().kind == ErrorKind::ServiceDown) {
        // Remembered before the flag is set, so the service check runs once as an outage begins
        // and not after each failed poll.
        const bool wasDown = serviceDown_;
        view_.reset();
        serviceDown_ = true;
        rebuild();
        if (!wasDown) checkSetup();
      } else {
        // Other failures keep the last view: a refused action says nothing about the tunnel's
        // state.
        error_ = sentence(r.error().shownText());
        rebuild();
      }
    }
    // Tested again because applyView() and rebuild() run outside callbacks that may dispose of the
    // screen. It runs for outdated answers too, so counters and flags stay balanced.
    if (shown.shown() && then) then();
  };
  try {
    // Passes a copy, so `answer` can still be called below when the client throws. Without that
    // the action would stay counted as running.
    op(answer);
  } catch (const std::exception& e) {
    answer(Err(UiError::general(e.what())));
  }
}

void HomeScreen::applyView(TunnelView view) {
  // A failed install or removal told of a service that is answering again now.
  if (serviceDown_) serviceError_.reset();
  view_ = std::move(view);
  serviceDown_ = false;
  // An address seen without the tunnel no longer describes the device once the state leaves
  // "disconnected".
  if (view_->state != "disconnected") exposure_.reset();
  rebuild();
  // The steps below get a copy, since the callbacks they run may replace view_ or dispose of the
  // screen; hence also the test before each later step.
  const TunnelView seen = *view_;
  const Presence::Watch shown = presence_.watch();
  checkStopped(seen);
  if (shown.shown()) followAccount(seen);
  if (shown.shown()) maybeAutoConnect(seen);
  if (shown.shown() && seen.state == "disconnected" && !seen.alwaysRequire) checkExposure();
}

void HomeScreen::act(Operation op) {
  act(std::move(op), {});
}

void HomeScreen::act(Operation op, std::function<void()> then) {
  // A count, not a flag: of two overlapping actions the first to end must not clear busy(). The
  // error is cleared here and not by reads, so a refusal survives the polls.
  ++running_;
  error_.reset();
  rebuild();
  run(std::move(op), [this, then = std::move(then)] {
    --running_;
    rebuild();
    if (then) then();
  });
}

void HomeScreen::connect() {
  act([this, p = protocol()](Done<TunnelView> d) { clients_.daemon.connect(p, std::move(d)); });
}

void HomeScreen::disconnect() {
  act([this](Done<TunnelView> d) { clients_.daemon.disconnect(std::move(d)); });
}

void HomeScreen::setAllowLan(bool on) {
  act([this, on](Done<TunnelView> d) { clients_.daemon.setAllowLan(on, std::move(d)); });
}

void HomeScreen::checkStopped(const TunnelView& view) {
  // Returns before the stop is remembered. A second stop during an open dialog therefore gets its
  // own dialog on a later read, if it is still fresh then.
  if (!view.stoppedSite || !view.stoppedAt || dangerShowing_) return;
  if (view.stoppedAt == lastStoppedAt_ || view.warningCertificate) return;
  // Remembered before the age test, so a stop that is too old is settled for good. An age of 60
  // seconds still shows, 61 does not.
  lastStoppedAt_ = view.stoppedAt;
  if (timeNow(runtime_.clock) - *view.stoppedAt > kStopFreshness || !dialogs_.showDangerWarning)
    return;
  dangerShowing_ = true;
  clients_.tray.bringToFront();
  const std::string site = *view.stoppedSite;
  dialogs_.showDangerWarning(site, [this, shown = presence_.watch(), site](bool open) {
    if (!shown.shown()) return;
    dangerShowing_ = false;
    if (!open) return;
    // The second function runs whatever the daemon answered, so the address opens after a refusal
    // as well.
    act([this, site](Done<TunnelView> d) { clients_.daemon.allowSite(site, std::move(d)); },
        [this, site] {
          if (runtime_.openUrl) runtime_.openUrl("https://" + site);
        });
  });
}

void HomeScreen::checkExposure() {
  if (exposureChecking_ || !in_.whoami) return;
  // An answer 59 seconds old is kept, one of 60 seconds is asked for again.
  if (exposure_ && exposureAt_ && timeNow(runtime_.clock) - *exposureAt_ < kExposureFreshness)
    return;
  exposureChecking_ = true;
  in_.whoami([this, shown = presence_.watch()](Outcome<WhoAmI> r) {
    if (!shown.shown()) return;
    exposureChecking_ = false;
    // The tunnel may have started while the question was out, and the answer would then be shown
    // as an exposure. A failure leaves the time unset or old, so the next suitable read asks
    // again.
    if (!r || !is(view_, "disconnected")) return;
    exposure_ = std::move(r.value());
    exposureAt_ = timeNow(runtime_.clock);
    rebuild();
  });
}

void HomeScreen::followAccount(const TunnelView& view) {
  if (in_.account.test || view.simulated) return;
  if (!view.accountNumber) {
    // The callback may dispose of the screen, so nothing of it is used afterwards.
    if (in_.onSignedOut) in_.onSignedOut();
    return;
  }
  // in_.account stays as it is, so the difference is reported on each read until setAccount()
  // brings the new time.
  if (view.paidUntil && *view.paidUntil != in_.account.paidUntil && in_.onAccount) {
    in_.onAccount(Account{in_.account.number, *view.paidUntil, false});
  }
}

void HomeScreen::maybeAutoConnect(const TunnelView& view) {
  if (!in_.mayAutoConnect || autoConnectChecked_) return;
  // Set before the conditions are tested: the first good read uses up the chance, even if it finds
  // the tunnel connected or the time run out.
  autoConnectChecked_ = true;
  if (in_.onAutoConnectTried) in_.onAutoConnectTried();
  if (view.autoConnect && view.state == "disconnected" && !expired()) {
    // The zero delay lets the current answer finish before an action starts. Holding the ticket in
    // later_ drops the connect if the screen goes first.
    later_ = runtime_.timers.after(milliseconds(0), [this] { connect(); });
  }
}

void HomeScreen::checkSetup(std::function<void()> then) {
  clients_.services.check(
      [this, shown = presence_.watch(), then = std::move(then)](Outcome<ServiceSetup> r) {
        if (!shown.shown()) return;
        // A failed check keeps the earlier result, and `then` runs either way.
        if (r) {
          setup_ = r.value();
          rebuild();
        }
        if (then) then();
      });
}

void HomeScreen::showServiceError(const UiError& e) {
  // Kept apart from error_, which each action clears; this one stays until the next install or the
  // first good status after an outage.
  serviceError_ = sentence(e.shownText());
}

void HomeScreen::installService() {
  installing_ = true;
  serviceError_.reset();
  rebuild();
  // Read before the install, because the outage it can cause empties the view.
  const bool wasConnected = is(view_, "connected");
  clients_.services.install([this, shown = presence_.watch(), wasConnected](Outcome<void> r) {
    if (!shown.shown()) return;
    if (!r && r.error().kind != ErrorKind::ServiceSetupCancelled) showServiceError(r.error());
    installing_ = false;
    rebuild();
    const bool installed = static_cast<bool>(r);
    checkSetup([this, installed, wasConnected] {
      refresh();
      if (installed && wasConnected) reconnectAfterUpdate(kReconnectReads);
    });
  });
}

void HomeScreen::reconnectAfterUpdate(int left) {
  if (left <= 0) return;
  // Asks the daemon directly instead of through run(), so a poll with a newer number cannot make
  // the loop lose its answer.
  clients_.daemon.status([this, shown = presence_.watch(), left](Outcome<TunnelView> r) {
    if (!shown.shown()) return;
    const std::string state = r ? r.value().state : "";
    if (state == "disconnected") return connect();
    // Only "disconnecting" and an outage are worth another read. "connected" or "connecting" means
    // the tunnel came back by itself, and the loop ends.
    const bool waiting = r ? state == "disconnecting" : r.error().kind == ErrorKind::ServiceDown;
    if (!waiting) return;
    later_ =
        runtime_.timers.after(kReconnectWait, [this, left] { reconnectAfterUpdate(left - 1); });
  });
}

void HomeScreen::removeService() {
  const std::optional<std::string> cert = view_ ? view_->warningCertificate : std::nullopt;
  removeServiceAndCertificate(clients_.services, cert,
                              [this, shown = presence_.watch()](Outcome<void> r) {
                                if (!shown.shown()) return;
                                if (!r && r.error().kind == ErrorKind::ServiceSetupCancelled)
                                  return;
                                if (!r) {
                                  showServiceError(r.error());
                                  rebuild();
                                }
                                checkSetup([this] { refresh(); });
                              });
}

void HomeScreen::change(SettingKey key, bool on) {
  // A setting without a daemon operation gives an empty function, and then nothing is sent and
  // busy() does not change.
  if (Operation op = settingOperation(clients_.daemon, clients_.services, key, on, view_)) {
    act(std::move(op));
  }
}

void HomeScreen::setDisconnectAfter(std::optional<std::chrono::minutes> after) {
  act(disconnectAfterOperation(clients_.daemon, after));
}

void HomeScreen::signOut() {
  // Polling stops first: a read during the sign-out could find the account number gone and call
  // onSignedOut through followAccount() as well.
  timer_.reset();
  auto finish = [this, shown = presence_.watch()] {
    if (!shown.shown()) return;
    clients_.accounts.signOut([this, shown](Outcome<void>) {
      if (shown.shown() && in_.onSignedOut) in_.onSignedOut();
    });
  };
  if (view_ && view_->state != "disconnected") {
    // The result is ignored, so a refused disconnect does not hold up the sign-out.
    clients_.daemon.disconnect([finish](Outcome<TunnelView>) { finish(); });
  } else {
    finish();
  }
}

void HomeScreen::pickLocation() {
  if (!view_ || !dialogs_.showLocationPicker) return;
  // The choice is compared with the location shown at opening, not with one that a poll brought in
  // meanwhile.
  const std::optional<std::string> opened = view_->locationId;
  dialogs_.showLocationPicker(
      pickerCountries(in_.data.countries, view_->locations, view_->countries), view_->locations,
      opened, [this, shown = presence_.watch(), opened](std::optional<std::string> id) {
        if (!shown.shown() || !id || id == opened) return;
        act([this, id = *id](Done<TunnelView> d) {
          clients_.daemon.selectLocation(id, std::move(d));
        });
      });
}

void HomeScreen::addTime() {
  if (!dialogs_.showAddTime) return;
  dialogs_.showAddTime(in_.account, [this, shown = presence_.watch()](std::optional<Account> a) {
    if (shown.shown() && a && in_.onAccount) in_.onAccount(*a);
  });
}

void HomeScreen::openSettings() {
  if (!dialogs_.pushSettings) return;
  dialogs_.pushSettings([this, shown = presence_.watch()] {
    // The settings page may have changed what the daemon reports, so the status is read without
    // waiting for the tick.
    if (shown.shown()) refresh();
  });
}

void HomeScreen::openAccount() {
  if (!dialogs_.pushAccount) return;
  dialogs_.pushAccount([this, shown = presence_.watch()] {
    if (!shown.shown()) return;
    if (dialogs_.popToFirst) dialogs_.popToFirst();
    signOut();
  });
}

void HomeScreen::selectPage(HomePage page) {
  page_ = page;
  rebuild();
  if (page != HomePage::account) refresh();
}

bool HomeScreen::ownsTray() const {
  // target() gives null for an empty function or another handler type. Two home screens share the
  // type, so the owner must match too.
  const ToggleHandler* h = clients_.tray.onToggle.target<ToggleHandler>();
  return h && h->owner == this;
}

void HomeScreen::rebuild() {
  if (changed) changed();
  syncTray();
}

void HomeScreen::syncTray() {
  // A screen that was replaced keeps quiet: the tray belongs to the newer one.
  if (!ownsTray()) return;
  const HomeLook l = look();
  const PowerAction p = power();
  TrayStatus t;
  // An outage leaves no view to take a state from, so the tray gets "disconnected".
  t.state = serviceDown_ ? "disconnected" : view_ ? view_->state : "disconnected";
  const bool connected = !serviceDown_ && is(view_, "connected");
  if (connected && view_->connectedSince) {
    // The time moves on because each answered poll ends in rebuild(), which comes back here.
    t.title = "Connected, " + clockText(timeNow(runtime_.clock) - *view_->connectedSince);
  } else {
    t.title = l.title;
  }
  if (connected) {
    t.detail = joined(view_->country, view_->serverHost());
  } else if (exposure_) {
    t.detail = "Exposed: " + joined(exposure_->country, exposure_->ip);
  }
  if (p.action != PowerAction::Kind::none) t.action = p.label;
  // Without this comparison each poll would send the tray a status it already shows.
  if (lastTray_ == t) return;
  clients_.tray.show(t);
  lastTray_ = std::move(t);
}

}  // namespace vexo::ui
