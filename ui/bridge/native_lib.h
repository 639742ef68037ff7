// The bridge's entry: opens and checks libvexo_native once, then serves the operations. Start-up
// awaits `init` before anything else touches the bridge; until then every operation of `api()`
// answers the not-initialised state error.
#pragma once

#include <functional>
#include <optional>

#include "ui/bridge/native_lib_api_impl.h"
#include "ui/bridge/native_lib_wire.h"

namespace vexo::ui::bridge {

class NativeLib {
 public:
  using InitDone = std::function<void(Result<void, BridgeError>)>;

  /// The process's one entry, made on first use on the UI thread and never torn down.
  static NativeLib& instance();

  /// Finds the library (defaultLibrarySearch), then as below.
  void init(InitDone done);
  /// Checks the content hash of `wire`, hands the library the poster and the engine, stores the
  /// state and runs init_app; `done` runs on the UI thread once init_app has answered, or with
  /// the state error of a second init or of a library out of sync.
  void init(const NativeLibWire& wire, InitDone done);

  bool initialised() const { return wire_.has_value(); }
  NativeLibApi& api() { return api_; }

  NativeLib() = default;  // tests make their own
  NativeLib(const NativeLib&) = delete;
  NativeLib& operator=(const NativeLib&) = delete;

 private:
  std::optional<NativeLibWire> wire_;
  NativeLibApiImpl api_;
};

/// The state error of a library whose interface differs from the UI's, with both hashes.
BridgeError outOfSync(int32_t library, int32_t ui);

}  // namespace vexo::ui::bridge
