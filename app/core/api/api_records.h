// Records of the account service that also travel inside the daemon's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/core/json/json.h"

namespace vexo::api {

/// A payment of paid time, as the account service reports it; passed on unchanged by the daemon.
struct Invoice {
  std::string id;
  std::string plan;
  std::string method;
  std::string state;  // "paid" and "expired" are the values anybody compares
  std::optional<std::string> pay_url;
  uint64_t expires = 0;
  friend bool operator==(const Invoice&, const Invoice&) = default;
};

/// A dedicated address of the account.
struct DedicatedIp {
  std::string ip;
  std::string server;
  uint64_t until = 0;
  friend bool operator==(const DedicatedIp&, const DedicatedIp&) = default;
};

}  // namespace vexo::api

namespace vexo::json {

template <>
struct Record<api::Invoice> {
  static constexpr std::string_view name = "struct Invoice";
  static constexpr auto fields = std::make_tuple(
      required("id", &api::Invoice::id), required("plan", &api::Invoice::plan),
      required("method", &api::Invoice::method), required("state", &api::Invoice::state),
      optional_default("pay_url", &api::Invoice::pay_url),
      defaulted("expires", &api::Invoice::expires));
};

template <>
struct Record<api::DedicatedIp> {
  static constexpr std::string_view name = "struct DedicatedIp";
  static constexpr auto fields = std::make_tuple(required("ip", &api::DedicatedIp::ip),
                                                 required("server", &api::DedicatedIp::server),
                                                 required("until", &api::DedicatedIp::until));
};

}  // namespace vexo::json
