/*
 * Keeps the root state and replaces screens when the account changes. Sign-in, sign-out and
 * account updates all end in show(), which either updates the current home screen or retires it
 * and builds another, then notifies the listener. Update checks run beside this and pass their
 * result to the current home screen.
 */
#include "ui/root/vexo_app.h"

namespace vexo::ui {

StartupChoice startupChoice(const std::optional<TunnelView>& status) {
  StartupChoice c;
  c.testMode = status && status->simulated;
  // In test mode the user always starts at the sign-in screen.
  if (status && status->accountNumber && !c.testMode) {
    // A missing paid-until time becomes 0.
    c.initialAccount = Account{*status->accountNumber, status->paidUntil.value_or(0), false};
  }
  return c;
}

VexoApp::VexoApp(AppInputs inputs, const UiClients& clients, const UiRuntime& runtime,
                 std::function<HomeDialogs()> homeDialogs)
    : in_(std::move(inputs)),
      clients_(clients),
      runtime_(runtime),
      homeDialogs_(std::move(homeDialogs)) {}

VexoApp::~VexoApp() {
  updateTimer_.reset();
  home_.reset();
  leaving_.reset();
}

void VexoApp::start() {
  checkUpdate();
  updateTimer_ = runtime_.timers.every(kUpdateEvery, [this] { checkUpdate(); });
  show(in_.initialAccount);
  if (!account_) clients_.tray.show(signedOutTray());
}

void VexoApp::notify() {
  if (changed) changed();
}

void VexoApp::checkUpdate() {
  if (!in_.checkUpdate) return;
  // The answer can come after this object has gone; the watch taken from presence_ is tested
  // before any member is touched.
  in_.checkUpdate([this, shown = presence_.watch()](Outcome<std::optional<AppUpdate>> r) {
    if (!shown.shown() || !r) return;
    // A failed check has returned above and leaves the last offer in place, while a successful
    // answer of none clears it.
    update_ = std::move(r.value());
    if (home_) home_->setUpdate(update_);
    notify();
  });
}

void VexoApp::show(std::optional<Account> account) {
  // Compared before account_ is overwritten. A later paid-until time under the same number keeps
  // the screen; another number, or no account, replaces it.
  const bool sameNumber = account && home_ && home_->account().number == account->number;
  account_ = std::move(account);
  if (sameNumber) {
    home_->setAccount(*account_);
    return notify();
  }
  if (home_) {
    // The old screen stays until the cross-fade ends; disposing it then gives the tray back
    // only if no newer screen took it.
    if (leaving_ && disposing) disposing(*leaving_);
    // Moving the screen aside instead of destroying it also matters because the call may come from
    // one of its own callbacks, which still has to return. If a second switch comes before the
    // timer fires, the assignment destroys the earlier leaving screen at once, hence the
    // `disposing` call just before.
    leaving_ = std::move(home_);
    leavingTimer_ = runtime_.timers.after(kDisposeAfter, [this] {
      if (leaving_ && disposing) disposing(*leaving_);
      leaving_.reset();
    });
  }
  if (account_) {
    HomeInputs h;
    h.data = in_.data;
    h.update = update_;
    // The flag lives here and not in the screen, so signing out and in again within one run does
    // not allow a second automatic connect.
    h.mayAutoConnect = !autoConnectTried_;
    h.onAutoConnectTried = [this] { autoConnectTried_ = true; };
    h.whoami = in_.whoami;
    h.account = *account_;
    h.onSignedOut = [this] { signedOut(); };
    h.onAccount = [this](const Account& a) { accountChanged(a); };
    h.tick = in_.tick;
    home_ = std::make_unique<HomeScreen>(
        std::move(h), homeDialogs_ ? homeDialogs_() : HomeDialogs{}, clients_, runtime_);
    // Listeners hear of the new screen before it starts, so a view can attach to it first.
    notify();
    home_->start();
    return;
  }
  notify();
}

void VexoApp::signedIn(const Account& account) {
  intro_ = false;
  show(account);
}

void VexoApp::signedOut() {
  intro_ = false;
  show(std::nullopt);
}

void VexoApp::accountChanged(const Account& account) {
  // Only a rotation changes the number of a signed-in account; the old one stops working.
  if (account_ && account_->number != account.number) newNumber_ = account.number;
  show(account);
}

void VexoApp::copyNewNumberAndClose() {
  if (!newNumber_) return;
  if (runtime_.copy) runtime_.copy(*newNumber_);
  newNumber_.reset();
  notify();
}

void VexoApp::quitAfterInstall() {
  // The ticket is kept in a member because dropping it would cancel the quit.
  quitTimer_ = runtime_.timers.after(kQuitAfterInstall, [this] { clients_.tray.quit(); });
}

}  // namespace vexo::ui
