/*
 * Builds real screens and views over fixed clients, so that the same call gives the same picture.
 * The constructor ties the fakes into one UiClients and one UiRuntime, which hold references to
 * the gallery's own members. Each factory method then sets the sample data, makes one view owned
 * by the parent, and gives it callbacks that do nothing.
 */
#include "ui/gallery/gallery.h"

#include "ui/account/account_view.h"
#include "ui/danger/danger_view.h"
#include "ui/locations/location_views.h"
#include "ui/purchase/purchase_view.h"
#include "ui/quick/qt_scheduler.h"
#include "ui/settings/settings_view.h"
#include "ui/sign_in/sign_in_view.h"

namespace vexo::ui::gallery {
namespace {

class SilentTray final : public Tray {
 public:
  void show(const TrayStatus&) override {}
  void quit() override {}
  void bringToFront() override {}
};

// Unlike the tray, this one keeps state, so a switch on the settings page stays where it was put.
class FixedOpenAtLogin final : public OpenAtLogin {
 public:
  void get(Done<std::optional<bool>> d) override { d(std::optional<bool>(on_)); }
  void set(bool on, Done<std::optional<bool>> d) override {
    on_ = on;
    d(std::optional<bool>(on));
  }

 private:
  bool on_ = true;
};

// Two entries share Stockholm, which shows how a city with more than one location looks.
std::vector<LocationInfo> sampleLocations() {
  return {{"se-sto-1", "Sweden", "Stockholm", "se"},
          {"se-sto-2", "Sweden", "Stockholm", "se"},
          {"de-fra-1", "Germany", "Frankfurt", "de"},
          {"ch-zrh-1", "Switzerland", "Zurich", "ch"}};
}

}  // namespace

// Members are built in the order of their declaration, not of this list. timers_, openAtLogin_ and
// tray_ must stay declared before clients_ and runtime_, which dereference them here.
Gallery::Gallery()
    : clock_(kNow),
      random_(7),
      timers_(std::make_unique<QtScheduler>()),
      accounts_(clock_, random_),
      openAtLogin_(std::make_unique<FixedOpenAtLogin>()),
      tray_(std::make_unique<SilentTray>()),
      clients_{daemon_, accounts_, services_, *openAtLogin_, *tray_},
      runtime_{*timers_, clock_, [](const std::string&) {}, [](const std::string&) {},
               "check.vexo.test"},
      data_(homeData()) {}

Gallery::~Gallery() = default;

HomeData Gallery::homeData() {
  HomeData d;
  d.coreVersion = "1.4.0";
  d.protocols = {"wireguard"};
  d.countries = {{"se", "Sweden"},
                 {"de", "Germany"},
                 {"ch", "Switzerland"},
                 {"nl", "Netherlands"},
                 {"jp", "Japan"}};
  // Accepts any text as a number and returns it unchanged.
  d.formatNumber = [](const std::string& t) -> Result<std::string, UiError> { return t; };
  return d;
}

TunnelView Gallery::disconnected() {
  TunnelView v{"disconnected"};
  v.killSwitch = true;
  v.simulated = true;
  v.locations = sampleLocations();
  v.locationId = "se-sto-1";
  v.countries = std::vector<CountryInfo>{{"jp", "Japan"}};
  v.blockAdsAvailable = true;
  v.warnThreatsAvailable = true;
  v.warnThreats = true;
  v.alwaysRequireAvailable = true;
  v.serviceVersion = "1.4.0";
  return v;
}

TunnelView Gallery::connected() {
  // Starts from the disconnected sample, so both statuses share locations and settings.
  TunnelView v = disconnected();
  v.state = "connected";
  v.country = "Sweden";
  v.endpoint = "185.65.134.9:51820";
  // Connected for 3,725 seconds, which is 1 hour, 2 minutes and 5 seconds; the disconnect below is
  // 1 hour 30 minutes ahead.
  v.connectedSince = kNow - 3725;
  v.disconnectAt = kNow + 5400;
  return v;
}

Account Gallery::account() const {
  // The extra hour keeps the time left above 24 full days.
  return Account{"VEXO 4827 1190 3356 7702", kNow + 24 * 86'400 + 3600, true};
}

views::HomeView* Gallery::home(const TunnelView& view, QObject* parent) {
  // Set before the screen starts, so its requests get this status. The daemon is shared, so a
  // later call to home or settings also changes what earlier screens are told.
  daemon_.view = view;
  // The view comes first because the screen needs its dialogs, and it is attached before the
  // screen starts.
  auto* v = new views::HomeView(clients_, runtime_, parent);
  HomeInputs in;
  in.data = data_;
  in.account = account();
  in.tick = std::chrono::hours(1);  // the gallery shows one moment
  // The vector owns the screen and the view gets a plain pointer. Through unique_ptr, that pointer
  // stays valid when the vector grows.
  screens_.push_back(std::make_unique<HomeScreen>(std::move(in), v->dialogs(), clients_, runtime_));
  v->attach(screens_.back().get());
  screens_.back()->start();
  return v;
}

QObject* Gallery::signIn(QObject* parent, bool intro) {
  return new views::SignInView(
      data_, accounts_, intro, [](const Account&) {}, {}, parent);
}

QObject* Gallery::newNumber(QObject* parent) {
  return new views::NewNumberView(
      account(), [] {}, {}, parent);
}

QObject* Gallery::settings(const TunnelView& view, QObject* parent) {
  // The settings page works through the same daemon, so its status is put in place before the page
  // is made.
  daemon_.view = view;
  AppUpdate update;
  // Higher than the sample service version 1.4.0, so the page has an update to show.
  update.version = "1.5.0";
  update.url = "https://vexo.example/download";
  update.notes = "Faster reconnects.";
  return new views::SettingsView(views::ownSettings(daemon_, services_, "check.vexo.test"),
                                 *openAtLogin_, update, {}, parent);
}

QObject* Gallery::accountPage(QObject* parent) {
  return new views::AccountView(
      account(), AccountPageDeps{accounts_, runtime_, [] {}, [](const Account&) {}, {}}, parent);
}

QObject* Gallery::purchase(QObject* parent) {
  return new views::PurchaseView(
      PurchaseMode::time, account(), accounts_, *timers_, {}, [](std::optional<Account>) {},
      std::nullopt, parent);
}

QObject* Gallery::picker(QObject* parent) {
  const TunnelView v = disconnected();
  // The country list is put together from the known countries, the locations and the status's own
  // countries, with Stockholm's first location selected.
  return new views::PickerView(
      pickerCountries(data_.countries, v.locations, v.countries), v.locations, v.locationId,
      [](std::optional<std::string>) {}, parent);
}

QObject* Gallery::danger(QObject* parent) {
  return new views::DangerView(
      "login-bank-secure.example", [](bool) {}, parent);
}

}  // namespace vexo::ui::gallery
