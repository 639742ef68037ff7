/*
 * Builds the rows, pill, button and timer menu of the settings page from plain inputs, and runs
 * the requests behind them. The builders keep no state. A switch goes from
 * SettingsScreen::change() through settingOperation() to run(), which numbers the request and
 * stores the status that comes back. Installing or removing the service goes through service(),
 * then checkSetup(), then a new status read. Callbacks that use a row or the screen test a
 * Presence watch before they touch it, because an answer may come after its owner is gone.
 */
#include "ui/settings/settings_page.h"

#include "ui/clients/browser_warnings.h"
#include "ui/models/texts.h"

namespace vexo::ui {
namespace {

using std::chrono::minutes;

/// A failure's text for this page: its sentence without a leading "Exception: ".
std::string failureText(const UiError& e) {
  return sentence(e.shownText());
}

}  // namespace

// The remainder tells whole hours from mixed values: 120 gives h = 2, r = 0 and "2 hours", 90
// gives 1 and 30 and "1 h 30 min". Days are not split off, so 1441 is "24 h 1 min".
std::string timerLabel(std::optional<minutes> after) {
  if (!after) return "Never";
  const int64_t m = after->count();
  if (m < 60) return std::to_string(m) + " min";
  const int64_t h = m / 60;
  const int64_t r = m % 60;
  if (r != 0) return std::to_string(h) + " h " + std::to_string(r) + " min";
  return h == 1 ? "1 hour" : std::to_string(h) + " hours";
}

std::vector<TimerChoice> timerChoices(std::optional<minutes> current) {
  const std::optional<minutes> fixed[] = {std::nullopt, minutes(30),  minutes(60),
                                          minutes(120), minutes(240), minutes(480)};
  std::vector<TimerChoice> out;
  bool found = false;
  for (const auto& f : fixed) {
    // Two empty optionals compare equal, so Never is current when no timer is set, and the entry
    // added after the loop always has a value.
    const bool isCurrent = f == current;
    found = found || isCurrent;
    out.push_back({timerLabel(f), f, isCurrent});
  }
  if (!found) out.push_back({timerLabel(current), current, true});
  return out;
}

std::vector<SettingRow> protectionRows(const SettingsInputs& in) {
  std::vector<SettingRow> rows;
  if (!in.view) return rows;
  const TunnelView& v = *in.view;
  if (v.warnThreatsAvailable) {
    rows.push_back({SettingKey::warnThreats, "Warn about dangerous sites",
                    "Phishing and malware. You can still continue to a site at your own risk.",
                    true, v.warnThreats});
    // Offered only while threat warnings are on. The row has no flag of its own: it is on exactly
    // when the status names a warning certificate.
    if (v.warnThreats) {
      rows.push_back({SettingKey::browserWarnings, "Show warnings in the browser",
                      "For https sites too, instead of in this app. Adds a certificate made on "
                      "this device, used only for VEXO warning pages. Check it at " +
                          in.checkHost + ".",
                      true, v.warningCertificate.has_value()});
    }
  }
  if (v.blockAdsAvailable) {
    rows.push_back({SettingKey::blockAds, "Block ads and trackers",
                    "Malware sites too. Blocked on VEXO servers, for every app on this device.",
                    true, v.blockAds});
  }
  return rows;
}

std::vector<SettingRow> connectionRows(const SettingsInputs& in) {
  // Without a status the rows stay in place, off and disabled; `have &&` also keeps the empty view
  // from being read.
  const bool have = in.view.has_value();
  std::vector<SettingRow> rows;
  rows.push_back({SettingKey::autoConnect, "Connect automatically",
                  "When VEXO opens and you are signed in.", have, have && in.view->autoConnect});
  // `on` stays false because this row is no switch: its value goes through setDisconnectAfter().
  rows.push_back({SettingKey::disconnectAfter, "Disconnect after",
                  "VEXO disconnects by itself when the time is up, with or without this app open.",
                  have, false});
  if (have && in.view->alwaysRequireAvailable) {
    rows.push_back({SettingKey::alwaysRequire, "Always require VEXO",
                    "No internet unless VEXO is connected, after disconnecting too. Local network "
                    "still works when it is on.",
                    true, in.view->alwaysRequire});
  }
  rows.push_back({SettingKey::localNetwork, "Local network",
                  "Reach printers and other devices at home while connected.", have,
                  have && in.view->allowLan});
  return rows;
}

std::vector<SettingRow> deviceRows(const SettingsInputs& in) {
  std::vector<SettingRow> rows;
  if (in.openAtLogin) {
    rows.push_back({SettingKey::openAtLogin, "Open at login",
                    in.openAtLoginError.value_or("Start VEXO when you log in to this computer."),
                    !in.openAtLoginBusy, *in.openAtLogin});
  }
  // An unread setup hides the row too, not just an unsupported one.
  if (in.setup && *in.setup != ServiceSetup::unsupported) {
    std::string subtitle = "Runs the tunnel in the background.";
    if (in.view && in.view->serviceVersion) {
      subtitle += " Version " + *in.view->serviceVersion + ".";
    }
    rows.push_back({SettingKey::service, "VEXO service", subtitle, true, false});
  }
  return rows;
}

// The order decides: setup comes before a stopped service, so an outdated service that is down
// shows "Update ready", which the button can act on. An unread setup equals neither value and
// falls through.
ServicePill servicePill(const SettingsInputs& in) {
  using C = ServicePill::Colour;
  if (in.setup == ServiceSetup::missing) return {"Not installed", C::secondary};
  if (in.setup == ServiceSetup::outdated) return {"Update ready", C::warning};
  if (in.serviceDown) return {"Stopped", C::warning};
  if (in.view && in.view->simulated) return {"Test mode", C::secondary};
  return {"Running", C::green};
}

ServiceButton serviceButton(const SettingsInputs& in) {
  using A = ServiceButton::Action;
  if (in.setup == ServiceSetup::missing) return {"Set up", A::install, in.canInstall};
  if (in.setup == ServiceSetup::outdated) return {"Update", A::install, in.canInstall};
  return {"Remove", A::remove, true};
}

UpdateRow::UpdateRow(AppUpdate update, std::function<void(const std::string&)> openUrl)
    : update_(std::move(update)), openUrl_(std::move(openUrl)) {}

std::string UpdateRow::subtitle() const {
  if (installed_) return "Installing now. VEXO closes and opens again by itself.";
  if (installing_) {
    return "Downloading and checking it. The connection drops for a moment while it installs.";
  }
  if (error_) return sentence("Not installed, " + *error_);
  return update_.notes.value_or("A newer version is ready to download.");
}

// installable() stays true once installed_ is set, so a finished install keeps the label
// "Installing" with the button off.
std::string UpdateRow::buttonLabel() const {
  if (!installable()) return "Download";
  return installing_ || installed_ ? "Installing" : "Install";
}

// Without an installer, or once error_ is set by a failed install, installable() is false and the
// press opens the download address instead.
void UpdateRow::press() {
  if (!buttonEnabled()) return;
  if (!installable()) {
    if (openUrl_) openUrl_(update_.url);
    return;
  }
  // The state is set and told before install() is called, since the answer may come during that
  // call; set afterwards, it would overwrite the result.
  installing_ = true;
  error_.reset();
  if (changed) changed();
  update_.install([this, shown = presence_.watch()](Outcome<std::string> r) {
    if (!shown.shown()) return;
    if (r) {
      installed_ = true;
    } else {
      error_ = r.error().shownText();
    }
    installing_ = false;
    if (changed) changed();
  });
}

// A failed read leaves state_ empty, which keeps the row hidden.
OpenAtLoginRow::OpenAtLoginRow(OpenAtLogin& item) : item_(item) {
  item_.get([this, shown = presence_.watch()](Outcome<std::optional<bool>> r) {
    if (!shown.shown() || !r) return;
    state_ = r.value();
    if (changed) changed();
  });
}

void OpenAtLoginRow::set(bool on) {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  if (changed) changed();
  item_.set(on, [this, shown = presence_.watch()](Outcome<std::optional<bool>> r) {
    if (!shown.shown()) return;
    if (r) {
      // An answer without a state keeps the last known one, as a failure does, so a row once shown
      // does not vanish.
      if (r.value()) state_ = r.value();
    } else {
      error_ = failureText(r.error());
    }
    busy_ = false;
    if (changed) changed();
  });
}

// The status read is request 1. `changed` is not set yet, so answers that come at once only fill
// the fields.
SettingsScreen::SettingsScreen(DaemonClient& daemon, ServiceManager& services)
    : daemon_(daemon), services_(services) {
  run([this](Done<TunnelView> d) { daemon_.status(std::move(d)); });
  checkSetup();
}

// The returned operation holds the daemon by reference, so the daemon must outlive it.
std::function<void(Done<TunnelView>)> settingOperation(DaemonClient& daemon,
                                                       ServiceManager& services, SettingKey key,
                                                       bool on,
                                                       const std::optional<TunnelView>& current) {
  auto flag = [&daemon, on](void (DaemonClient::*set)(bool, Done<TunnelView>)) {
    return [&daemon, on, set](Done<TunnelView> d) { (daemon.*set)(on, std::move(d)); };
  };
  switch (key) {
    case SettingKey::warnThreats:
      return flag(&DaemonClient::setWarnThreats);
    case SettingKey::browserWarnings:
      // This switch also needs the service manager and the status, so it can't use flag().
      // `current` is copied: the operation keeps the status it was built with.
      return [&daemon, &services, on, current](Done<TunnelView> d) {
        setBrowserWarnings(daemon, services, on, current, std::move(d));
      };
    case SettingKey::blockAds:
      return flag(&DaemonClient::setBlockAds);
    case SettingKey::autoConnect:
      return flag(&DaemonClient::setAutoConnect);
    case SettingKey::alwaysRequire:
      return flag(&DaemonClient::setAlwaysRequire);
    case SettingKey::localNetwork:
      return flag(&DaemonClient::setAllowLan);
    case SettingKey::disconnectAfter:
    case SettingKey::openAtLogin:
    case SettingKey::service:
      return {};  // these rows have their own controls
  }
  return {};
}

std::function<void(Done<TunnelView>)> disconnectAfterOperation(DaemonClient& daemon,
                                                               std::optional<minutes> after) {
  return [&daemon, after](Done<TunnelView> d) {
    std::optional<std::chrono::seconds> s;
    // Minutes convert to seconds without loss: 90 becomes 5400.
    if (after) s = *after;
    daemon.setDisconnectAfter(s, std::move(d));
  };
}

void removeServiceAndCertificate(ServiceManager& services, const std::optional<std::string>& cert,
                                 Done<void> done) {
  if (!cert) return services.uninstall(std::move(done));
  services.untrustCertificate(
      *cert, [&services, cert, d = std::move(done)](Outcome<void> r) mutable {
        // If the trust can't be removed, the service is left alone and the caller gets that error.
        if (!r) return d(std::move(r));
        services.uninstall([&services, cert, d = std::move(d)](Outcome<void> removed) mutable {
          // A cancelled prompt leaves the service and its warnings on: trust the certificate again.
          if (!removed && removed.error().kind == ErrorKind::ServiceSetupCancelled) {
            // The answer is ignored: the caller gets the cancellation and does not wait for the
            // renewed trust.
            services.trustCertificate(*cert, [](Outcome<bool>) {});
          }
          d(std::move(removed));
        });
      });
}

void SettingsScreen::change(SettingKey key, bool on) {
  // An empty operation, as for openAtLogin, sends nothing and leaves latest_ alone, so a waiting
  // answer still counts.
  if (Operation op = settingOperation(daemon_, services_, key, on, view_)) run(std::move(op));
}

void SettingsScreen::setDisconnectAfter(std::optional<minutes> after) {
  run(disconnectAfterOperation(daemon_, after));
}

void SettingsScreen::installService() {
  service([this](Done<void> d) { services_.install(std::move(d)); });
}

void SettingsScreen::removeService() {
  service([this, cert = view_ ? view_->warningCertificate : std::nullopt](Done<void> d) {
    removeServiceAndCertificate(services_, cert, std::move(d));
  });
}

void SettingsScreen::run(Operation op) {
  // Status reads take a number too, so a later one makes an earlier change's answer stale, whether
  // it succeeded or failed.
  const uint64_t request = ++latest_;
  op([this, request, shown = presence_.watch()](Outcome<TunnelView> r) {
    // Two quick changes may answer out of order: only the latest request's answer counts.
    if (!shown.shown() || request != latest_) return;
    if (r) {
      view_ = std::move(r.value());
      serviceDown_ = false;
      error_.reset();
    } else if (r.error().kind == ErrorKind::ServiceDown) {
      // error_ is left as it was, so the text of a failed install is still there when the status
      // read after it finds the service down.
      view_.reset();
      serviceDown_ = true;
    } else if (r.error().kind == ErrorKind::DaemonRefused) {
      error_ = sentence(r.error().message);
    } else {
      // As with a refusal, view_ is kept, so the page goes on showing the last known status.
      error_ = sentence(r.error().text());
    }
    notify();
  });
}

void SettingsScreen::service(std::function<void(Done<void>)> op) {
  op([this, shown = presence_.watch()](Outcome<void> r) {
    if (!shown.shown()) return;
    // A cancelled prompt ends here: no error text, no new check and no status read.
    if (!r && r.error().kind == ErrorKind::ServiceSetupCancelled) return;
    if (!r) {
      error_ = failureText(r.error());
      notify();
    }
    // Runs after a failure too. The status is read once the setup is known, and a read that
    // succeeds clears the error set above.
    checkSetup([this] { run([this](Done<TunnelView> d) { daemon_.status(std::move(d)); }); });
  });
}

// `then` runs whether or not the check worked; a failed check keeps the last setup_.
void SettingsScreen::checkSetup(std::function<void()> then) {
  services_.check(
      [this, then = std::move(then), shown = presence_.watch()](Outcome<ServiceSetup> r) {
        if (!shown.shown()) return;
        if (r) setup_ = r.value();
        notify();
        if (then) then();
      });
}

void SettingsScreen::notify() {
  if (changed) changed();
}

}  // namespace vexo::ui
