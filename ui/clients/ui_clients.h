// The clients the screens work through and the helpers of the running UI. Start-up makes each
// once; every screen, page and view gets them by reference, so none can hold a missing client.
#pragma once

#include <functional>
#include <string>

#include "ui/clients/account_client.h"
#include "ui/clients/daemon_client.h"
#include "ui/clients/open_at_login.h"
#include "ui/clients/scheduler.h"
#include "ui/clients/service_manager.h"
#include "ui/clients/tray.h"
#include "ui/models/time.h"

namespace vexo::ui {

struct UiClients {
  DaemonClient& daemon;
  AccountClient& accounts;
  ServiceManager& services;
  OpenAtLogin& openAtLogin;
  Tray& tray;
};

struct UiRuntime {
  Scheduler& timers;
  Clock& clock;
  std::function<void(const std::string&)> openUrl;
  std::function<void(const std::string&)> copy;  // puts a text on the clipboard
  std::string checkHost;                         // the warning server's check host
};

}  // namespace vexo::ui
