// The browser-warning switch: the daemon's setting together with the certificate's trust.
#pragma once

#include <optional>

#include "ui/clients/daemon_client.h"
#include "ui/clients/service_manager.h"

namespace vexo::ui {

/// Turns browser warnings on or off. Turning on asks the service manager to trust the daemon's
/// certificate and turns the setting off again when that is cancelled or fails; turning off
/// removes the trusted certificate first. `daemon` and `services` must outlive the call.
void setBrowserWarnings(DaemonClient& daemon, ServiceManager& services, bool on,
                        const std::optional<TunnelView>& current, Done<TunnelView> done);

}  // namespace vexo::ui
