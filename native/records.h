// The view records that bridge operations answer with, field by field in wire order.
//
// Each record is listed once, as a field list macro; the structs, their field visitors, their field
// counts and their part of the interface's canonical text are all made from that list. Both halves
// of the bridge (the library and the UI) include this header; it depends on the standard library
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::bridge {

// The shapes that fields, arguments and values are made of.
using Text = std::string;
using Bool = bool;
using U8 = uint8_t;
using U32 = uint32_t;
using U64 = uint64_t;
template <class T>
using Opt = std::optional<T>;
template <class T>
using List = std::vector<T>;

/// The argument of an operation that takes none.
struct None {
  friend bool operator==(None, None) = default;
};
/// The value of an operation that answers nothing beyond success.
struct Nothing {
  friend bool operator==(Nothing, Nothing) = default;
};
/// The error of an operation that never fails.
struct Never {};

// Field lists: F(type, name) per field, in wire order.
#define VEXO_RECORD_CountryView(F) F(Text, code) F(Text, name)
#define VEXO_RECORD_DeviceInfo(F) F(Text, id) F(Text, name) F(Bool, this_device)
#define VEXO_RECORD_DedicatedIpInfo(F) F(Text, ip) F(Text, server) F(U64, until)
#define VEXO_RECORD_PlanView(F) F(Text, id) F(U32, months) F(U32, price_cents)
#define VEXO_RECORD_WhoAmIView(F) F(Text, ip) F(Opt<Text>, country) F(Opt<Text>, country_code)
#define VEXO_RECORD_LocationView(F) \
  F(Text, id) F(Opt<Text>, country) F(Opt<Text>, city) F(Opt<Text>, country_code)
#define VEXO_RECORD_UpdateView(F) \
  F(Text, version) F(Opt<Text>, notes) F(Text, url) F(Bool, installable)
#define VEXO_RECORD_InvoiceView(F) \
  F(Text, id) F(Text, plan) F(Text, state) F(Opt<Text>, pay_url) F(U64, expires)
#define VEXO_RECORD_AccountInfo(F)                                                      \
  F(Text, number)                                                                       \
  F(U64, paid_until) F(Bool, lifetime) F(U32, max_devices) F(List<DeviceInfo>, devices) \
      F(List<DedicatedIpInfo>, dedicated_ips)
#define VEXO_RECORD_PlansView(F)                                                                   \
  F(Text, currency)                                                                                \
  F(List<PlanView>, plans) F(U32, lifetime_price_cents) F(U32, lifetime_cap) F(U32, lifetime_left) \
      F(List<Text>, methods) F(U32, base_devices) F(U32, pack_devices) F(U32, pack_price_cents)    \
          F(U32, extra_device_price_cents) F(U32, dedicated_ip_price_cents)                        \
              F(List<Text>, dedicated_ip_servers)
#define VEXO_RECORD_DaemonStatus(F)                                                                \
  F(Text, state)                                                                                   \
  F(Opt<Text>, error) F(Text, protocol) F(Bool, blocking) F(Bool, kill_switch) F(Bool, simulated)  \
      F(Bool, kill_switch_enabled) F(Bool, allow_lan) F(Opt<Text>, endpoint) F(Opt<Text>, country) \
          F(List<LocationView>, locations) F(Opt<Text>, location) F(Bool, block_ads)               \
              F(Bool, block_ads_available) F(Text, version) F(Bool, warn_threats)                  \
                  F(Bool, warn_threats_available) F(Opt<Text>, stopped_domain)                     \
                      F(Opt<U64>, stopped_at) F(Opt<Text>, warning_certificate)                    \
                          F(Opt<U64>, connected_since) F(Bool, always_require)                     \
                              F(Bool, always_require_available) F(Bool, auto_connect)              \
                                  F(Opt<U32>, disconnect_after) F(Opt<U64>, disconnect_at)         \
                                      F(Opt<Text>, account_number) F(Opt<U64>, paid_until)         \
                                          F(Opt<List<CountryView>>, coming)

// Every record with its declared field count, in an order where each record follows the records it
// contains. R(name, field count).
#define VEXO_BRIDGE_RECORDS(R) \
  R(CountryView, 2)            \
  R(DeviceInfo, 3)             \
  R(DedicatedIpInfo, 3)        \
  R(PlanView, 3)               \
  R(WhoAmIView, 3)             \
  R(LocationView, 4)           \
  R(UpdateView, 4)             \
  R(InvoiceView, 5)            \
  R(AccountInfo, 6)            \
  R(PlansView, 12)             \
  R(DaemonStatus, 29)

#define VEXO_BRIDGE_FIELD_MEMBER(type, name) type name{};
#define VEXO_BRIDGE_DEFINE_RECORD(Name, count)                                                  \
  struct Name {                                                                                 \
    VEXO_RECORD_##Name(VEXO_BRIDGE_FIELD_MEMBER) friend bool operator==(const Name&,            \
                                                                        const Name&) = default; \
  };
VEXO_BRIDGE_RECORDS(VEXO_BRIDGE_DEFINE_RECORD)
#undef VEXO_BRIDGE_DEFINE_RECORD
#undef VEXO_BRIDGE_FIELD_MEMBER

/// What the codec knows of a record: its name, its field count and a visitor over its fields in
/// wire order (`visit(record, f)` calls `f(field)` for each).
template <class T>
struct RecordInfo;

#define VEXO_BRIDGE_COUNT_FIELD(type, name) +1
#define VEXO_BRIDGE_VISIT_FIELD(type, name) f(r.name);
#define VEXO_BRIDGE_RECORD_INFO(Name, count)                                      \
  template <>                                                                     \
  struct RecordInfo<Name> {                                                       \
    static constexpr std::string_view kName = #Name;                              \
    static constexpr int kFields = 0 VEXO_RECORD_##Name(VEXO_BRIDGE_COUNT_FIELD); \
    static_assert(kFields == (count), #Name " has the wrong number of fields");   \
    template <class R, class F>                                                   \
    static void visit(R& r, F&& f) {                                              \
      VEXO_RECORD_##Name(VEXO_BRIDGE_VISIT_FIELD)                                 \
    }                                                                             \
  };
VEXO_BRIDGE_RECORDS(VEXO_BRIDGE_RECORD_INFO)
#undef VEXO_BRIDGE_RECORD_INFO
#undef VEXO_BRIDGE_VISIT_FIELD
#undef VEXO_BRIDGE_COUNT_FIELD

template <class T, class = void>
inline constexpr bool kIsRecord = false;
template <class T>
inline constexpr bool kIsRecord<T, std::void_t<decltype(RecordInfo<T>::kFields)>> = true;

}  // namespace vexo::bridge
