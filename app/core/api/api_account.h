// The account service's answers to the account operations: sign-in, rotation, devices, details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/api/api_records.h"
#include "app/core/json/json.h"

namespace vexo::api {

/// The answer to signing in and to creating an account.
struct SignedIn {
  std::string token;
  uint64_t paid_until = 0;
  std::optional<std::string> number;  // needed after creating an account
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};

/// The answer to issuing a new account number.
struct Rotated {
  std::string number;
  std::string token;
  friend bool operator==(const Rotated&, const Rotated&) = default;
};

/// A registered device, as the account service lists it.
struct Device {
  std::string public_key;
  std::string address;
  std::string name;
  friend bool operator==(const Device&, const Device&) = default;
};

/// The account's present state. Carries no account number: the caller keeps that.
struct AccountInfo {
  uint64_t paid_until = 0;
  bool lifetime = false;
  uint64_t max_devices = 0;
  std::vector<Device> devices;
  std::vector<DedicatedIp> dedicated_ips;
  friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

}  // namespace vexo::api

namespace vexo::json {

template <>
struct Record<api::SignedIn> {
  static constexpr std::string_view name = "struct SignedIn";
  static constexpr auto fields = std::make_tuple(
      required("token", &api::SignedIn::token), required("paid_until", &api::SignedIn::paid_until),
      optional_default("number", &api::SignedIn::number));
};

template <>
struct Record<api::Rotated> {
  static constexpr std::string_view name = "struct Rotated";
  static constexpr auto fields = std::make_tuple(required("number", &api::Rotated::number),
                                                 required("token", &api::Rotated::token));
};

template <>
struct Record<api::Device> {
  static constexpr std::string_view name = "struct Device";
  static constexpr auto fields = std::make_tuple(required("public_key", &api::Device::public_key),
                                                 required("address", &api::Device::address),
                                                 required("name", &api::Device::name));
};

template <>
struct Record<api::AccountInfo> {
  static constexpr std::string_view name = "struct AccountInfo";
  static constexpr auto fields =
      std::make_tuple(required("paid_until", &api::AccountInfo::paid_until),
                      defaulted("lifetime", &api::AccountInfo::lifetime),
                      required("max_devices", &api::AccountInfo::max_devices),
                      required("devices", &api::AccountInfo::devices),
                      defaulted("dedicated_ips", &api::AccountInfo::dedicated_ips));
};

}  // namespace vexo::json
