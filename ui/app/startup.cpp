/*
 * Brings the UI up in two steps. startUp binds the bridge and hands over a UiApp holding the fixed
 * lists; begin then reads the daemon's status, and show picks the account client from it and
 * builds the root view. The bridge and the platform's objects are kept by reference, so they must
 * outlive the app.
 */
#include "ui/app/startup.h"

#include "ui/clients/test_account_client.h"

namespace vexo::ui::app {

UiApp::~UiApp() {
  // The view was built over the clients, which refer to daemon_ and accounts_, so it goes before
  // any member.
  view_.reset();
}

namespace {
std::unique_ptr<UiApp> made(StartupBridge& bridge, Platform platform);
}  // namespace

std::optional<AppUpdate> appUpdate(const std::optional<UpdateOffer>& offer,
                                   std::function<void(Done<std::string>)> install) {
  if (!offer) return std::nullopt;
  AppUpdate u;
  u.version = offer->version;
  u.url = offer->url;
  u.notes = offer->notes;
  // Without this the action stays empty, which is how a caller sees that the app cannot install
  // the offer itself.
  if (offer->installable) u.install = std::move(install);
  return u;
}

void startUp(StartupBridge& bridge, Platform platform,
             std::function<void(Result<std::unique_ptr<UiApp>, std::string>)> ready) {
  bridge.init([&bridge, platform = std::move(platform),
               ready = std::move(ready)](Result<void, std::string> bound) mutable {
    if (!bound) return ready(Err(bound.error()));
    ready(made(bridge, std::move(platform)));
  });
}

namespace {
std::unique_ptr<UiApp> made(StartupBridge& bridge, Platform platform) {
  HomeData data;
  data.coreVersion = bridge.coreVersion();
  data.protocols = bridge.protocols();
  data.countries = bridge.countries();
  data.formatNumber = [&bridge](const std::string& text) -> Result<std::string, UiError> {
    Result<std::string, std::string> r = bridge.formatAccountNumber(text);
    if (!r) return Err(UiError::general(r.error()));
    return r.value();
  };
  return std::make_unique<UiApp>(bridge, std::move(platform), std::move(data));
}
}  // namespace

UiApp::UiApp(StartupBridge& bridge, Platform platform, HomeData data)
    : bridge_(bridge), platform_(std::move(platform)), data_(std::move(data)) {}

void UiApp::begin() {
  daemon_ = bridge_.daemonClient();
  daemon_->status([this, shown = presence_.watch()](Outcome<TunnelView> r) {
    // Checked before `this` is touched, since the answer may come after the app is gone.
    if (!shown.shown()) return;
    // No service at start is normal: the screens report it.
    show(r ? std::optional<TunnelView>(std::move(r.value())) : std::nullopt);
  });
}

void UiApp::show(const std::optional<TunnelView>& status) {
  const StartupChoice choice = startupChoice(status);
  testMode_ = choice.testMode;
  if (testMode_) {
    accounts_ = std::make_unique<TestAccountClient>(platform_.runtime.clock, platform_.random);
  } else {
    accounts_ = bridge_.accountClient(platform_.services);
  }
  // Comes after accounts_ is set because it dereferences both client pointers.
  clients_.emplace(
      UiClients{*daemon_, *accounts_, platform_.services, platform_.openAtLogin, platform_.tray});

  AppInputs in;
  in.data = data_;
  in.whoami = [this](Done<WhoAmI> d) { bridge_.whoami(std::move(d)); };
  in.initialAccount = choice.initialAccount;
  in.checkUpdate = [this](Done<std::optional<AppUpdate>> d) {
    bridge_.checkUpdate([this, d = std::move(d)](Outcome<std::optional<UpdateOffer>> o) {
      if (!o) return d(Err(o.error()));
      d(appUpdate(o.value(), [this](Done<std::string> done) {
        bridge_.installUpdate([this, done = std::move(done)](Outcome<std::string> installed) {
          // Reads `installed` before the next line moves it away; a failed installation is still
          // passed on but does not quit.
          if (installed && view_) view_->app().quitAfterInstall();
          done(std::move(installed));
        });
      }));
    });
  };

  view_ = std::make_unique<views::AppView>(std::move(in), *clients_, platform_.runtime);
  view_->start();
  // Looked at once, here, so it must be set before begin is called.
  if (shown) shown(*this);
}

}  // namespace vexo::ui::app
