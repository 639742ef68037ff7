// The menu-bar tray as the UI drives it.
#pragma once

#include <functional>

#include "ui/models/models.h"

namespace vexo::ui {

class Tray {
 public:
  virtual ~Tray() = default;

  virtual void show(const TrayStatus& status) = 0;
  virtual void quit() = 0;
  virtual void bringToFront() = 0;

  /// Runs on the UI thread when the user picks the tray's action item.
  std::function<void()> onToggle;
};

}  // namespace vexo::ui
