// A stand-in for the daemon's socket in tests: every connection gets one line, the script's
// answer to the request line it sent. VEXO_SOCKET points the bridge at it while it lives.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/ipc/ipc.h"
#include "testing/temp_dir.h"

namespace vexo::ui::testing {

class ScriptedDaemon {
 public:
  /// `answer` gets the decoded request and returns the whole answer line (with its line feed).
  using Script = std::function<std::string(const ipc::Request&)>;

  explicit ScriptedDaemon(Script script);
  ~ScriptedDaemon();

  /// The request lines received so far.
  std::vector<std::string> received() const;

  /// An answer line of a status record.
  static std::string statusLine(const ipc::Status& status);
  static std::string errorLine(const std::string& message);

 private:
  void serve();

  vexo::testing::TempDir dir_;
  std::string path_;
  Script script_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace vexo::ui::testing
