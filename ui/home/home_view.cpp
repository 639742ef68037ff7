/*
 * Turns a home screen's state into the values QML binds to, and passes presses from QML back to
 * that screen. `attach` hooks the screen's change callback to `follow`, which rebuilds the
 * snapshot, signals it and then hands fresh data to the open pages. The callbacks from `dialogs`
 * carry the screen's own requests to QML. The screen is held by a raw, unowned pointer, so
 * `detach` must run while the screen is still alive; without a screen, presses do nothing.
 */
#include "ui/home/home_view.h"

#include "ui/account/account_view.h"
#include "ui/danger/danger_view.h"
#include "ui/locations/location_views.h"
#include "ui/purchase/purchase_view.h"
#include "ui/quick/convert.h"
#include "ui/settings/settings_view.h"
#include "ui/theme/motion.h"

namespace vexo::ui::views {
namespace {

// Both name tables are indexed by the enum's numeric value, so their order must follow the
// enumerators and a new enumerator needs a new entry. An action of value 1 becomes "addTime", the
// string `noteAction` later matches to call `addTime`.
QVariantList noteList(const std::vector<HomeNote>& notes) {
  static const char* const kIcons[] = {"clock", "info", "error", "warning"};
  static const char* const kActions[] = {"", "addTime", "installService"};
  QVariantList out;
  for (const HomeNote& n : notes) {
    out.append(QVariantMap{{"text", qs(n.text)},
                           {"icon", QString(kIcons[static_cast<int>(n.icon)])},
                           {"warning", n.colour == NoteColour::warning},
                           {"action", QString(kActions[static_cast<int>(n.action)])},
                           {"actionLabel", qs(n.actionLabel)},
                           {"actionEnabled", n.actionEnabled}});
  }
  return out;
}

}  // namespace

HomeView::HomeView(const UiClients& clients, const UiRuntime& runtime, QObject* parent)
    : QObject(parent), clients_(clients), runtime_(runtime) {}

HomeView::~HomeView() {
  detach();
}

// The callbacks hold a QPointer because they may be called after this view is gone. Those that owe
// an answer then give the negative one, false or nullopt, so the caller isn't left waiting.
HomeDialogs HomeView::dialogs() {
  HomeDialogs d;
  QPointer<HomeView> self(this);
  d.showDangerWarning = [self](const std::string& site, std::function<void(bool)> done) {
    if (!self) return done(false);
    auto* dialog = new DangerView(site, std::move(done), self);
    // The dialog is still emitting `changed` when this runs, so it is deleted later from the event
    // loop rather than at once.
    QObject::connect(dialog, &DangerView::changed, dialog, [dialog] {
      if (dialog->closed()) dialog->deleteLater();
    });
    emit self->dangerWarning(dialog);
  };
  d.showLocationPicker = [self](std::vector<CountryInfo> countries,
                                std::vector<LocationInfo> locations,
                                std::optional<std::string> selected,
                                std::function<void(std::optional<std::string>)> done) {
    if (!self) return done(std::nullopt);
    auto* dialog = new PickerView(countries, locations, selected, std::move(done), self);
    QObject::connect(dialog, &PickerView::changed, dialog, [dialog] {
      if (dialog->closed()) dialog->deleteLater();
    });
    emit self->locationPicker(dialog);
  };
  d.showAddTime = [self](const Account& account, std::function<void(std::optional<Account>)> done) {
    if (!self) return done(std::nullopt);
    emit self->purchase(PurchaseView::open(self, PurchaseMode::time, account,
                                           self->clients_.accounts, self->runtime_.timers,
                                           self->runtime_.openUrl, std::move(done)));
  };
  d.pushSettings = [self](std::function<void()> closed) {
    // The page is built from the attached screen's update, so with no screen nothing is pushed and
    // `closed` is not called.
    if (!self || !self->screen_) return;
    const UiClients& c = self->clients_;
    auto* page =
        new SettingsView(ownSettings(c.daemon, c.services, self->runtime_.checkHost), c.openAtLogin,
                         self->screen_->update(), self->runtime_.openUrl, self);
    // The page is both sender and context, so the connection and the stored callback end with it.
    // `deleteLater` keeps it alive while `closed` runs.
    QObject::connect(page, &SettingsView::closed, page, [page, closed = std::move(closed)] {
      page->deleteLater();
      if (closed) closed();
    });
    emit self->pushPage(page, "settings");
  };
  d.pushAccount = [self](std::function<void()> signOut) {
    if (!self || !self->screen_) return;
    emit self->pushPage(self->accountPage(std::move(signOut)), "account");
  };
  d.popToFirst = [self] {
    if (self) emit self->popToFirst();
  };
  return d;
}

// Follows once straight away, so the properties hold the screen's state before its first change.
// The screen must not be null.
void HomeView::attach(HomeScreen* screen) {
  screen_ = screen;
  screen_->changed = [this] { follow(); };
  follow();
}

// The snapshot is replaced before `changed` goes out, because bindings read the getters in
// response. Pages are found as direct children, so one created with another parent would miss
// these updates.
void HomeView::follow() {
  shown_ = build();
  emit changed();
  // The pages this screen opened, wide or pushed, show its status, account and update too.
  for (SettingsView* page : findChildren<SettingsView*>(QString(), Qt::FindDirectChildrenOnly)) {
    page->follow(screen_->update());
  }
  for (AccountView* page : findChildren<AccountView*>(QString(), Qt::FindDirectChildrenOnly)) {
    page->follow(screen_->account());
  }
}

// Safe to call twice: the destructor calls it again, and the second call returns at the null
// check. The callback is cleared first, as it captures this view.
void HomeView::detach() {
  if (!screen_) return;
  screen_->changed = nullptr;
  screen_ = nullptr;
  shown_ = {};
  // The wide pages were built for this screen, and the account page's callbacks hold its pointer.
  // Deleting them also nulls the QPointers, so a later `attach` gets new pages on the next read.
  delete wideSettings_;
  delete wideAccount_;
}

// Built on the first read and reused afterwards; null while no screen is attached. It takes its
// settings through the screen, whereas a pushed page gets its own from the daemon and services.
SettingsView* HomeView::wideSettings() {
  if (!wideSettings_ && screen_) {
    wideSettings_ =
        new SettingsView(homeSettings(*screen_, runtime_.checkHost), clients_.openAtLogin,
                         screen_->update(), runtime_.openUrl, this);
  }
  return wideSettings_;
}

// Also built on first read. Signing out here goes straight to the screen, while a pushed page runs
// the callback handed to `pushAccount`.
AccountView* HomeView::wideAccount() {
  if (!wideAccount_ && screen_) {
    HomeScreen* screen = screen_;
    wideAccount_ = accountPage([screen] { screen->signOut(); });
  }
  return wideAccount_;
}

// Needs an attached screen, which both callers check. Account changes made on the page go back to
// the screen, and the page is parented here so that `follow` reaches it.
AccountView* HomeView::accountPage(std::function<void()> signOut) {
  HomeScreen* screen = screen_;
  auto* page =
      new AccountView(screen->account(),
                      AccountPageDeps{clients_.accounts,
                                      runtime_,
                                      std::move(signOut),
                                      [screen](const Account& a) { screen->accountChanged(a); },
                                      {}},
                      this);
  connect(page, &AccountView::purchase, this, &HomeView::purchase);
  return page;
}

bool HomeView::isWide(double width) const {
  return wideLayout(width);
}

bool HomeView::titleMoves(const QString& shown, const QString& next) const {
  return title_switch::moves(ss(shown), ss(next), Motion::instance().reduced());
}

// Starts from a default `Shown` every time, so a country or exposure that has gone disappears
// instead of lingering from the last snapshot. Without a screen the defaults are the result.
HomeView::Shown HomeView::build() const {
  if (!screen_) return {};
  const HomeScreen& s = *screen_;
  const HomeLook look = s.look();
  const PowerAction power = s.power();
  const StatusBlock b = statusBlock(s, runtime_.clock);
  const SidebarStatus side = sidebarStatus(s);
  const std::vector<CountryInfo>& builtIn = s.data().countries;
  const std::vector<LocationInfo> none;
  // The screen may have no view, in which case the location buttons are built against an empty
  // list.
  const std::vector<LocationInfo>& locations = s.view() ? s.view()->locations : none;
  // Indexed by the dot's enum value, so the order matters: value 1 gives "accent".
  static const char* const kDots[] = {"warning", "accent", "faint"};
  Shown m;
  m.title = qs(look.title);
  m.detail = qs(look.detail);
  m.power = static_cast<int>(look.power);
  m.powerLabel = qs(power.label);
  m.powerEnabled = power.action != PowerAction::Kind::none;
  m.busy = s.busy();
  m.serviceDown = s.serviceDown();
  m.page = static_cast<int>(s.page());
  m.expired = s.expired();
  m.notes = noteList(homeNotes(s));
  m.locationPart = b.locationPart;
  if (b.locationButton) m.location = locationButton(*b.locationButton, builtIn, locations);
  if (b.country) {
    m.country = QVariantMap{{"flag", qopt(b.country->flag)}, {"name", qs(b.country->name)}};
  }
  m.serverHost = qs(b.serverHost.value_or(""));
  m.clock = qs(b.clock.value_or(""));
  m.disconnectsIn = qs(b.disconnectsIn.value_or(""));
  m.serviceButton = qs(b.serviceButton.value_or(""));
  m.serviceButtonEnabled = b.serviceButtonEnabled;
  m.addTimeShown = b.addTime;
  m.serviceError = qs(b.serviceError.value_or(""));
  m.tryAgainShown = b.tryAgain;
  m.tryAgainEnabled = b.tryAgainEnabled;
  if (b.exposure) {
    m.exposure = QVariantMap{{"flag", qopt(b.exposure->flag)},
                             {"country", qopt(b.exposure->country)},
                             {"ip", qs(b.exposure->ip)}};
  }
  if (b.connectTo) m.connectTo = locationButton(*b.connectTo, builtIn, locations);
  m.sidebarDot = QString(kDots[static_cast<int>(side.dot)]);
  m.sidebarPulse = side.pulse;
  m.sidebarTitle = qs(side.title.value_or(""));
  m.sidebarDetail = qs(side.detail.value_or(""));
  m.maker = QString(kMakerName);
  return m;
}

void HomeView::pressPower() {
  if (screen_) screen_->pressPower();
}
// Ignored while the screen is busy, so a repeated press doesn't start a second connect.
void HomeView::tryAgain() {
  if (screen_ && !screen_->busy()) screen_->connect();
}
void HomeView::pickLocation() {
  if (screen_) screen_->pickLocation();
}
void HomeView::addTime() {
  if (screen_) screen_->addTime();
}
void HomeView::openSettings() {
  if (screen_) screen_->openSettings();
}
void HomeView::openAccount() {
  if (screen_) screen_->openAccount();
}
// Ignored while an installation is running; a press on a note's button passes the same check
// through `noteAction`.
void HomeView::installService() {
  if (screen_ && !screen_->installing()) screen_->installService();
}
// The cast holds because `Page` takes its values from `ui::HomePage`.
void HomeView::selectPage(Page page) {
  if (screen_) screen_->selectPage(static_cast<ui::HomePage>(page));
}
// Any other string is ignored, including the empty one that `noteList` gives a note without an
// action.
void HomeView::noteAction(const QString& action) {
  if (action == "addTime") return addTime();
  if (action == "installService") return installService();
}

}  // namespace vexo::ui::views
