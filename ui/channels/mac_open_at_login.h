// The UI's side of the login channel "vexo/login".
#pragma once

#include "ui/channels/method_channel.h"
#include "ui/clients/open_at_login.h"

namespace vexo::ui {

inline constexpr const char* kLoginChannel = "vexo/login";

/// "get" and "set" on the shell's login channel. An error answer to "set" fails with its message
/// (or "macOS refused the login item"); a "set" answered with nothing gives false.
class MacOpenAtLogin final : public OpenAtLogin {
 public:
  explicit MacOpenAtLogin(Messenger& messenger)
      : channel_(messenger, QString::fromLatin1(kLoginChannel), Messenger::Side::ui) {}

  void get(Done<std::optional<bool>> done) override;
  void set(bool on, Done<std::optional<bool>> done) override;

 private:
  MethodChannel channel_;
};

/// A failure that is not an error answer of the shell's own (no handler, not implemented).
UiError channelFailure(const QString& channel, const MethodAnswer& answer);

}  // namespace vexo::ui
