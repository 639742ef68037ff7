/*
 * Turns the status of the daemon, the service, the login item and an update into one flat snapshot
 * for a QML page, and sends the page's actions back. An adapter supplies the status, either from a
 * screen it owns or from the home screen. On a change, refresh() has build() make a new Shown from
 * inputs() and emits changed() only if it differs; the property getters read just that snapshot.
 * Actions leave the snapshot alone, so their effect appears with the next refresh().
 */
#include "ui/settings/settings_view.h"

#include "ui/home/home_screen.h"
#include "ui/quick/convert.h"
#include "ui/theme/icons.h"

namespace vexo::ui::views {
namespace {

using std::chrono::minutes;

// Owns its SettingsScreen, so the page's status lives and ends with this object. The screen's
// callback captures `this`, so the object must stay where it was made; the factory keeps it behind
// a unique_ptr.
class OwnSettings final : public SettingsSource {
 public:
  OwnSettings(DaemonClient& daemon, ServiceManager& services, std::string checkHost)
      : screen_(daemon, services), checkHost_(std::move(checkHost)) {
    screen_.changed = [this] {
      // `changed` is looked up at each call, because the view sets it after this constructor has
      // run and clears it in its own destructor.
      if (changed) changed();
    };
  }
  SettingsInputs inputs() const override {
    SettingsInputs in;
    in.view = screen_.view();
    in.serviceDown = screen_.serviceDown();
    in.setup = screen_.setup();
    in.canInstall = true;
    in.checkHost = checkHost_;
    return in;
  }
  std::optional<std::string> error() const override { return screen_.error(); }
  void change(SettingKey key, bool on) override { screen_.change(key, on); }
  void setDisconnectAfter(std::optional<minutes> after) override {
    screen_.setDisconnectAfter(after);
  }
  void installService() override { screen_.installService(); }
  void removeService() override { screen_.removeService(); }

 private:
  SettingsScreen screen_;
  std::string checkHost_;
};

// Borrows the home screen, which must outlive it. Nothing in this class calls `changed`; a view
// over this source is brought up to date through SettingsView::follow().
class HomeSettings final : public SettingsSource {
 public:
  HomeSettings(HomeScreen& home, std::string checkHost)
      : home_(home), checkHost_(std::move(checkHost)) {}
  SettingsInputs inputs() const override {
    SettingsInputs in;
    in.view = home_.view();
    in.serviceDown = home_.serviceDown();
    in.setup = home_.setup();
    in.canInstall = !home_.installing();
    in.checkHost = checkHost_;
    return in;
  }
  std::optional<std::string> error() const override {
    // A service error comes first; the screen's general error is returned only when there is none.
    return home_.serviceError() ? home_.serviceError() : home_.error();
  }
  void change(SettingKey key, bool on) override { home_.change(key, on); }
  void setDisconnectAfter(std::optional<minutes> after) override {
    home_.setDisconnectAfter(after);
  }
  void installService() override { home_.installService(); }
  void removeService() override { home_.removeService(); }

 private:
  HomeScreen& home_;
  std::string checkHost_;
};

/// The control at the end of a row: the timer menu, the service's pill and button, or a switch.
QString controlOf(SettingKey key) {
  if (key == SettingKey::disconnectAfter) return QStringLiteral("timer");
  if (key == SettingKey::service) return QStringLiteral("service");
  return QStringLiteral("switch");
}

/// The row's icon, a character of the icon font.
QString iconOf(SettingKey key) {
  switch (key) {
    case SettingKey::warnThreats:
      return Icons::shieldAlert();
    case SettingKey::browserWarnings:
      return Icons::globe();
    case SettingKey::blockAds:
      return Icons::shield();
    case SettingKey::autoConnect:
      return Icons::bolt();
    case SettingKey::disconnectAfter:
      return Icons::timer();
    case SettingKey::alwaysRequire:
      return Icons::lock();
    case SettingKey::localNetwork:
      return Icons::lan();
    case SettingKey::openAtLogin:
      return Icons::login();
    case SettingKey::service:
      return Icons::chip();
  }
  // Reached only by a number outside the enumerators above. With no default case, a compiler that
  // checks enum switches can warn about a new key without an icon.
  return {};
}

QVariantList rowList(const std::vector<SettingRow>& rows) {
  QVariantList out;
  for (const SettingRow& r : rows) {
    // The key travels as an int because QML hands it back to SettingsView::change(), which casts
    // it to SettingKey again.
    out.append(QVariantMap{{"key", static_cast<int>(r.key)},
                           {"control", controlOf(r.key)},
                           {"icon", iconOf(r.key)},
                           {"title", qs(r.title)},
                           {"subtitle", qs(r.subtitle)},
                           {"enabled", r.enabled},
                           {"on", r.on}});
  }
  return out;
}

}  // namespace

std::unique_ptr<SettingsSource> ownSettings(DaemonClient& daemon, ServiceManager& services,
                                            std::string checkHost) {
  return std::make_unique<OwnSettings>(daemon, services, std::move(checkHost));
}

std::unique_ptr<SettingsSource> homeSettings(HomeScreen& home, std::string checkHost) {
  return std::make_unique<HomeSettings>(home, std::move(checkHost));
}

SettingsView::SettingsView(std::unique_ptr<SettingsSource> source, OpenAtLogin& openAtLogin,
                           std::optional<AppUpdate> update,
                           std::function<void(const std::string&)> openUrl, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      openAtLogin_(openAtLogin),
      openUrl_(std::move(openUrl)) {
  source_->changed = [this] { refresh(); };
  openAtLogin_.changed = [this] { refresh(); };
  // The update row must exist before build(), or the first snapshot would lack it.
  setUpdate(update);
  shown_ = build();
}

void SettingsView::refresh() {
  Shown next = build();
  if (next == shown_) return;
  // Stored before the signal, because bindings call the getters while it is emitted and must find
  // the new values.
  shown_ = std::move(next);
  emit changed();
}

void SettingsView::setUpdate(const std::optional<AppUpdate>& update) {
  // The same version keeps its UpdateRow and that row's state; another version gets a new row, and
  // no update removes the row.
  if (update && update_ && update_->version() == update->version) return;
  update_.reset();
  if (!update) return;
  update_ = std::make_unique<UpdateRow>(*update, openUrl_);
  update_->changed = [this] { refresh(); };
}

void SettingsView::follow(const std::optional<AppUpdate>& update) {
  setUpdate(update);
  refresh();
}

SettingsView::~SettingsView() {
  // source_ is declared first and so destroyed last, after the snapshot and the rows. With the
  // callback cleared, it can't call refresh() on a half-destroyed view.
  source_->changed = nullptr;
}

SettingsInputs SettingsView::inputs() const {
  SettingsInputs in = source_->inputs();
  in.openAtLogin = openAtLogin_.state();
  in.openAtLoginError = openAtLogin_.error();
  in.openAtLoginBusy = openAtLogin_.busy();
  return in;
}

SettingsView::Shown SettingsView::build() const {
  const SettingsInputs in = inputs();
  const ServicePill pill = servicePill(in);
  // Indexed by the numeric value of pill.colour, so the order must match that enum: 0 gives
  // "secondary", 2 gives "green".
  static const char* const kColours[] = {"secondary", "warning", "green"};
  // The qualified name is needed, since inside the class serviceButton alone finds the member
  // function.
  const ServiceButton button = vexo::ui::serviceButton(in);
  const std::optional<minutes> after = in.view ? in.view->disconnectAfter : std::nullopt;
  QVariantList choices;
  for (const TimerChoice& c : vexo::ui::timerChoices(after)) {
    choices.append(QVariantMap{{"label", qs(c.label)},
                               {"minutes", c.after ? static_cast<int>(c.after->count()) : -1},
                               {"current", c.current}});
  }
  Shown s;
  s.protection = rowList(protectionRows(in));
  s.connection = rowList(connectionRows(in));
  s.device = rowList(deviceRows(in));
  s.pillWord = qs(pill.word);
  s.pillColour = QString(kColours[static_cast<int>(pill.colour)]);
  s.serviceLabel = qs(button.label);
  s.serviceEnabled = button.enabled;
  s.serviceRemoves = button.action == ServiceButton::Action::remove;
  s.timerLabel = qs(vexo::ui::timerLabel(after));
  s.timerChoices = choices;
  s.openAtLoginBusy = openAtLogin_.busy();
  s.error = qs(source_->error().value_or(""));
  s.footer = QString(kSettingsFooter);
  if (update_) {
    s.hasUpdate = true;
    s.updateTitle = qs(update_->title());
    s.updateSubtitle = qs(update_->subtitle());
    s.updateButtonLabel = qs(update_->buttonLabel());
    s.updateEnabled = update_->buttonEnabled();
  }
  return s;
}

void SettingsView::change(int key, bool on) {
  const auto k = static_cast<SettingKey>(key);
  // The login item belongs to the view's own row, so its key is caught before the rest goes to the
  // source.
  if (k == SettingKey::openAtLogin) return openAtLogin_.set(on);
  source_->change(k, on);
}

void SettingsView::setDisconnectAfter(int m) {
  // Only negative numbers mean never: 0 would set a limit of zero minutes.
  source_->setDisconnectAfter(m < 0 ? std::nullopt : std::optional<minutes>(minutes(m)));
}

void SettingsView::serviceButton() {
  // Worked out afresh from the current inputs, so a press that arrives after the button became
  // disabled is dropped even if the page still shows the old state.
  const ServiceButton button = vexo::ui::serviceButton(inputs());
  if (!button.enabled) return;
  switch (button.action) {
    case ServiceButton::Action::remove:
      return source_->removeService();
    case ServiceButton::Action::install:
      return source_->installService();
  }
}

void SettingsView::updateButton() {
  if (update_) update_->press();
}

void SettingsView::close() {
  emit closed();
}

}  // namespace vexo::ui::views
