// One app per user: the first launch holds a lock and a local socket in $XDG_RUNTIME_DIR; a
// later launch asks it to bring its window to the front and exits.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <memory>
#include <string>

#include "app/core/base/fd.h"

namespace vexo::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { first, second, alone };

  /// Claims the instance in `runtimeDir`, which must be a folder of this user that nobody else
  /// may enter; `alone` (with the reason in `*why`) when it is not, or when the socket cannot be
  /// served.
  explicit SingleInstance(const std::string& runtimeDir, std::string* why = nullptr);

  Role role() const { return role_; }

  /// For a second launch: asks the first to come to the front; false when it cannot be reached.
  bool raiseFirst();

 signals:
  /// A later launch asked for the window.
  void raiseRequested();

 private:
  Role role_ = Role::alone;
  std::string socket_;
  UniqueFd lock_;
  QLocalServer server_;
};

}  // namespace vexo::shell
