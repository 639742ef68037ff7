// The restart markers and the restore of a connection at start.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "app/core/base/text.h"
#include "daemon/selfupdate/selfupdate.h"
#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "daemon/utf8.h"

namespace vexo::selfupdate {

namespace fs = std::filesystem;

namespace {

void write_marker(const fs::path& path, std::string_view protocol) {
  (void)sys::write_file(path, protocol, /*is_public=*/false);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

/// The marker's content as UTF-8 text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !utf8::valid(bytes)) return std::nullopt;
  return bytes;
}

/// Modified less than kReconnectFreshFor before now; a time in the future is not fresh.
bool fresh(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto now = std::chrono::system_clock::now();
  return modified <= now && now - modified < kReconnectFreshFor;
}

}  // namespace

void mark_connected(const fs::path& folder, std::string_view protocol) {
  write_marker(folder / kWasConnected, protocol);
}

void clear_connected(const fs::path& folder) {
  remove_quietly(folder / kWasConnected);
}

std::optional<std::string> take_connected(const fs::path& folder) {
  const fs::path path = folder / kWasConnected;
  auto text = read_text(path);
  remove_quietly(path);
  if (!text) return std::nullopt;
  std::string name = imp::trim(*text);
  if (name.empty()) return std::nullopt;
  return name;
}

void mark_reconnect(const fs::path& folder, std::string_view protocol) {
  write_marker(folder / kReconnectAfterUpdate, protocol);
}

std::optional<std::string> take_reconnect(const fs::path& folder) {
  const fs::path path = folder / kReconnectAfterUpdate;
  const bool is_fresh = fresh(path);
  auto text = read_text(path);
  remove_quietly(path);
  if (!text || !is_fresh) return std::nullopt;
  return imp::trim(*text);
}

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

void restore_at_start(const fs::path& folder, std::function<void(Protocol)> connect) {
  auto restore = take_restore(folder);
  if (!restore) return;
  daemon::spawn("restore", [restore = *restore, connect = std::move(connect)] {
    if (restore.delay.count() > 0) std::this_thread::sleep_for(restore.delay);
    connect(restore.protocol);
  });
}

namespace imp {

std::string trim(std::string_view s) {
  s = text::trim_end_space(s);
  // Leading white space: decode one code point at a time (every White_Space character is at most
  // three bytes long).
  while (!s.empty()) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    uint32_t cp = 0;
    size_t len = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0) == 0xC0 && s.size() >= 2) {
      cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && s.size() >= 3) {
      cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[2]) & 0x3Fu);
      len = 3;
    }
    if (len == 0 || !text::is_unicode_space(cp)) break;
    s.remove_prefix(len);
  }
  return std::string(s);
}

}  // namespace imp

}  // namespace vexo::selfupdate
