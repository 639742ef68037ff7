// The screens' way to the background service: every operation answers with the new status.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ui/models/models.h"

namespace vexo::ui {

/// Every operation is asynchronous, answers on the UI thread with the daemon's new status, and
/// fails with ServiceDown (the service is not running) or DaemonRefused (anything else).
class DaemonClient {
 public:
  virtual ~DaemonClient() = default;

  virtual void status(Done<TunnelView> done) = 0;
  virtual void connect(const std::string& protocol, Done<TunnelView> done) = 0;
  virtual void disconnect(Done<TunnelView> done) = 0;
  virtual void selectLocation(const std::string& id, Done<TunnelView> done) = 0;
  virtual void allowSite(const std::string& host, Done<TunnelView> done) = 0;
  virtual void setAllowLan(bool on, Done<TunnelView> done) = 0;
  virtual void setBlockAds(bool on, Done<TunnelView> done) = 0;
  virtual void setWarnThreats(bool on, Done<TunnelView> done) = 0;
  /// Screens call the free function `setBrowserWarnings`, which also handles the certificate.
  virtual void setBrowserWarnings(bool on, Done<TunnelView> done) = 0;
  virtual void setAutoConnect(bool on, Done<TunnelView> done) = 0;
  virtual void setAlwaysRequire(bool on, Done<TunnelView> done) = 0;
  /// None means never; the duration is sent as whole minutes, rounded down.
  virtual void setDisconnectAfter(std::optional<std::chrono::seconds> after,
                                  Done<TunnelView> done) = 0;
};

}  // namespace vexo::ui
