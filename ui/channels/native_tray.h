// The UI's side of the tray channel "vexo/tray".
#pragma once

#include "ui/channels/method_channel.h"
#include "ui/clients/tray.h"

namespace vexo::ui {

inline constexpr const char* kTrayChannel = "vexo/tray";

/// Sends the tray's status, "front" and "quit" to the shell, and runs `onToggle` (when set) for
/// the shell's "toggle". Every incoming call is answered with nothing. One per app, on the main
/// thread; it must outlive nothing but itself (its handler is removed when it goes).
class NativeTray final : public Tray {
 public:
  explicit NativeTray(Messenger& messenger);
  ~NativeTray() override;

  void show(const TrayStatus& status) override;
  void quit() override;
  void bringToFront() override;

 private:
  MethodChannel channel_;
};

}  // namespace vexo::ui
