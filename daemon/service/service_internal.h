// The shared parts behind a Service handle; only the service's own files include this.
#pragma once

#include <atomic>
#include <mutex>

#include "app/core/base/named_lock.h"
#include "daemon/service/service.h"

namespace vexo::service {

/// A value set at most once and never cleared.
template <class T>
class OnceSet {
 public:
  /// Sets the value unless one is set; true when this call set it.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

struct Service::Shared {
  Shared(std::shared_ptr<TunnelDriver> d, std::shared_ptr<Clock> c, Timing t,
         std::filesystem::path w, std::filesystem::path markers)
      : driver(std::move(d)),
        clock(std::move(c)),
        timing(t),
        warnings_dir(std::move(w)),
        marker_dir(std::move(markers)) {}

  NamedMutex state_lock{"state lock"};
  Inner inner;  // guarded by state_lock
  /// Set under the state lock by shutdown, once it has removed the restart marker.
  bool markers_closed = false;

  const std::shared_ptr<TunnelDriver> driver;

  NamedMutex ops_lock{"ops lock"};
  /// Set under the ops lock by shutdown; afterwards no tunnel work starts.
  std::atomic<bool> stopping{false};

  OnceSet<std::filesystem::path> settings_path;
  OnceSet<std::shared_ptr<account::Account>> account;

  /// Two settings commands may save at once; they share one side file.
  std::mutex save_mutex;

  const std::shared_ptr<Clock> clock;
  const Timing timing;
  const std::filesystem::path warnings_dir;
  const std::filesystem::path marker_dir;
};

}  // namespace vexo::service
