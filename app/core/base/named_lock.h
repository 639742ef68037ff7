// A mutex that knows its name. A thread that unwinds while holding one leaves the data it guards in
// an unknown state, so the process ends at once with "vexo-daemon: " and the lock's name on
// standard error rather than let another thread see that state.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string_view>

namespace vexo {

class NamedMutex {
 public:
  explicit constexpr NamedMutex(std::string_view name) : name_(name) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  std::string_view name() const { return name_; }

  // BasicLockable, so std::unique_lock and std::condition_variable_any work with it.
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
  std::string_view name_;
};

/// Ends the process: the guarded data of `name` was left half-changed.
[[noreturn]] void poisoned(std::string_view name);

/// Holds a NamedMutex for a scope. If the scope is left by an exception, the lock is poisoned.
class NamedLock {
 public:
  explicit NamedLock(NamedMutex& m) : m_(&m), exceptions_(std::uncaught_exceptions()) { m.lock(); }
  /// Takes the lock only if it is free; check owns().
  NamedLock(NamedMutex& m, std::try_to_lock_t)
      : m_(&m), exceptions_(std::uncaught_exceptions()), owns_(m.try_lock()) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock() {
    if (!owns_) return;
    if (std::uncaught_exceptions() > exceptions_) poisoned(m_->name());
    m_->unlock();
  }

  bool owns() const { return owns_; }
  NamedMutex& mutex() { return *m_; }

  // For condition variables: wait releases and retakes the mutex.
  void lock() {
    m_->lock();
    owns_ = true;
  }
  void unlock() {
    owns_ = false;
    m_->unlock();
  }

 private:
  NamedMutex* m_;
  int exceptions_;
  bool owns_ = true;
};

}  // namespace vexo
