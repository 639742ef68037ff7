// How the daemon's answers and the account service's records become the bridge's views.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "native/operations.h"

namespace vexo::bridge::ops {
namespace {

// Copies answers field by field into the bridge's own structures, through to_view overloads that
// the compiler picks by the argument's type. Lists go through map_list, whose callers name the
// target type and which keeps the order of the source. The functions share no state and leave
// their input unchanged, so they need no order of calls. Where an optional group such as the
// account or the add-ons is absent, its view fields stay as default construction left them, apart
// from base_devices, which gets a value here.
template <class To, class From, class F>
List<To> map_list(const std::vector<From>& items, F&& convert) {
  List<To> out;
  out.reserve(items.size());
  for (const From& item : items) out.push_back(convert(item));
  return out;
}

CountryView country_view(const ipc::Country& c) {
  return CountryView{c.code, c.name};
}

}  // namespace

DaemonStatus to_view(const ipc::Status& s) {
  DaemonStatus v;
  v.state = std::string(s.state.json_name());
  // The message is read only in the Error state; in other states the view's error stays as it was
  // constructed.
  if (s.state.is(TunnelState::Kind::Error)) v.error = s.state.message();
  v.protocol = std::string(display_name(s.protocol));
  v.blocking = s.blocking;
  v.kill_switch = s.kill_switch;
  v.simulated = s.simulated;
  v.kill_switch_enabled = s.kill_switch_enabled;
  v.allow_lan = s.allow_lan;
  v.endpoint = s.endpoint;
  v.country = s.country;
  v.locations = map_list<LocationView>(s.locations, [](const ipc::Location& l) {
    // The values are matched by position, so their order must follow the view's declaration; two
    // swapped fields of one type would still compile.
    return LocationView{l.id, l.country, l.city, l.country_code};
  });
  v.location = s.location;
  v.block_ads = s.block_ads;
  v.block_ads_available = s.block_ads_available;
  v.version = s.version;
  v.warn_threats = s.warn_threats;
  v.warn_threats_available = s.warn_threats_available;
  // Domain and time come from one optional record, so the view gets both or neither.
  if (s.stopped) {
    v.stopped_domain = s.stopped->domain;
    v.stopped_at = s.stopped->at;
  }
  v.warning_certificate = s.warning_certificate;
  v.connected_since = s.connected_since;
  v.always_require = s.always_require;
  v.always_require_available = s.always_require_available;
  v.auto_connect = s.auto_connect;
  v.disconnect_after = s.disconnect_after;
  v.disconnect_at = s.disconnect_at;
  if (s.account) {
    v.account_number = s.account->number;
    v.paid_until = s.account->paid_until;
  }
  // A list that is present but empty is still assigned, as an empty list; an absent one leaves the
  // field alone.
  if (s.coming) v.coming = map_list<CountryView>(*s.coming, country_view);
  return v;
}

AccountInfo to_view(const ipc::AccountView& a) {
  AccountInfo v;
  v.number = a.number;
  v.paid_until = a.paid_until;
  v.lifetime = a.lifetime;
  // The daemon reads the limit as a 64-bit number; the view carries 32 bits, so a larger limit
  // reads as the largest one rather than wrapping to a small one.
  v.max_devices =
      static_cast<U32>(std::min<uint64_t>(a.max_devices, std::numeric_limits<U32>::max()));
  v.devices = map_list<DeviceInfo>(a.devices, [](const ipc::DeviceView& d) {
    return DeviceInfo{d.public_key, d.name, d.this_device};
  });
  v.dedicated_ips = map_list<DedicatedIpInfo>(a.dedicated_ips, [](const api::DedicatedIp& d) {
    return DedicatedIpInfo{d.ip, d.server, d.until};
  });
  return v;
}

InvoiceView to_view(const api::Invoice& i) {
  return InvoiceView{i.id, i.plan, i.state, i.pay_url, i.expires};
}

PlansView to_view(const api::Plans& p) {
  PlansView v;
  v.currency = p.currency;
  v.plans = map_list<PlanView>(p.plans, [](const api::Plan& plan) {
    return PlanView{plan.id, plan.months, plan.price_cents};
  });
  v.lifetime_price_cents = p.lifetime.price_cents;
  v.lifetime_cap = p.lifetime.cap;
  v.lifetime_left = p.lifetime.left;
  v.methods = p.methods;
  // Stands when the plans carry no add-ons; otherwise the add-ons' own number replaces it below.
  v.base_devices = 5;
  if (p.addons) {
    const api::Addons& a = *p.addons;
    v.base_devices = a.base_devices;
    v.pack_devices = a.pack.devices;
    v.pack_price_cents = a.pack.price_cents;
    v.extra_device_price_cents = a.extra_device.price_cents;
    // Optional a second time inside the add-ons: packs and extra devices can have prices while
    // dedicated addresses have none.
    if (a.dedicated_ip) {
      v.dedicated_ip_price_cents = a.dedicated_ip->price_cents;
      v.dedicated_ip_servers = a.dedicated_ip->servers;
    }
  }
  return v;
}

UpdateView to_view(const update::UpdateOffer& o) {
  return UpdateView{o.version, o.notes, o.download.url, o.package.has_value()};
}

WhoAmIView to_view(const ::vexo::whoami::WhoAmI& w) {
  return WhoAmIView{w.ip, w.country, w.country_code};
}

}  // namespace vexo::bridge::ops
