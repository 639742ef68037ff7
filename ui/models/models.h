// The immutable records the screens work with, built from the bridge's records by the clients.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/models/errors.h"
#include "ui/models/time.h"

namespace vexo::ui {

struct LocationInfo {
  std::string id;
  std::optional<std::string> country;
  std::optional<std::string> city;
  std::optional<std::string> countryCode;
  bool operator==(const LocationInfo&) const = default;
};

struct CountryInfo {
  std::string code;
  std::string name;
  bool operator==(const CountryInfo&) const = default;
};

/// The daemon status as the screens see it.
struct TunnelView {
  std::string
      state;  // "disconnected", "connecting", "connected", "disconnecting", "reconnecting", "error"
  std::optional<std::string> error;
  bool killSwitch = false;
  bool simulated = false;
  bool allowLan = false;
  std::optional<std::string> endpoint;
  std::optional<Time> connectedSince;
  std::optional<std::string> country;
  std::vector<LocationInfo> locations;
  std::optional<std::string> locationId;
  std::optional<std::vector<CountryInfo>> countries;  // absent stays absent
  bool blockAds = false;
  bool blockAdsAvailable = false;
  std::optional<std::string> serviceVersion;
  bool warnThreats = false;
  bool warnThreatsAvailable = false;
  std::optional<std::string> stoppedSite;
  std::optional<Time> stoppedAt;
  std::optional<std::string> warningCertificate;
  bool alwaysRequire = false;
  bool alwaysRequireAvailable = false;
  bool autoConnect = false;
  std::optional<std::chrono::minutes> disconnectAfter;
  std::optional<Time> disconnectAt;
  std::optional<std::string> accountNumber;
  std::optional<Time> paidUntil;

  /// The location whose id is `locationId`, else the first location, else none.
  std::optional<LocationInfo> selectedLocation() const;
  /// The endpoint without its port and without the brackets of an IPv6 address.
  std::optional<std::string> serverHost() const;

  bool operator==(const TunnelView&) const = default;
};

/// The signed-in account.
struct Account {
  std::string number;  // display form "VEXO 1234 5678 9012 3456"
  Time paidUntil = 0;
  bool test = false;

  /// Lifetime access: the paid time ends after the year 9998.
  bool lifetime() const;
  bool operator==(const Account&) const = default;
};

/// A format error from the account-number parser, carrying the parser's message.
using NumberFormatter = std::function<Result<std::string, UiError>(const std::string&)>;

/// Fixed data read once at start-up.
struct HomeData {
  std::string coreVersion;
  std::vector<std::string> protocols;  // the first is the one the home screen connects with
  std::vector<CountryInfo> countries;
  NumberFormatter formatNumber;
};

struct Device {
  std::string id;  // the device's public key; "this" for the test mode's own device
  std::string name;
  std::optional<Time> addedAt;
  bool thisDevice = false;
  bool operator==(const Device&) const = default;
};

struct DedicatedIp {
  std::string address;
  Time until = 0;
  bool operator==(const DedicatedIp&) const = default;
};

struct Invoice {
  std::string id;
  int days = 0;  // days of paid time it adds; 0 for add-ons
  std::string plan;
  bool lifetime = false;
  std::string state;  // "pending", "paid", "expired", ...
  std::optional<std::string> payUrl;
  bool test = false;

  bool paid() const { return state == "paid"; }
  bool expired() const { return state == "expired"; }
  bool operator==(const Invoice&) const = default;
};

struct PlanOption {
  std::string id;  // "1m", ...
  int months = 0;
  int priceCents = 0;
  bool operator==(const PlanOption&) const = default;
};

/// The price list; prices in whole cents.
struct PlanList {
  std::vector<PlanOption> options;
  int lifetimePriceCents = 0;
  int lifetimeCap = 0;
  int lifetimeLeft = 0;
  std::vector<std::string> methods;
  int baseDevices = 0;
  int packDevices = 0;
  int packPriceCents = 0;
  int extraDevicePriceCents = 0;
  int dedicatedIpPriceCents = 0;
  std::vector<std::string> dedicatedIpCountries;

  bool payable() const { return !methods.empty(); }
  bool sellsDedicatedIp() const {
    return dedicatedIpPriceCents >= 1 && !dedicatedIpCountries.empty();
  }
  bool operator==(const PlanList&) const = default;
};

struct WhoAmI {
  std::string ip;
  std::optional<std::string> country;
  std::optional<std::string> countryCode;
  bool operator==(const WhoAmI&) const = default;
};

struct AppUpdate {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
  std::function<void(Done<std::string>)> install;  // empty unless the app can install it
};

/// What the menu-bar tray shows; equal when all four fields are equal.
struct TrayStatus {
  std::string state;  // a tunnel state name, or "signed_out"
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> action;
  bool operator==(const TrayStatus&) const = default;
  size_t hash() const;
};

enum class ServiceSetup { unsupported, missing, outdated, installed };

/// The look of the power button.
enum class PowerState { off, pending, on, failed, unavailable };

}  // namespace vexo::ui

template <>
struct std::hash<vexo::ui::TrayStatus> {
  size_t operator()(const vexo::ui::TrayStatus& s) const { return s.hash(); }
};
