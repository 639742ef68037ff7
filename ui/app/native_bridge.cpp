/*
 * Translates the native library's replies into the plain types that start-up works with. The
 * version and the two lists are read synchronously and come back empty when the call fails, while
 * formatting an account number keeps the failure's text. The remaining queries answer through a
 * callback, with the library's error text wrapped in a general UiError. The two client factories
 * build their clients on the same library interface.
 */
#include "ui/app/native_bridge.h"

#include "ui/bridge/native_clients.h"

namespace vexo::ui::app {

using bridge::OpId;
using bridge::Reply;

void NativeStartupBridge::init(std::function<void(Result<void, std::string>)> done) {
  lib_.init([done = std::move(done)](Result<void, bridge::BridgeError> r) {
    if (!r) return done(Err(r.error().text));
    done(Ok());
  });
}

std::string NativeStartupBridge::coreVersion() {
  Reply<OpId::core_version> r = lib_.api().coreVersion();
  return r ? *r : std::string();
}

std::vector<std::string> NativeStartupBridge::protocols() {
  Reply<OpId::protocols> r = lib_.api().protocols();
  return r ? *r : std::vector<std::string>{};
}

std::vector<CountryInfo> NativeStartupBridge::countries() {
  std::vector<CountryInfo> out;
  // A failed call and a library without countries look the same to the caller: both give an empty
  // list.
  Reply<OpId::countries> r = lib_.api().countries();
  if (!r) return out;
  for (const bridge::CountryView& c : *r) out.push_back({c.code, c.name});
  return out;
}

Result<std::string, std::string> NativeStartupBridge::formatAccountNumber(const std::string& text) {
  Reply<OpId::format_account_number> r = lib_.api().formatAccountNumber(text);
  if (!r) return Err(r.error().text);
  return *r;
}

std::unique_ptr<DaemonClient> NativeStartupBridge::daemonClient() {
  return std::make_unique<NativeDaemonClient>(lib_.api());
}

std::unique_ptr<AccountClient> NativeStartupBridge::accountClient(ServiceManager& services) {
  return std::make_unique<DaemonAccountClient>(lib_.api(), services);
}

void NativeStartupBridge::whoami(Done<WhoAmI> done) {
  lib_.api().whoami([done = std::move(done)](Reply<OpId::whoami> r) {
    if (!r) return done(Err(UiError::general(r.error().text)));
    done(WhoAmI{r->ip, r->country, r->country_code});
  });
}

void NativeStartupBridge::checkUpdate(Done<std::optional<UpdateOffer>> done) {
  lib_.api().checkUpdate([done = std::move(done)](Reply<OpId::check_update> r) {
    if (!r) return done(Err(UiError::general(r.error().text)));
    // Two layers: `r` says whether the call worked, `*r` whether there is an offer. No newer
    // version is therefore a success with an empty optional, not an error.
    if (!*r) return done(std::optional<UpdateOffer>());
    const bridge::UpdateView& u = **r;
    done(std::optional<UpdateOffer>(UpdateOffer{u.version, u.url, u.notes, u.installable}));
  });
}

void NativeStartupBridge::installUpdate(Done<std::string> done) {
  lib_.api().daemonInstallUpdate([done = std::move(done)](Reply<OpId::daemon_install_update> r) {
    // The failure text reaches the settings page as the exception's message.
    if (!r) return done(Err(UiError::general(r.error().text)));
    done(*r);
  });
}

}  // namespace vexo::ui::app
