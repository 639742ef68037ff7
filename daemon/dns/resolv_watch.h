// Keeps the tunnel's resolver in the system's resolver file while it is applied. On Linux the
// system resolver entry is /etc/resolv.conf (the scutil stand-in writes it in place, marked as
// ours), and DHCP clients and network managers rewrite that file while the tunnel is up, most of
// them by renaming a new file over it, so the folder is watched rather than the file. When the
// file changed and no longer carries our mark, the entry is applied again; scutil then keeps what
// the other program wrote as the text to give back at disconnect.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/fd.h"

namespace vexo::dns {

/// The file the system resolver entry lives in.
inline constexpr char kResolvConf[] = "/etc/resolv.conf";

/// Re-applications in a row, each within `kFightWindow` of the first, after which the watch
/// gives up: another program that rewrites the file at each of our writes would otherwise keep
/// both busy for ever.
inline constexpr int kMostReapplies = 5;
inline constexpr std::chrono::seconds kFightWindow{5};

class ResolvConfWatch {
 public:
  /// Watches the folder of `file` (and, when `file` is a link, the folder of what it names) and
  /// calls `reapply` on the watch's own thread each time the file was changed by a write, a
  /// rename or a removal and does not begin with the line `marker`.
  ResolvConfWatch(std::filesystem::path file, std::string marker, std::function<void()> reapply);
  /// Stops the watch; returns once a `reapply` that runs has ended.
  ~ResolvConfWatch();
  ResolvConfWatch(const ResolvConfWatch&) = delete;
  ResolvConfWatch& operator=(const ResolvConfWatch&) = delete;

  /// False when the folder could not be watched (nothing is then kept).
  bool watching() const { return thread_.joinable(); }

 private:
  void run();
  /// True when the file is there and does not begin with the marker.
  bool foreign() const;

  const std::filesystem::path file_;
  const std::string marker_;
  const std::function<void()> reapply_;
  std::vector<std::string> names_;  // the file's name, and its target's when it is a link
  UniqueFd inotify_, stop_;
  std::thread thread_;
};

}  // namespace vexo::dns
