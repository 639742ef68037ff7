// The opened libvexo_native: its exports, bound once. Every operation goes through the two
// dispatchers, so there is no entry point per operation here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/base/result.h"
#include "native/include/vexo_native.h"

namespace vexo::ui::bridge {

/// The exports the UI uses. Tests fill one with plain functions to stand in for the library.
struct NativeExports {
  decltype(&bridge_dispatcher_primary) dispatcherPrimary = nullptr;
  decltype(&bridge_dispatcher_sync) dispatcherSync = nullptr;
  decltype(&bridge_content_hash) contentHash = nullptr;
  decltype(&bridge_buffer_new) bufferNew = nullptr;
  decltype(&bridge_buffer_resize) bufferResize = nullptr;
  decltype(&bridge_buffer_free) bufferFree = nullptr;
  decltype(&bridge_result_free) resultFree = nullptr;
  decltype(&bridge_register_poster) registerPoster = nullptr;
  decltype(&bridge_init_engine_api) initEngineApi = nullptr;
  decltype(&bridge_create_shutdown_callback) createShutdownCallback = nullptr;
};

/// Where the library is looked for, in this order.
struct LibrarySearch {
  /// A development build's folder (none in an installed build).
  std::optional<std::string> developmentDir;
  /// The application's Frameworks folder: Contents/Frameworks beside Contents/MacOS.
  std::string frameworksDir;
};

/// The places of this build: for a program running inside the build tree it was built in (a
/// development build only), $VEXO_NATIVE_DIR, else the tree's native folder; always the
/// Frameworks folder beside the running program's folder. Never the working directory.
LibrarySearch defaultLibrarySearch();

inline constexpr const char kLibraryName[] = "libvexo_native.so";

class NativeLibWire {
 public:
  explicit NativeLibWire(const NativeExports& exports) : exports_(exports) {}

  /// Opens the library at `path` (never unloaded: RTLD_NODELETE) and binds every export; the
  /// loader's or the missing symbol's message on failure.
  static Result<NativeLibWire, std::string> open(const std::string& path);

  /// The first library of `search` that opens. The development file is tried only when it
  /// exists and passes `files::check_owned`, as a tool must; the failure names the last
  /// attempt's error and lists every earlier attempt.
  static Result<NativeLibWire, std::string> find(const LibrarySearch& search);

  const NativeExports& exports() const { return exports_; }

 private:
  NativeExports exports_;
};

}  // namespace vexo::ui::bridge
