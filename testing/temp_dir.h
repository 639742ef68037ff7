// A private temporary folder, removed with everything in it at the end of the scope.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexo::testing {

class TempDir {
 public:
  /// A new folder in `parent` (the system's temporary folder when empty) with exactly `mode`;
  /// aborts when it cannot be made. One whose path must stay short (a Unix socket in it) lives
  /// in /tmp.
  explicit TempDir(const std::filesystem::path& parent = {},
                   std::filesystem::perms mode = std::filesystem::perms::owner_all) {
    const std::filesystem::path in =
        parent.empty() ? std::filesystem::temp_directory_path() : parent;
    std::string tmpl = (in / "vexo-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
    std::filesystem::permissions(path_, mode);
  }
  /// A folder another user can reach, for tests that act as that user: in /tmp (the checkout's
  /// own folders may be private) and passable (0711).
  static TempDir for_other_users() { return TempDir("/tmp", std::filesystem::perms(0711)); }

  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vexo::testing
