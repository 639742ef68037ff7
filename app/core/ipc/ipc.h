// The daemon protocol: requests, answers, the status record and the client's exchange.
//
// One message is one line: compact JSON and a line feed. A request is an object tagged by "cmd",
// an answer one tagged by "result"; both readers skip members they do not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/api/api_records.h"
#include "app/core/json/json.h"
#include "app/core/protocol.h"
#include "app/core/base/result.h"
#include "app/core/tunnel.h"

namespace vexo::ipc {

// ---------------------------------------------------------------------------------------------
// Records inside answers.

struct DeviceView {
  std::string public_key;
  std::string name;
  std::string address;
  bool this_device = false;
  friend bool operator==(const DeviceView&, const DeviceView&) = default;
};

/// The account answer: the signed-in account as the account service reports it now.
struct AccountView {
  std::string number;
  uint64_t paid_until = 0;
  bool lifetime = false;
  uint64_t max_devices = 0;
  std::vector<DeviceView> devices;
  std::vector<api::DedicatedIp> dedicated_ips;
  friend bool operator==(const AccountView&, const AccountView&) = default;
};

/// The stored sign-in, as the status carries it.
struct AccountSummary {
  std::string number;
  uint64_t paid_until = 0;
  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};

/// The last site the warning pages stopped.
struct StoppedSite {
  std::string domain;
  uint64_t at = 0;
  friend bool operator==(const StoppedSite&, const StoppedSite&) = default;
};

/// A server location that "select_location" can choose.
struct Location {
  std::string id;
  std::optional<std::string> country;
  std::optional<std::string> city;
  std::optional<std::string> country_code;
  friend bool operator==(const Location&, const Location&) = default;
};

struct Country {
  std::string code;
  std::string name;
  friend bool operator==(const Country&, const Country&) = default;
};

using api::DedicatedIp;
using api::Invoice;

// ---------------------------------------------------------------------------------------------
// Requests. The variant index (0 to 21) is part of the contract: it picks the read time-out.

struct Request {
  struct Status {};
  struct Connect {
    Protocol protocol = Protocol::WireGuard;
  };
  struct Disconnect {};
  struct SetAllowLan {
    bool allow = false;
  };
  struct SelectLocation {
    std::string id;
  };
  struct SetBlockAds {
    bool block = false;
  };
  struct SetWarnThreats {
    bool warn = false;
  };
  struct AllowSite {
    std::string domain;
  };
  struct SetBrowserWarnings {
    bool on = false;
  };
  struct SetAlwaysRequire {
    bool on = false;
  };
  struct SetAutoConnect {
    bool on = false;
  };
  struct SetDisconnectAfter {
    std::optional<uint32_t> minutes;
  };
  struct SignIn {
    std::string number;
  };
  struct CreateAccount {};
  struct SignOut {};
  struct AccountInfo {};
  struct RemoveDevice {
    std::string public_key;
  };
  struct DeleteAccount {};
  struct RotateNumber {};
  struct CreateInvoice {
    std::string plan;
  };
  struct InvoiceStatus {
    std::string id;
  };
  struct InstallUpdate {};

  using Command =
      std::variant<Status, Connect, Disconnect, SetAllowLan, SelectLocation, SetBlockAds,
                   SetWarnThreats, AllowSite, SetBrowserWarnings, SetAlwaysRequire, SetAutoConnect,
                   SetDisconnectAfter, SignIn, CreateAccount, SignOut, AccountInfo, RemoveDevice,
                   DeleteAccount, RotateNumber, CreateInvoice, InvoiceStatus, InstallUpdate>;
  Command command;

  size_t index() const { return command.index(); }
  /// The command name, the value of "cmd": "set_allow_lan".
  std::string_view name() const;
  template <class T>
  const T* get() const {
    return std::get_if<T>(&command);
  }
};

/// The 22 command names in index order.
extern const std::string_view kCommandNames[22];

// ---------------------------------------------------------------------------------------------
// Answers.

/// The daemon's status record: 26 members, in this order on the wire.
struct Status {
  TunnelState state;
  Protocol protocol = Protocol::WireGuard;
  bool blocking = false;
  bool kill_switch = false;
  bool simulated = false;
  bool kill_switch_enabled = false;
  bool allow_lan = false;
  std::optional<std::string> endpoint;
  std::optional<std::string> country;
  std::vector<Location> locations;
  std::optional<std::string> location;
  bool block_ads = false;
  bool block_ads_available = false;
  std::string version;
  bool warn_threats = false;
  bool warn_threats_available = false;
  std::optional<StoppedSite> stopped;
  std::optional<std::string> warning_certificate;
  std::optional<uint64_t> connected_since;
  bool always_require = false;
  bool always_require_available = false;
  bool auto_connect = false;
  std::optional<uint32_t> disconnect_after;
  std::optional<uint64_t> disconnect_at;
  std::optional<AccountSummary> account;
  std::optional<std::vector<Country>> coming;
  friend bool operator==(const Status&, const Status&) = default;
};

struct Response {
  struct Updating {
    std::string version;
    friend bool operator==(const Updating&, const Updating&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };

  using Kind = std::variant<Status, AccountView, Invoice, Updating, Error>;
  Kind kind;

  static Response error(std::string message) { return Response{Error{std::move(message)}}; }
  /// "status", "account", "invoice", "updating" or "error".
  std::string_view name() const;
  template <class T>
  const T* get() const {
    return std::get_if<T>(&kind);
  }
  friend bool operator==(const Response&, const Response&) = default;
};

// ---------------------------------------------------------------------------------------------
// The exchange.

struct IpcError {
  enum class Kind { NotRunning, Io, BadReply };
  Kind kind;
  std::string detail;  // Io: the system's description; BadReply: the reader's text

  /// "the VEXO service is not running", "talking to the VEXO service failed: {detail}",
  /// "unexpected reply from the VEXO service: {detail}".
  std::string text() const;
};

inline constexpr const char kDefaultSocketPath[] = "/tmp/vexo-daemon.sock";

/// $VEXO_SOCKET when set (even when empty), otherwise "/tmp/vexo-daemon.sock".
std::string socket_path();

/// Read time-out in seconds for the answer to a request of this variant index: 3, 60 or 1500.
int read_timeout_seconds(size_t request_index);

/// One exchange on its own connection: connect, write the request line, read one answer line.
/// The peer must be root or the calling user (SO_PEERCRED); any other owner is an Io error.
Result<Response, IpcError> request(const std::string& path, const Request& request);

/// Compact JSON and one line feed.
std::string encode(const Request& r);
std::string encode(const Response& r);
std::string encode(const std::vector<Country>& countries);

/// Reads one line (trailing Unicode white space removed first) as the expected record; the error
/// is the reader's text.
template <class T>
Result<T, std::string> decode(std::string_view line);

template <>
Result<Request, std::string> decode<Request>(std::string_view line);
template <>
Result<Response, std::string> decode<Response>(std::string_view line);
template <>
Result<std::vector<Country>, std::string> decode<std::vector<Country>>(std::string_view line);

}  // namespace vexo::ipc

#include "app/core/ipc/ipc_json.h"
