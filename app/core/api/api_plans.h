// The account service's price list. Prices are whole cents in the list's one currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/json/json.h"

namespace vexo::api {

/// One plan of paid time.
struct Plan {
  std::string id;
  // An unsigned 32-bit count. The reader refuses a number outside that range or with a fraction;
  // it does not cut it down to fit.
  uint32_t months = 0;
  uint32_t price_cents = 0;
  // Compares member by member, so a field added later takes part in equality without further work.
  friend bool operator==(const Plan&, const Plan&) = default;
};

/// The lifetime offer.
struct Lifetime {
  // The largest price that can be read is 4294967295; one cent more makes the whole document fail
  // to parse.
  uint32_t price_cents = 0;
  uint32_t cap = 0;
  uint32_t left = 0;
  friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

/// A pack of extra devices.
struct DevicePack {
  std::string id;
  uint32_t devices = 0;
  uint32_t days = 0;
  uint32_t price_cents = 0;
  friend bool operator==(const DevicePack&, const DevicePack&) = default;
};

/// Single extra devices.
struct ExtraDevice {
  uint32_t days = 0;
  uint32_t price_cents = 0;
  // Stays 0 when the service leaves it out, so 0 cannot be told apart from a 0 that was sent.
  uint32_t max_per_payment = 0;
  friend bool operator==(const ExtraDevice&, const ExtraDevice&) = default;
};

/// A dedicated address.
struct DedicatedIpOffer {
  std::string id;
  uint32_t days = 0;
  uint32_t price_cents = 0;
  // Empty when the member is missing, which is not an error.
  std::vector<std::string> servers;
  friend bool operator==(const DedicatedIpOffer&, const DedicatedIpOffer&) = default;
};

/// What can be bought on top of paid time.
struct Addons {
  uint32_t base_devices = 0;
  DevicePack pack;
  ExtraDevice extra_device;
  // Empty both for a missing member and for an explicit null. `pack` and `extra_device` have no
  // such state: an `addons` object without them is refused.
  std::optional<DedicatedIpOffer> dedicated_ip;
  friend bool operator==(const Addons&, const Addons&) = default;
};

/// The price list.
struct Plans {
  std::string currency;
  std::vector<Plan> plans;
  Lifetime lifetime;
  // May be missing, and is then empty, but an explicit null is refused because a sequence is
  // expected.
  std::vector<std::string> methods;
  std::optional<Addons> addons;
  friend bool operator==(const Plans&, const Plans&) = default;
};

}  // namespace vexo::api

namespace vexo::json {

// The order of `fields` matters beyond style. Missing members are reported in this order, and the
// reader also accepts a record as an array, matched by position, so a reordering changes both.
// Members of an object may come in any order.
template <>
struct Record<api::Plan> {
  static constexpr std::string_view name = "struct Plan";
  static constexpr auto fields =
      std::make_tuple(required("id", &api::Plan::id), required("months", &api::Plan::months),
                      required("price_cents", &api::Plan::price_cents));
};

// `name` shows up in error texts: a null lifetime gives "expected struct Lifetime".
template <>
struct Record<api::Lifetime> {
  static constexpr std::string_view name = "struct Lifetime";
  static constexpr auto fields =
      std::make_tuple(required("price_cents", &api::Lifetime::price_cents),
                      required("cap", &api::Lifetime::cap), required("left", &api::Lifetime::left));
};

template <>
struct Record<api::DevicePack> {
  static constexpr std::string_view name = "struct DevicePack";
  static constexpr auto fields = std::make_tuple(
      required("id", &api::DevicePack::id), required("devices", &api::DevicePack::devices),
      required("days", &api::DevicePack::days),
      required("price_cents", &api::DevicePack::price_cents));
};

// `defaulted` lets the member be absent and keeps the initial value from the struct, here 0; the
// two `required` ones fail the parse when absent.
template <>
struct Record<api::ExtraDevice> {
  static constexpr std::string_view name = "struct ExtraDevice";
  static constexpr auto fields =
      std::make_tuple(required("days", &api::ExtraDevice::days),
                      required("price_cents", &api::ExtraDevice::price_cents),
                      defaulted("max_per_payment", &api::ExtraDevice::max_per_payment));
};

// For `{"servers":[],"price_cents":1,"days":1}` the error names `id`, the first required field
// that was not found.
template <>
struct Record<api::DedicatedIpOffer> {
  static constexpr std::string_view name = "struct DedicatedIpOffer";
  static constexpr auto fields = std::make_tuple(
      required("id", &api::DedicatedIpOffer::id), required("days", &api::DedicatedIpOffer::days),
      required("price_cents", &api::DedicatedIpOffer::price_cents),
      defaulted("servers", &api::DedicatedIpOffer::servers));
};

// `optional_default` goes with a `std::optional` member and takes null as well as absence, which
// `defaulted` does not.
template <>
struct Record<api::Addons> {
  static constexpr std::string_view name = "struct Addons";
  static constexpr auto fields = std::make_tuple(
      required("base_devices", &api::Addons::base_devices), required("pack", &api::Addons::pack),
      required("extra_device", &api::Addons::extra_device),
      optional_default("dedicated_ip", &api::Addons::dedicated_ip));
};

// An empty object is reported as missing `currency`, the first entry here. An error inside a
// nested record, such as a plan without `months`, fails the whole price list.
template <>
struct Record<api::Plans> {
  static constexpr std::string_view name = "struct Plans";
  static constexpr auto fields = std::make_tuple(
      required("currency", &api::Plans::currency), required("plans", &api::Plans::plans),
      required("lifetime", &api::Plans::lifetime), defaulted("methods", &api::Plans::methods),
      optional_default("addons", &api::Plans::addons));
};

}  // namespace vexo::json
