// The channel "vexo/login": whether the app opens when the user logs in.
#pragma once

#include <QObject>

#include "shell/autostart.h"
#include "ui/channels/method_channel.h"

namespace vexo::shell {

/// "get" answers the entry's state; "set" with true writes it, with anything else removes it,
/// then answers as "get" does; a failure is the error "login" with the system's description.
class LoginChannel : public QObject {
  Q_OBJECT
 public:
  LoginChannel(ui::Messenger& messenger, Autostart autostart, QObject* parent = nullptr);
  ~LoginChannel() override;

 private:
  ui::MethodChannel channel_;
  Autostart autostart_;
};

}  // namespace vexo::shell
