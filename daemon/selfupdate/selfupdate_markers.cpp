// The restart markers and the restore of a connection at start.
#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/selfupdate/selfupdate.h"
#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/sys.h"
#include "daemon/threads.h"

namespace vexo::selfupdate {

namespace fs = std::filesystem;

namespace {

/// A marker holds a protocol's display name; anything longer is not one.
constexpr size_t kMostMarkerBytes = 4096;

// A failed write is ignored, since all it costs is the automatic reconnect. Writing again renews
// the modification time that fresh() goes by.
void write_marker(const fs::path& path, std::string_view protocol) {
  (void)files::replace_file(path, protocol, 0600);
}

// The error_code form does not throw, and a marker that is already gone is no error.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

/// The marker's content as UTF-8 text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = files::read_file(path, kMostMarkerBytes);
  if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

/// Modified less than kReconnectFreshFor before now; a time in the future is not fresh.
bool fresh(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Seconds plus nanoseconds may be finer than the system clock's own unit, so the sum is cast
  // before it can become a time point.
  auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto now = std::chrono::system_clock::now();
  return modified <= now && now - modified < kReconnectFreshFor;
}

}  // namespace

// Unlike the update marker, this one has no age limit.
void mark_connected(const fs::path& folder, std::string_view protocol) {
  write_marker(folder / kWasConnected, protocol);
}

void clear_connected(const fs::path& folder) {
  remove_quietly(folder / kWasConnected);
}

// A marker counts once: it is removed even when unreadable or blank, so a bad one cannot come back
// at the next start.
std::optional<std::string> take_connected(const fs::path& folder) {
  const fs::path path = folder / kWasConnected;
  auto text = read_text(path);
  remove_quietly(path);
  if (!text) return std::nullopt;
  std::string name(text::trim_space(*text));
  if (name.empty()) return std::nullopt;
  return name;
}

void mark_reconnect(const fs::path& folder, std::string_view protocol) {
  write_marker(folder / kReconnectAfterUpdate, protocol);
}

std::optional<std::string> take_reconnect(const fs::path& folder) {
  const fs::path path = folder / kReconnectAfterUpdate;
  // Has to be read before the file is removed. A stale marker is deleted too, but gives none.
  const bool is_fresh = fresh(path);
  auto text = read_text(path);
  remove_quietly(path);
  if (!text || !is_fresh) return std::nullopt;
  return std::string(text::trim_space(*text));
}

// The update marker wins, and the other one is then not touched. A stale marker or an unknown
// protocol name falls through to the connected marker, which is restored without delay.
std::optional<Restore> take_restore(const fs::path& folder) {
  if (auto name = take_reconnect(folder)) {
    if (auto protocol = protocol_from_name(*name)) return Restore{*protocol, kReconnectDelay};
  }
  if (auto name = take_connected(folder)) {
    if (auto protocol = protocol_from_name(*name))
      return Restore{*protocol, std::chrono::seconds(0)};
  }
  return std::nullopt;
}

// The markers are taken before this returns; the wait and `connect` run on a thread of their own,
// so whatever `connect` refers to must outlive the call.
void restore_at_start(const fs::path& folder, std::function<void(Protocol)> connect) {
  auto restore = take_restore(folder);
  if (!restore) return;
  daemon::spawn("restore", [restore = *restore, connect = std::move(connect)] {
    if (restore.delay.count() > 0) std::this_thread::sleep_for(restore.delay);
    connect(restore.protocol);
  });
}

}  // namespace vexo::selfupdate
