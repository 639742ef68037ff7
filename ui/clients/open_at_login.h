// Whether the app opens when the user logs in.
#pragma once

#include <optional>

#include "ui/models/models.h"

namespace vexo::ui {

class OpenAtLogin {
 public:
  virtual ~OpenAtLogin() = default;

  /// The login item's state, or none where the system has no such item.
  virtual void get(Done<std::optional<bool>> done) = 0;
  /// Sets the state and answers with the new one.
  virtual void set(bool on, Done<std::optional<bool>> done) = 0;
};

}  // namespace vexo::ui
