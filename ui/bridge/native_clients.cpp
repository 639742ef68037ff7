/*
 * Turns the UI's tunnel and account calls into bridge operations and the bridge's records into the
 * UI's own types. Each bridged call wraps the caller's continuation in one that converts a success
 * or picks an error from the failure text, mostly through then, status and guarded. The tunnel
 * client answers with a whole TunnelView, while the account client sends failures of the service
 * through accountError, which may ask for the service to be installed. Numbers and times too large
 * for the UI's types are cut to the largest value. The account client's continuations hold a
 * pointer to it, so it must outlive its pending answers.
 */
#include "ui/bridge/native_clients.h"

#include <climits>

namespace vexo::ui {
namespace {

using bridge::OpId;
using bridge::Reply;
using bridge::ReplyDone;

// Keeps absent apart from 0: only a present value is converted, and one beyond the latest time the
// UI can hold becomes that time.
std::optional<Time> timeOf(const std::optional<uint64_t>& seconds) {
  if (!seconds) return std::nullopt;
  return timeFromSeconds(*seconds);
}

// Saturates where a bare cast would go negative: 4294967295 gives INT_MAX, while 399 stays 399.
int count(uint32_t n) {
  return n > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

LocationInfo locationOf(const bridge::LocationView& l) {
  // Filled by position, so the order has to follow the fields of LocationInfo; swapped texts would
  // still compile.
  return {l.id, l.country, l.city, l.country_code};
}

CountryInfo countryOf(const bridge::CountryView& c) {
  return {c.code, c.name};
}

Account accountOf(const bridge::AccountInfo& info) {
  return {info.number, timeFromSeconds(info.paid_until), false};
}

// A bridge continuation that converts a success with `convert` and maps a failure's text with
// `map`, then calls the client's `done`.
template <class T, OpId Id, class Convert, class Map>
ReplyDone<Id> then(Done<T> done, Convert convert, Map map) {
  // The answer comes after the caller has returned, so the closure owns all three and refers to
  // nothing on the caller's stack.
  return [done = std::move(done), convert = std::move(convert),
          map = std::move(map)](Reply<Id> reply) {
    // Only the text reaches map; the bridge's error kind is dropped. A state error or a panic is
    // therefore sorted by its words like any other failure.
    if (!reply) return done(Err(map(reply.error().text)));
    // A void result cannot be passed to done, so the conversion is run by itself and an empty
    // success is answered.
    if constexpr (std::is_void_v<T>) {
      convert(*reply);
      done({});
    } else {
      done(convert(*reply));
    }
  };
}

// Fixes the conversion and the error mapping for the operations that answer with a DaemonStatus.
// It shares its name with a member of NativeDaemonClient, so the members have to write
// vexo::ui::status; the short name would find the member.
template <OpId Id>
ReplyDone<Id> status(Done<TunnelView> done) {
  return then<TunnelView, Id>(std::move(done), tunnelViewOf, daemonError);
}

}  // namespace

TunnelView tunnelViewOf(const bridge::DaemonStatus& s) {
  TunnelView v;
  v.state = s.state;
  v.error = s.error;
  v.killSwitch = s.kill_switch;
  v.simulated = s.simulated;
  v.allowLan = s.allow_lan;
  v.endpoint = s.endpoint;
  v.connectedSince = timeOf(s.connected_since);
  v.country = s.country;
  for (const auto& l : s.locations) v.locations.push_back(locationOf(l));
  v.locationId = s.location;
  // The list is created before the loop, so an empty one stays present and empty, while an absent
  // one leaves the view without a list.
  if (s.coming) {
    v.countries.emplace();
    for (const auto& c : *s.coming) v.countries->push_back(countryOf(c));
  }
  v.blockAds = s.block_ads;
  v.blockAdsAvailable = s.block_ads_available;
  // The record always has a version text; an empty one is turned into an absent version here.
  if (!s.version.empty()) v.serviceVersion = s.version;
  v.warnThreats = s.warn_threats;
  v.warnThreatsAvailable = s.warn_threats_available;
  v.stoppedSite = s.stopped_domain;
  v.stoppedAt = timeOf(s.stopped_at);
  v.warningCertificate = s.warning_certificate;
  v.alwaysRequire = s.always_require;
  v.alwaysRequireAvailable = s.always_require_available;
  v.autoConnect = s.auto_connect;
  if (s.disconnect_after) v.disconnectAfter = std::chrono::minutes(*s.disconnect_after);
  v.disconnectAt = timeOf(s.disconnect_at);
  v.accountNumber = s.account_number;
  v.paidUntil = timeOf(s.paid_until);
  return v;
}

// The currency is not carried over, and the options keep their order. Amounts stay in cents and
// pass through count, so that none can turn negative.
PlanList planListOf(const bridge::PlansView& p) {
  PlanList list;
  for (const auto& o : p.plans)
    list.options.push_back({o.id, count(o.months), count(o.price_cents)});
  list.lifetimePriceCents = count(p.lifetime_price_cents);
  list.lifetimeCap = count(p.lifetime_cap);
  list.lifetimeLeft = count(p.lifetime_left);
  list.methods = p.methods;
  list.baseDevices = count(p.base_devices);
  list.packDevices = count(p.pack_devices);
  list.packPriceCents = count(p.pack_price_cents);
  list.extraDevicePriceCents = count(p.extra_device_price_cents);
  list.dedicatedIpPriceCents = count(p.dedicated_ip_price_cents);
  list.dedicatedIpCountries = p.dedicated_ip_servers;
  return list;
}

UiError daemonError(const std::string& text) {
  // The words are the only sign of a stopped service, so changing them in the native library would
  // turn this case into a plain refusal. "the VEXO service is not running" gives serviceDown, and
  // "no such location" is kept as the refusal's text.
  if (text.find("not running") != std::string::npos) return UiError::serviceDown();
  return UiError::daemonRefused(text);
}

// --- NativeDaemonClient ----------------------------------------------------------------------

void NativeDaemonClient::status(Done<TunnelView> done) {
  api_.daemonStatus(vexo::ui::status<OpId::daemon_status>(std::move(done)));
}
void NativeDaemonClient::connect(const std::string& protocol, Done<TunnelView> done) {
  api_.daemonConnect(protocol, vexo::ui::status<OpId::daemon_connect>(std::move(done)));
}
void NativeDaemonClient::disconnect(Done<TunnelView> done) {
  api_.daemonDisconnect(vexo::ui::status<OpId::daemon_disconnect>(std::move(done)));
}
void NativeDaemonClient::selectLocation(const std::string& id, Done<TunnelView> done) {
  api_.daemonSelectLocation(id, vexo::ui::status<OpId::daemon_select_location>(std::move(done)));
}
void NativeDaemonClient::allowSite(const std::string& host, Done<TunnelView> done) {
  api_.daemonAllowSite(host, vexo::ui::status<OpId::daemon_allow_site>(std::move(done)));
}
void NativeDaemonClient::setAllowLan(bool on, Done<TunnelView> done) {
  // A switch answers with a full status like the other tunnel operations, so the caller gets a
  // complete view and not just the changed setting.
  api_.daemonSetAllowLan(on, vexo::ui::status<OpId::daemon_set_allow_lan>(std::move(done)));
}
void NativeDaemonClient::setBlockAds(bool on, Done<TunnelView> done) {
  api_.daemonSetBlockAds(on, vexo::ui::status<OpId::daemon_set_block_ads>(std::move(done)));
}
void NativeDaemonClient::setWarnThreats(bool on, Done<TunnelView> done) {
  api_.daemonSetWarnThreats(on, vexo::ui::status<OpId::daemon_set_warn_threats>(std::move(done)));
}
void NativeDaemonClient::setBrowserWarnings(bool on, Done<TunnelView> done) {
  api_.daemonSetBrowserWarnings(
      on, vexo::ui::status<OpId::daemon_set_browser_warnings>(std::move(done)));
}
void NativeDaemonClient::setAutoConnect(bool on, Done<TunnelView> done) {
  api_.daemonSetAutoConnect(on, vexo::ui::status<OpId::daemon_set_auto_connect>(std::move(done)));
}
void NativeDaemonClient::setAlwaysRequire(bool on, Done<TunnelView> done) {
  api_.daemonSetAlwaysRequire(on,
                              vexo::ui::status<OpId::daemon_set_always_require>(std::move(done)));
}
void NativeDaemonClient::setDisconnectAfter(std::optional<std::chrono::seconds> after,
                                            Done<TunnelView> done) {
  // Stays empty when no time is given, which the bridge sends as absent; that is not the same as 0
  // minutes.
  std::optional<uint32_t> minutes;
  if (after) {
    // Drops the part of a minute: 5459 seconds give 90, and 59 seconds give 0.
    const auto whole = std::chrono::duration_cast<std::chrono::minutes>(*after).count();
    // Clamped before the cast, since -1 minute would otherwise wrap to 4294967295. Negative times
    // become 0.
    minutes = static_cast<uint32_t>(std::clamp<int64_t>(whole, 0, UINT32_MAX));
  }
  api_.daemonSetDisconnectAfter(
      minutes, vexo::ui::status<OpId::daemon_set_disconnect_after>(std::move(done)));
}

// --- DaemonAccountClient ---------------------------------------------------------------------

UiError DaemonAccountClient::accountError(const std::string& text) {
  // A service that does not know the request answers with "unknown variant". For the account that
  // counts like a stopped service: both ask for the service to be installed instead of showing a
  // refusal.
  if (text.find("not running") != std::string::npos ||
      text.find("unknown variant") != std::string::npos) {
    return UiError::serviceNeeded(services_.installAction());
  }
  return UiError::accountRefused(text);
}

template <class T, OpId Id, class Convert>
ReplyDone<Id> DaemonAccountClient::guarded(Done<T> done, Convert convert) {
  // Like then, with accountError as the mapping. The closure keeps this, because the install
  // action is asked for only when a failure arrives.
  return then<T, Id>(std::move(done), std::move(convert),
                     [this](const std::string& text) { return accountError(text); });
}

void DaemonAccountClient::signedIn(Done<Account> done, const bridge::DaemonStatus& status) {
  // A success from the service is not enough: without an account number in the status nobody is
  // signed in, so the caller gets a refusal.
  if (!status.account_number) {
    return done(Err(UiError::accountRefused("The service did not sign in")));
  }
  // An account without a paid time gets 0, as the field here cannot be absent.
  done(Account{*status.account_number, status.paid_until ? timeFromSeconds(*status.paid_until) : 0,
               false});
}

void DaemonAccountClient::signIn(const std::string& number, Done<Account> done) {
  // A successful reply can still end as an error, because signedIn checks the status before it
  // answers.
  api_.daemonSignIn(number, [this, done = std::move(done)](Reply<OpId::daemon_sign_in> reply) {
    if (!reply) return done(Err(accountError(reply.error().text)));
    signedIn(done, *reply);
  });
}

void DaemonAccountClient::createAccountNumber(Done<Account> done) {
  api_.daemonCreateAccount([this, done = std::move(done)](Reply<OpId::daemon_create_account> r) {
    if (!r) return done(Err(accountError(r.error().text)));
    signedIn(done, *r);
  });
}

void DaemonAccountClient::signOut(Done<void> done) {
  // The reply is not looked at, so signing out succeeds for the caller even when the service is
  // stopped or refuses.
  api_.daemonSignOut([done = std::move(done)](const Reply<OpId::daemon_sign_out>&) { done({}); });
}

void DaemonAccountClient::deleteAccount(const Account&, Done<void> done) {
  // The converter is empty because only success or failure matters to the caller. The account
  // passed in is not sent.
  api_.daemonDeleteAccount(
      guarded<void, OpId::daemon_delete_account>(std::move(done), [](const auto&) {}));
}

void DaemonAccountClient::refreshAccount(const Account&, Done<Account> done) {
  // Uses the same operation as devices, maxDevices and dedicatedIps. Each of them sends its own
  // request and nothing is kept between them, so two results can come from different moments.
  api_.daemonAccountInfo(guarded<Account, OpId::daemon_account_info>(std::move(done), accountOf));
}

void DaemonAccountClient::devices(const Account&, Done<std::vector<Device>> done) {
  api_.daemonAccountInfo(guarded<std::vector<Device>, OpId::daemon_account_info>(
      std::move(done), [](const bridge::AccountInfo& info) {
        std::vector<Device> list;
        for (const auto& d : info.devices)
          list.push_back({d.id, d.name, std::nullopt, d.this_device});
        return list;
      }));
}

void DaemonAccountClient::maxDevices(const Account&, Done<int> done) {
  // Asks for the whole account record and keeps one number of it, cut to what an int can hold.
  api_.daemonAccountInfo(guarded<int, OpId::daemon_account_info>(
      std::move(done), [](const bridge::AccountInfo& info) { return count(info.max_devices); }));
}

void DaemonAccountClient::removeDevice(const Account&, const std::string& id, Done<void> done) {
  api_.daemonRemoveDevice(
      id, guarded<void, OpId::daemon_remove_device>(std::move(done), [](const auto&) {}));
}

void DaemonAccountClient::dedicatedIps(Done<std::vector<DedicatedIp>> done) {
  api_.daemonAccountInfo(guarded<std::vector<DedicatedIp>, OpId::daemon_account_info>(
      std::move(done), [](const bridge::AccountInfo& info) {
        std::vector<DedicatedIp> list;
        // The end time goes through timeFromSeconds like the other times, so a huge value becomes
        // the latest time and does not wrap.
        for (const auto& ip : info.dedicated_ips)
          list.push_back({ip.ip, timeFromSeconds(ip.until)});
        return list;
      }));
}

void DaemonAccountClient::plans(Done<PlanList> done) {
  // Uses then and not guarded: each failure becomes a refusal with its text, without the search
  // for a stopped service, and the closure does not need this.
  api_.plans(then<PlanList, OpId::plans>(std::move(done), planListOf, UiError::accountRefused));
}

void DaemonAccountClient::createInvoice(int days, bool lifetime, const std::string& plan,
                                        Done<Invoice> done) {
  // Only the plan is sent. The days and the lifetime flag are not taken from the answer, so the
  // closure carries them into the invoice.
  api_.daemonCreateInvoice(
      plan, guarded<Invoice, OpId::daemon_create_invoice>(
                std::move(done), [days, lifetime](const bridge::InvoiceView& r) {
                  return Invoice{r.id, days, r.plan, lifetime, r.state, r.pay_url, false};
                }));
}

void DaemonAccountClient::checkInvoice(const Invoice& invoice, Done<Invoice> done) {
  // Only the id is sent. The closure holds a copy of the invoice, since the caller's reference may
  // be gone when the answer comes. Days and lifetime are taken from that copy; the plan, the state
  // and the payment address are the answer's.
  api_.daemonInvoiceStatus(invoice.id,
                           guarded<Invoice, OpId::daemon_invoice_status>(
                               std::move(done), [old = invoice](const bridge::InvoiceView& r) {
                                 return Invoice{r.id,    old.days,  r.plan, old.lifetime,
                                                r.state, r.pay_url, false};
                               }));
}

void DaemonAccountClient::completeTestPayment(const Account&, const Invoice&, Done<Account> done) {
  // Calls done before returning and without a request, so a caller must be ready for an answer
  // inside its own call.
  done(Err(UiError::paymentsUnavailable()));
}

void DaemonAccountClient::rotateNumber(const Account&, Done<Account> done) {
  // The account passed in is ignored; the returned one is built wholly from the answer, so the
  // caller has to replace the old number with it.
  api_.daemonRotateNumber(guarded<Account, OpId::daemon_rotate_number>(std::move(done), accountOf));
}

}  // namespace vexo::ui
