// The daemon's account store: the stored sign-in, this computer's device key, the coming
// countries and one WireGuard configuration file per server of the account's server list, in
// memory and in files of the state folder; and the operations that talk to the account service.
//
// Files of the state folder (all private: files 0600, folders 0700):
//   account      the stored sign-in, four "key=value" lines (number, token, paid_until, address)
//   device.key   the X25519 private key, 44 characters of base64, no line end
//   coming.json  the coming countries, one line of compact JSON
//   servers/     "{id}.conf" per server of the last server list written
//
// Errors are texts in the system's convention (short English, lower case, no full stop). No
// operation puts a token, key or account number into a log line or an error text.
//
// Locks, each a NamedMutex whose name is the text of the fatal error when it is poisoned:
//   "busy"     serialises the operations that talk to the account service (held across calls)
//   "session", "written", "coming"  held only to copy, compare or replace their value
// Order: "busy" may be held while any of the others is taken, never the reverse; no two of the
// short locks are held at once. `session` and `coming` never wait for "busy" or the network, so
// the status path can call them at any time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/api.h"
#include "app/core/ipc/ipc.h"
#include "app/core/base/named_lock.h"
#include "app/core/base/result.h"

namespace vexo::account {

/// The stored sign-in. A plain value; `Account::session` hands out copies.
/// `token` is a secret: never log it or put it into an answer.
struct Session {
  std::string number;   // display form after sign-in and rotation; as sent after creation
  std::string token;    // bearer token of the account service
  std::string address;  // this device's IPv4 address inside the tunnel
  uint64_t paid_until = 0;
  friend bool operator==(const Session&, const Session&) = default;
};

/// This computer's device key as base64 texts (44 characters each). The private text is wiped
/// from memory when the value is destroyed.
struct DeviceKeys {
  std::string private_key;
  std::string public_key;

  DeviceKeys() = default;
  DeviceKeys(std::string priv, std::string pub)
      : private_key(std::move(priv)), public_key(std::move(pub)) {}
  DeviceKeys(DeviceKeys&&) noexcept = default;
  DeviceKeys& operator=(DeviceKeys&&) noexcept;
  DeviceKeys(const DeviceKeys&) = delete;
  DeviceKeys& operator=(const DeviceKeys&) = delete;
  ~DeviceKeys();
};

/// The fixed values of the account operations.
inline constexpr std::string_view kDeviceName = "Mac";
inline constexpr std::string_view kPaymentMethod = "oxapay";
inline constexpr std::string_view kPaidState = "paid";
inline constexpr std::string_view kAnotherAccount = "another account";

class Account {
 public:
  using Error = std::string;

  /// Opens the store of `state_dir` with `client` for the account service. Reads the `account`
  /// and `coming.json` files; an unusable file is treated as absent and left alone. Never fails
  /// and writes nothing.
  static std::shared_ptr<Account> open(std::filesystem::path state_dir, api::Client client);

  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  const std::filesystem::path& state_dir() const { return state_dir_; }

  // -------------------------------------------------------------------------------------------
  // The plain store. The callers of the mutating ones hold "busy" (the operations below do).

  /// A copy of the stored sign-in, or none. Takes "session" only.
  std::optional<Session> session() const;

  /// Makes the state folder, writes the `account` file (side file, synced, renamed over it) and
  /// then replaces the session in memory. On failure the session in memory stays as it was.
  Result<void, Error> save(const Session& session);

  /// Deletes the `account` file and the `servers` folder (failures ignored) and clears the
  /// session. The device key and the coming countries stay.
  void forget();

  /// Reads `device.key`; a missing or unusable file is replaced by a new key (`replace_keys`).
  Result<DeviceKeys, Error> keys();

  /// Draws a new X25519 private key from the system's random source (a failure of that source
  /// ends the daemon: "system randomness ...") and writes it to `device.key`.
  Result<DeviceKeys, Error> replace_keys();

  /// Paths of the server configuration files ("*.conf" in `servers`), sorted by name; empty while
  /// signed out. Takes "session" only.
  std::vector<std::filesystem::path> configs() const;

  /// A copy of the coming countries, or none. Takes "coming" only.
  std::optional<std::vector<ipc::Country>> coming() const;

  /// Fetches the server list and rewrites the `servers` folder as a whole from it with this
  /// device's key and address, then `coming.json`; files of servers that left the list go.
  /// Nothing is written when any server of the list is unusable.
  Result<void, Error> write_servers(const std::string& private_key, const std::string& address);

  // -------------------------------------------------------------------------------------------
  // Operations with the account service. Each blocks for the service's answers; "busy" makes
  // them wait for one another. After sign_in, create, sign_out, remove, remove_device, a paid
  // invoice and refresh, the caller hands `configs()` to the driver.

  /// Checks `number` as an account number first (a mistyped one never costs the current device
  /// its place), then leaves the current account, signs in, registers this device and writes the
  /// server files. Stores the number's display form.
  Result<Session, Error> sign_in(std::string_view number);

  /// Leaves the current account, creates a new one and completes as `sign_in`, storing the
  /// number exactly as the service sent it.
  Result<Session, Error> create();

  /// Leaves the current account (its device is removed from it, result ignored) and forgets the
  /// session. Cannot fail.
  void sign_out();

  /// Deletes the account at the service and, on success, forgets the session.
  Result<void, Error> remove();

  /// The account as the service reports it now, for the UI. Stores a changed paid-until time
  /// onto the session it was read for.
  Result<ipc::AccountView, Error> info();

  /// Removes the device with `public_key` from the account.
  Result<void, Error> remove_device(std::string_view public_key);

  /// What a number rotation gave: the new number's display form, and whether it was stored (it
  /// is not when the session was replaced while the rotation ran). Secret: never log `number`.
  struct Rotation {
    std::string number;
    bool stored = false;
  };

  /// Asks the service for a new account number and stores it with its token onto the session it
  /// was rotated from.
  Result<Rotation, Error> rotate_number();

  /// Creates an invoice for `plan`, paid by the fixed payment method.
  Result<api::Invoice, Error> create_invoice(std::string_view plan);

  /// Reads invoice `id`; when its state is exactly "paid", refreshes the account before
  /// returning (the refresh's result is ignored).
  Result<api::Invoice, Error> invoice(std::string_view id);

  /// Brings the session and the server files up to date with the service. Succeeds at once while
  /// signed out. Signs out, with "this device was removed from the account", when the account no
  /// longer lists this device.
  Result<void, Error> refresh();

  /// True when the service's server list differs from the one last written (always true before
  /// the first write); false while signed out and on every failure. Does not take "busy".
  bool servers_changed();

 private:
  Account(std::filesystem::path state_dir, api::Client client, std::optional<Session> session,
          std::optional<std::vector<ipc::Country>> coming);

  /// Registers this device and writes the server files, then stores the session. "busy" held.
  Result<Session, Error> finish(std::string number, std::string token, uint64_t paid_until);

  /// Removes this device from the signed-in account, ignoring the result. "busy" held.
  void leave_current();

  /// Makes `call` with `session.token`; on a refusal with status 401 signs in again with the
  /// stored number, stores the renewed token (into `session` and the store) and calls once more.
  /// "busy" held, `session` the working copy.
  template <class T>
  Result<T, Error> with_token(
      Session& session, const std::function<Result<T, api::ApiError>(const std::string&)>& call);

  std::filesystem::path servers_dir() const { return state_dir_ / "servers"; }

  const std::filesystem::path state_dir_;
  const api::Client client_;

  mutable NamedMutex session_mutex_{"session"};
  std::optional<Session> session_;  // guarded by session_mutex_

  NamedMutex busy_{"busy"};

  mutable NamedMutex written_mutex_{"written"};
  std::optional<api::ServerList> written_;  // guarded by written_mutex_

  mutable NamedMutex coming_mutex_{"coming"};
  std::optional<std::vector<ipc::Country>> coming_;  // guarded by coming_mutex_
};

}  // namespace vexo::account
