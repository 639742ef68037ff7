// The UI's ports for asynchronous answers. The library posts each answer, from any of its
// threads, to the port the call opened; the registry hands it to the port's handler on the UI
// thread and gives the bytes back to the library exactly once, also when nobody reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "native/include/vexo_native.h"

class QObject;

namespace vexo::ui::bridge {

class PortRegistry {
 public:
  /// Runs with the posted bytes, on the UI thread; the bytes are released after it returns.
  using Handler = std::function<void(const uint8_t* data, int32_t len)>;

  /// The process's one registry; first used on the UI thread.
  static PortRegistry& instance();

  /// A one-shot port: the first message posted to it runs `handler` and closes it.
  int64_t open(Handler handler);
  /// Closes a port that has not had its message; a later post to it is refused.
  void close(int64_t port);
  size_t openPorts() const;

  /// The poster handed to the library (bridge_register_poster): false for an unknown or closed
  /// port, and then the library keeps and frees the bytes.
  static bool post(int64_t port, uint8_t* data, int32_t len, bridge_release_fn release);

 private:
  PortRegistry();

  QObject* ui_;  // lives on the UI thread, as long as the process
  mutable std::mutex mutex_;
  std::unordered_map<int64_t, Handler> ports_;
  int64_t next_ = 1;
};

}  // namespace vexo::ui::bridge
