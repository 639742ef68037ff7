// JSON descriptors of the daemon protocol's records. Included by ipc.h.
#pragma once

#include <tuple>

#include "app/core/json/json.h"

namespace vexo::json {

// Protocol and TunnelState in their JSON forms: a name, or for the error state {"error":"..."}.
void read(Parser& p, Protocol& out);
void write(Writer& w, Protocol p);
// The error form must be an object with exactly one key and a string value; {"error":1,"x":2} is
// refused for its second key.
void read(Parser& p, TunnelState& out);
void write(Writer& w, const TunnelState& s);

// Takes the JSON key from the spelling of the C++ member, so renaming a member changes the
// protocol. It needs an alias T for the record's type where it is used.
#define VEXO_FIELD(kind, T, name) kind(#name, &T::name)

// A Record describes one struct for the JSON code: a name and a tuple that pairs each key with a
// member and a rule for its absence.
template <>
struct Record<ipc::DeviceView> {
  using T = ipc::DeviceView;
  static constexpr std::string_view name = "struct DeviceView";
  // The order of the tuple is part of the protocol, because the array form identifies members by
  // position alone.
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, public_key), VEXO_FIELD(required, T, name),
                      VEXO_FIELD(required, T, address), VEXO_FIELD(required, T, this_device));
};

template <>
struct Record<ipc::AccountView> {
  using T = ipc::AccountView;
  // The name is what refusals print, as in "expected struct Status with 26 elements", so a change
  // here changes messages that tests compare.
  static constexpr std::string_view name = "struct AccountView";
  // An account without lifetime or dedicated_ips is still read, and those members keep their
  // defaults. The other four must be present.
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, number), VEXO_FIELD(required, T, paid_until),
                      VEXO_FIELD(defaulted, T, lifetime), VEXO_FIELD(required, T, max_devices),
                      VEXO_FIELD(required, T, devices), VEXO_FIELD(defaulted, T, dedicated_ips));
};

template <>
struct Record<ipc::AccountSummary> {
  using T = ipc::AccountSummary;
  static constexpr std::string_view name = "struct AccountSummary";
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, number), VEXO_FIELD(required, T, paid_until));
};

template <>
struct Record<ipc::StoppedSite> {
  using T = ipc::StoppedSite;
  static constexpr std::string_view name = "struct StoppedSite";
  // Both members are needed: a stopped site with only a domain is refused with "missing field
  // `at`".
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, domain), VEXO_FIELD(required, T, at));
};

template <>
struct Record<ipc::Location> {
  using T = ipc::Location;
  static constexpr std::string_view name = "struct Location";
  // Only id must be there. {"id":"x"} is a complete location, and so is the shorter array
  // ["y",null,"c"], whose values go to id, country and city in turn.
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, id), VEXO_FIELD(optional, T, country),
                      VEXO_FIELD(optional, T, city), VEXO_FIELD(optional_default, T, country_code));
};

template <>
struct Record<ipc::Country> {
  using T = ipc::Country;
  static constexpr std::string_view name = "struct Country";
  static constexpr auto fields =
      std::make_tuple(VEXO_FIELD(required, T, code), VEXO_FIELD(required, T, name));
};

// The reader takes these fields from the same object that holds the result tag. An absent optional
// member becomes empty, but null is refused for a defaulted one: "version":null fails, while
// "endpoint":null is read as no endpoint.
template <>
struct Record<ipc::Status> {
  using T = ipc::Status;
  static constexpr std::string_view name = "struct Status";
  // The first five are required; a daemon that writes fewer members is still read.
  static constexpr auto fields = std::make_tuple(
      VEXO_FIELD(required, T, state), VEXO_FIELD(required, T, protocol),
      VEXO_FIELD(required, T, blocking), VEXO_FIELD(required, T, kill_switch),
      VEXO_FIELD(required, T, simulated), VEXO_FIELD(defaulted, T, kill_switch_enabled),
      VEXO_FIELD(defaulted, T, allow_lan), VEXO_FIELD(optional_default, T, endpoint),
      VEXO_FIELD(optional_default, T, country), VEXO_FIELD(defaulted, T, locations),
      VEXO_FIELD(optional_default, T, location), VEXO_FIELD(defaulted, T, block_ads),
      VEXO_FIELD(defaulted, T, block_ads_available), VEXO_FIELD(defaulted, T, version),
      VEXO_FIELD(defaulted, T, warn_threats), VEXO_FIELD(defaulted, T, warn_threats_available),
      VEXO_FIELD(optional_default, T, stopped),
      VEXO_FIELD(optional_default, T, warning_certificate),
      VEXO_FIELD(optional_default, T, connected_since), VEXO_FIELD(defaulted, T, always_require),
      VEXO_FIELD(defaulted, T, always_require_available), VEXO_FIELD(defaulted, T, auto_connect),
      VEXO_FIELD(optional_default, T, disconnect_after),
      VEXO_FIELD(optional_default, T, disconnect_at), VEXO_FIELD(optional_default, T, account),
      VEXO_FIELD(optional_default, T, coming));
};

// The commands: one record each, named as the readers' messages name them.
#define VEXO_UNIT_COMMAND(V)                                                \
  template <>                                                               \
  struct Record<ipc::Request::V> {                                          \
    static constexpr std::string_view name = "struct variant Request::" #V; \
    static constexpr auto fields = std::make_tuple();                       \
  };
// Describes a command with exactly one member, which is why it names the struct directly and needs
// no alias T. A command with two members would need a record written out in full.
#define VEXO_FIELD_COMMAND(V, kind, field)                                                 \
  template <>                                                                              \
  struct Record<ipc::Request::V> {                                                         \
    static constexpr std::string_view name = "struct variant Request::" #V;                \
    static constexpr auto fields = std::make_tuple(kind(#field, &ipc::Request::V::field)); \
  };

// A command without members has an empty field tuple, so its line needs nothing but the tag.
// SetDisconnectAfter is the one command here whose member is optional; the others that have a
// member require it.
VEXO_UNIT_COMMAND(Status)
VEXO_FIELD_COMMAND(Connect, required, protocol)
VEXO_UNIT_COMMAND(Disconnect)
VEXO_FIELD_COMMAND(SetAllowLan, required, allow)
VEXO_FIELD_COMMAND(SelectLocation, required, id)
VEXO_FIELD_COMMAND(SetBlockAds, required, block)
VEXO_FIELD_COMMAND(SetWarnThreats, required, warn)
VEXO_FIELD_COMMAND(AllowSite, required, domain)
VEXO_FIELD_COMMAND(SetBrowserWarnings, required, on)
VEXO_FIELD_COMMAND(SetAlwaysRequire, required, on)
VEXO_FIELD_COMMAND(SetAutoConnect, required, on)
VEXO_FIELD_COMMAND(SetDisconnectAfter, optional, minutes)
VEXO_FIELD_COMMAND(SignIn, required, number)
VEXO_UNIT_COMMAND(CreateAccount)
VEXO_UNIT_COMMAND(SignOut)
VEXO_UNIT_COMMAND(AccountInfo)
VEXO_FIELD_COMMAND(RemoveDevice, required, public_key)
VEXO_UNIT_COMMAND(DeleteAccount)
VEXO_UNIT_COMMAND(RotateNumber)
VEXO_FIELD_COMMAND(CreateInvoice, required, plan)
VEXO_FIELD_COMMAND(InvoiceStatus, required, id)
VEXO_UNIT_COMMAND(InstallUpdate)

#undef VEXO_UNIT_COMMAND
#undef VEXO_FIELD_COMMAND

template <>
struct Record<ipc::Response::Updating> {
  static constexpr std::string_view name = "struct variant Response::Updating";
  // Written without VEXO_FIELD, since there is no alias T here. The key is a separate string and
  // must be kept equal to the protocol's name by hand.
  static constexpr auto fields =
      std::make_tuple(required("version", &ipc::Response::Updating::version));
};

template <>
struct Record<ipc::Response::Error> {
  // Appears in refusals: the line ["error"] has no value after its tag and gives "invalid length
  // 0, expected struct variant Response::Error with 1 element".
  static constexpr std::string_view name = "struct variant Response::Error";
  static constexpr auto fields =
      std::make_tuple(required("message", &ipc::Response::Error::message));
};

#undef VEXO_FIELD

}  // namespace vexo::json
