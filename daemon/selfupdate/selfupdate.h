// Self-update of the whole application, and the two marker files through which a connection
// survives an update or a restart of the daemon.
//
// An install fetches the signed offer, downloads and checks the package into the root-only work
// folder "update" of the state folder, unpacks and checks the bundle there, then starts the update
// script as a detached process that outlives the daemon: it quits the user's app, swaps the app in
// the applications folder, reinstalls the service from the verified copy and reopens the app.
//
// Everything here lives in the daemon's default state folder (sys::state_dir()), also when --state
// moves the account store. The operations that take a folder work in that folder instead, so tests
// use private folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/result.h"
#include "app/core/protocol.h"

namespace vexo::selfupdate {

/// File names inside the state folder.
inline constexpr char kWorkFolder[] = "update";
inline constexpr char kWasConnected[] = "was-connected";
inline constexpr char kReconnectAfterUpdate[] = "reconnect-after-update";

/// An update marker is honoured only while younger than this.
inline constexpr std::chrono::seconds kReconnectFreshFor{900};
/// After an update the restore waits this long before connecting; after a restart it connects at
/// once.
inline constexpr std::chrono::seconds kReconnectDelay{2};
/// The clean-up of the work folder runs this long after start.
inline constexpr std::chrono::seconds kCleanUpAfter{300};

// ---------------------------------------------------------------------------------------------
// Install.

/// Installs the newer release offered by the account service. `reconnect` is the display name of
/// the protocol of the current connection ("WireGuard") when the tunnel is connected, none
/// otherwise; it is written to the update marker just before the script starts. Returns the version
/// being installed, or the text to answer with ("VEXO is up to date", "an update is already being
/// installed", ...). Blocks the calling connection thread for the whole install (the download alone
/// may take up to 1200 s); takes neither the state lock nor the ops lock. The user to reopen the
/// app for is the value of --socket-user on the daemon's own command line.
Result<std::string, std::string> install(std::optional<std::string> reconnect);

// ---------------------------------------------------------------------------------------------
// Markers. Plain files, mode 0600, holding a protocol's display name without a line end. Writing
// and removing never report failures (a missing folder just means no marker).

/// Writes "was-connected": call on every accepted connect outside simulation.
void mark_connected(const std::filesystem::path& folder, std::string_view protocol);
/// Removes "was-connected": call on disconnect outside simulation and at a clean stop.
void clear_connected(const std::filesystem::path& folder);
/// Reads and removes "was-connected"; its trimmed text, or none when unreadable or blank.
std::optional<std::string> take_connected(const std::filesystem::path& folder);

/// Writes "reconnect-after-update" (the installer does this itself).
void mark_reconnect(const std::filesystem::path& folder, std::string_view protocol);
/// Reads and removes "reconnect-after-update"; its trimmed text only while the file's modification
/// time lies less than 900 s before now (a time in the future is not fresh), else none.
std::optional<std::string> take_reconnect(const std::filesystem::path& folder);

// ---------------------------------------------------------------------------------------------
// Start-up.

/// The connection to restore at start.
struct Restore {
  Protocol protocol;
  std::chrono::seconds delay;  // kReconnectDelay after an update, zero after a plain restart
  friend bool operator==(const Restore&, const Restore&) = default;
};

/// Takes the update marker first and, only when it names no protocol, the restart marker. Both
/// markers that are read are removed, used or not; the restart marker is not read when the update
/// marker is used.
std::optional<Restore> take_restore(const std::filesystem::path& folder);

/// What the start-up calls outside simulation (after clean_up_later): take_restore on `folder` and,
/// when it gives a protocol, start the one restore thread, which waits the delay and then calls
/// `connect` (the service's connect request, its answer dropped). A thread that cannot be started
/// is fatal for the daemon.
void restore_at_start(const std::filesystem::path& folder, std::function<void(Protocol)> connect);

/// Starts the detached clean-up thread: after 300 s it runs clean_up on the default state folder.
/// A thread that cannot be started is fatal for the daemon. Call once at start outside simulation.
void clean_up_later();

/// Removes the work folder of `state_dir`, unless an install holds the busy lock or an update
/// script started by an earlier daemon is still running (the script holds a lock on a file in the
/// work folder for its whole run). Never reports failures; not retried.
void clean_up(const std::filesystem::path& state_dir);

}  // namespace vexo::selfupdate
